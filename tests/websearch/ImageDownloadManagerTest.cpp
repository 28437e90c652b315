// The image-download manager: its texts, its table over the queue and its buttons, with a real downloader
// whose queue is held paused.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QApplication>
#include <QPushButton>
#include <QTableView>

#include "CodePageU.h"
#include "ImageDownloadManagerRulesU.h"
#include "QtBytes.h"
#include "TempFolder.h"
#include "fmImageDownloadManagerU.h"

namespace {

// One open catalogue whose records all live; nothing is ever stored (the queue stays paused).
class TQueueOnlyStore final : public IImageDownloaderStore {
 public:
  std::uint64_t CurrentCatalogue() override { return 1; }
  std::optional<TTarget> StoreTarget(std::uint64_t, int) override { return std::nullopt; }
  TAccept AcceptImages(std::uint64_t, int, const std::vector<std::filesystem::path>&,
                       const std::vector<std::uint64_t>&) override {
    return TAccept::Gone;
  }
  TAccept KeepOldImages(std::uint64_t, int, std::uint64_t) override { return TAccept::Gone; }
};

std::string Text(const QLabel* label) { return Utf8Of(label->text()); }
std::string Text(const QPushButton* button) { return Utf8Of(button->text()); }
std::string Cell(const QAbstractItemModel& model, int row, int column) {
  return Utf8Of(model.data(model.index(row, column)).toString());
}

TEST(ImageDownloadManager, Texts) {
  EXPECT_EQ(QueuedImagesText(3), "Изображений в очереди: 3"_w);
  EXPECT_EQ(DoneRatioText(-1), "Все загрузки завершены"_w);
  EXPECT_EQ(DoneRatioText(50), "Загружено: 50%"_w);
  EXPECT_EQ(GroupImagesText({7, 4, 1, 0}), "Изображений: 1/4"_w);
  EXPECT_EQ(GroupImagesText({7, 4, 1, 2}), "Изображений: 1/4 (Ошибок: 2)"_w);
  EXPECT_EQ(DownloadStatusText(50, 4), "50% (4)");
  EXPECT_EQ(DownloadStatusText(-1, 0), "");
  EXPECT_EQ(PauseButtonCaption(true), "Старт"_w);
  EXPECT_EQ(PauseButtonCaption(false), "Пауза"_w);
}

TEST(ImageDownloadManager, ShowsTheQueueAsItChangesAndItsButtonsSteerIt) {
  TTempFolder temp;
  TImageDownloader downloader(std::make_unique<TQueueOnlyStore>(), temp / "TMP");
  downloader.AutoResume = false;
  // Addresses nothing answers: were the queue started, its images would fail, never hang.
  downloader.Add(3, "http://127.0.0.1:9/a.jpg");
  downloader.Add(3, "http://127.0.0.1:9/b.jpg");

  TfmImageDownloadManager window(nullptr, downloader, [](int key) { return std::string("Фильм "_w) + std::to_string(key); });
  QAbstractItemModelTester tester(window.dg->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(Utf8Of(window.windowTitle()), "Менеджер загрузки изображений");
  const QAbstractItemModel& rows = *window.dg->model();
  ASSERT_EQ(rows.rowCount(), 1);
  EXPECT_EQ(Cell(rows, 0, 0), "1");
  EXPECT_EQ(Cell(rows, 0, 1), "Фильм 3");
  EXPECT_EQ(Cell(rows, 0, 2), "Изображений: 0/2");
  EXPECT_EQ(Text(window.lblTotalImages), "Изображений в очереди: 2");
  EXPECT_EQ(Text(window.lblDoneRatio), "Загружено: 0%");
  EXPECT_EQ(Text(window.btnPause), "Старт");
  EXPECT_TRUE(window.btnDeleteRecord->isEnabled());

  // A notice refreshes the open window: a second record joins the table.
  downloader.Add(8, "http://127.0.0.1:9/c.jpg");
  ASSERT_EQ(rows.rowCount(), 2);
  EXPECT_EQ(Cell(rows, 1, 0), "2");
  EXPECT_EQ(Cell(rows, 1, 1), "Фильм 8");
  // The images line is never cut, however wide the titles.
  window.show();
  QApplication::processEvents();
  EXPECT_GE(window.dg->columnWidth(2), window.dg->fontMetrics().horizontalAdvance(rows.index(0, 2).data().toString()));
  EXPECT_EQ(Text(window.lblTotalImages), "Изображений в очереди: 3");

  // "Прервать" drops the current record's images and its group at once, with a notice to every listener.
  window.dg->setCurrentIndex(rows.index(0, 0));
  window.btnDeleteRecord->click();
  EXPECT_EQ(Text(window.lblTotalImages), "Изображений в очереди: 1");
  ASSERT_EQ(rows.rowCount(), 1);
  EXPECT_EQ(Cell(rows, 0, 1), "Фильм 8");
  EXPECT_EQ(Cell(rows, 0, 2), "Изображений: 0/1");

  // "Прервать ВСЕ" empties the queue and leaves it paused; the buttons have nothing left to steer.
  window.btnDeleteAllRecords->click();
  EXPECT_EQ(rows.rowCount(), 0);
  EXPECT_TRUE(downloader.IsEmpty());
  EXPECT_TRUE(downloader.IsPaused());
  EXPECT_EQ(Text(window.lblDoneRatio), "Все загрузки завершены");
  for (QPushButton* button : {window.btnPause, window.btnDeleteRecord, window.btnDeleteAllRecords})
    EXPECT_FALSE(button->isEnabled());
}

TEST(ImageDownloadManager, PauseButtonStartsAndPausesTheQueue) {
  TTempFolder temp;
  TImageDownloader downloader(std::make_unique<TQueueOnlyStore>(), temp / "TMP");
  downloader.AutoResume = false;
  downloader.Add(3, "http://127.0.0.1:9/a.jpg");
  TfmImageDownloadManager window(nullptr, downloader, {});
  window.btnPause->click();
  EXPECT_FALSE(downloader.IsPaused());
  EXPECT_EQ(Text(window.btnPause), "Пауза");
  window.btnPause->click();
  EXPECT_TRUE(downloader.IsPaused());
  EXPECT_EQ(Text(window.btnPause), "Старт");
}

}  // namespace
