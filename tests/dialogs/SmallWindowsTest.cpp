#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "EventLoop.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "CommonU.h"
#include "JobU.h"
#include "SDataBaseU.h"
#include "SmallWindowRulesU.h"
#include "ImageProcU.h"
#include "ScriptedServices.h"
#include "TempFolder.h"
#include "fmExtSelectionU.h"
#include "fmImagePreviewU.h"
#include "fmLinkEditU.h"
#include "fmLoadingU.h"
#include "fmRangeSelectU.h"
#include "fmTrayPopupU.h"

namespace {


}  // namespace

// ---- TfmLoading ----------------------------------------------------------------------------------------

TEST(LoadingWindow, ProgressTexts) {
  const struct {
    int message, wParam, lParam;
    const char* text;
  } cases[] = {
      {WM_DBLOADPROGRESS, 10, 25, "Загрузка базы: 11/25"},
      {WM_DBSAVEPROGRESS, 10, 25, "Сохранение базы: 11/25"},
      {WM_DBUPDATEPROGRESS, 10, 25, "Обновление записей: 10/25"},
      {WM_DBLOADPROGRESS, 0, 0, "Загрузка базы: 1/0"},
      {WM_DBLOADPROGRESS, 2147483647, 2147483647, "Загрузка базы: 2147483648/2147483647"},
      {0x400, 1, 2, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(codepage::ToUtf8(LoadingProgressText(c.message, c.wParam, c.lParam)), c.text) << c.message;
  EXPECT_EQ(LoadingProgressText(TJobProgress{WM_DBLOADPROGRESS, 1, 2, "text"}), "text");

  TfmLoading form;
  EXPECT_EQ(form.lblProgress->text(), QString::fromUtf8("Загрузка базы"));
  EXPECT_EQ(form.lblVersion->text(), QString("v.2.5.722"));
  EXPECT_FALSE(form.lblVersion->isVisibleTo(&form));
  EXPECT_EQ(form.size(), QSize(250, 130));
  EXPECT_FALSE(form.Image1->pixmap().isNull());
  form.WMDBSaveProgress(10, 25);
  EXPECT_EQ(form.lblProgress->text(), QString::fromUtf8("Сохранение базы: 11/25"));
  form.SetProgressText(std::string("Выгрузка плагинов"_w));
  EXPECT_EQ(form.lblProgress->text(), QString::fromUtf8("Выгрузка плагинов"));
  form.JobProgress(TJobProgress{0x400, 1, 2, ""});  // a report it does not know leaves the text alone
  EXPECT_EQ(form.lblProgress->text(), QString::fromUtf8("Выгрузка плагинов"));
}

// The window watches a job: it is modal while the job runs (input to other windows is not processed), shows
// the job's reports and goes when the job finishes.
TEST(LoadingWindow, WatchesAJobModally) {
  QWidget mainWindow;
  mainWindow.show();
  std::atomic<bool> release{false};
  TJob job([&](TJobContext& ctx) {
    ctx.Progress(WM_DBLOADPROGRESS, 10, 25);
    while (!release && !ctx.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  TfmLoading form(&mainWindow);
  form.Watch(&job);
  job.Start();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.windowModality(), Qt::ApplicationModal);
  // Above its owner, not above other programs' windows.
  EXPECT_FALSE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  ASSERT_TRUE(form.windowHandle());
  EXPECT_EQ(form.windowHandle()->transientParent(), mainWindow.windowHandle());
  EXPECT_EQ(QApplication::activeModalWidget(), &form);
  const QString expected = QString::fromUtf8("Загрузка базы: 11/25");
  EXPECT_TRUE(WaitFor([&] { return form.lblProgress->text() == expected; }));
  EXPECT_EQ(form.lblProgress->text(), expected);
  release = true;
  ASSERT_TRUE(RunUntil(5000, [&] { return job.IsFinished(); }));
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // A job that is gone takes the window with it.
  auto* short_lived = new TJob([](TJobContext&) {});
  form.Watch(short_lived);
  EXPECT_TRUE(form.isVisible());
  delete short_lived;
  EXPECT_FALSE(form.isVisible());
}

// ---- TfmTrayPopup --------------------------------------------------------------------------------------

TEST(TrayPopup, PlacementByPosition) {
  const QSize size(kTrayPopupWidth, kTrayPopupHeight);
  const struct {
    QRect available;
    int position;
    QPoint start;
    int target;
    bool slide;
  } cases[] = {
      // No task bar: from the bottom edge of the screen to 20 pixels above it.
      {QRect(0, 0, 800, 600), 0, QPoint(800 - 392 - 15, 600), 600 - 43 - 20, true},
      // A task bar 40 pixels high, a second screen to the right.
      {QRect(1920, 0, 1280, 984), 0, QPoint(1920 + 1280 - 392 - 15, 984), 984 - 43 - 20, true},
      // A screen narrower and lower than the notice keeps it at the top left of the area.
      {QRect(0, 0, 300, 50), 0, QPoint(0, 50), 0, true},
      {QRect(0, 0, 800, 600), 1, QPoint(204, 278), 278, false},
      {QRect(0, 0, 800, 600), 7, QPoint(11, 22), 22, false},
  };
  for (const auto& c : cases) {
    const TTrayPlacement p = TrayPopupPlacement(c.available, size, c.position, QPoint(11, 22));
    EXPECT_EQ(p.start, c.start) << c.position;
    EXPECT_EQ(p.targetTop, c.target) << c.position;
    EXPECT_EQ(p.slide, c.slide) << c.position;
  }
  const std::pair<int, std::uint32_t> colours[] = {{0, 0xDDDDDD}, {1, 0x9FA5FF}, {2, 0xF0BFB0}, {3, 0}, {-1, 0}};
  for (const auto& [kind, colour] : colours) EXPECT_EQ(TrayPopupBorderColor(kind), colour) << kind;
}

// Every step of the slide shows the notice inside the available area, and it ends whole at its place.
TEST(TrayPopup, SlideStaysInsideTheAvailableArea) {
  const QSize size(kTrayPopupWidth, kTrayPopupHeight);
  for (const QRect available : {QRect(0, 0, 800, 600), QRect(100, 30, 1024, 700), QRect(0, 0, 300, 30)}) {
    const TTrayPlacement p = TrayPopupPlacement(available, size, 0, {});
    for (int top = p.start.y() + 5; top >= p.targetTop; --top) {
      const QRect r = TrayPopupSlideRect(available, size, p.start.x(), top);
      EXPECT_TRUE(available.contains(r) || available.width() < size.width()) << top;
      EXPECT_GE(r.height(), 1);
      EXPECT_LE(r.bottom(), available.bottom());
    }
    const QRect last = TrayPopupSlideRect(available, size, p.start.x(), p.targetTop);
    if (available.height() >= size.height() + 20) {
      EXPECT_EQ(last.size(), size);
    }
  }
}

TEST(TrayPopup, WindowSlidesUpWithoutBlockingAndHidesItself) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect available = screen->availableGeometry();
  TfmTrayPopup popup;
  QElapsedTimer clock;
  clock.start();
  popup.ShowTrayPopup(std::string("Загружено изображений: 3"_w), std::string("Сталкер"_w), 1, 0);
  EXPECT_LT(clock.elapsed(), 100) << "showing returns at once";
  EXPECT_TRUE(popup.isVisible());
  EXPECT_TRUE(popup.IsSliding());
  EXPECT_EQ(popup.BorderColor(), 0x9FA5FFu);
  EXPECT_EQ(popup.lblMessage->text(), QString::fromUtf8("Загружено изображений: 3"));
  EXPECT_EQ(popup.lblMovieName->text(), QString::fromUtf8("Сталкер"));
  EXPECT_FALSE(popup.imgIcon->isVisibleTo(&popup));
  EXPECT_TRUE(popup.testAttribute(Qt::WA_ShowWithoutActivating));
  int outside = 0;
  ASSERT_TRUE(RunUntil(3000, [&] { return !popup.IsSliding(); },
                       [&] { outside += available.contains(popup.geometry()) ? 0 : 1; }));
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(popup.geometry(), QRect(available.right() + 1 - 392 - 15, available.bottom() + 1 - 43 - 20, 392, 43));
  EXPECT_FALSE(popup.Timer.isActive()) << "the hide timer waits 200 ms after arriving";
  ASSERT_TRUE(RunUntil(1000, [&] { return popup.Timer.isActive(); }));
  EXPECT_EQ(popup.Timer.interval(), 2500);

  // A second notice restarts everything with its own texts; a path in it shows as it is spelt.
  popup.ShowTrayPopup("second " + codepage::MessagePathText(std::filesystem::path("/films/東京物語.jpg")), "title", 0, 1);
  EXPECT_FALSE(popup.Timer.isActive());
  EXPECT_EQ(popup.lblMessage->text(), QString::fromUtf8("second /films/東京物語.jpg"));
  EXPECT_EQ(popup.geometry().center(), available.center());
  ASSERT_TRUE(RunUntil(1000, [&] { return popup.Timer.isActive(); }));
  EXPECT_TRUE(popup.isVisible());
  ASSERT_TRUE(RunUntil(4000, [&] { return !popup.isVisible(); }));
  EXPECT_FALSE(popup.Timer.isActive());

  // A click hides it at once.
  popup.ShowTrayPopup("third", "", 0, 0);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&popup, &press);
  EXPECT_FALSE(popup.isVisible());
  EXPECT_FALSE(popup.IsSliding());
}

// ---- TfmRangeSelect ------------------------------------------------------------------------------------

TEST(RangeSelect, FinishFollowsTheStart) {
  EXPECT_EQ(RangeAfterStartChange({5, 10}, 7), (TRange{7, 10}));
  EXPECT_EQ(RangeAfterStartChange({5, 10}, 12), (TRange{12, 12}));
  EXPECT_EQ(RangeAfterStartChange({5, 10}, 5000), (TRange{2000, 2000}));
  EXPECT_EQ(RangeAfterStartChange({5, 10}, -3), (TRange{0, 10}));

  TfmRangeSelect form;
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Выбор диапазона"));
  form.SetRange(5, 10);
  EXPECT_EQ(form.Start(), 5);
  EXPECT_EQ(form.Finish(), 10);
  form.udStart->setValue(20);  // raising the start above the end pulls the end up
  EXPECT_EQ(form.Finish(), 20);
  form.udEnd->setValue(3);  // the end cannot go below the start
  EXPECT_EQ(form.Finish(), 20);
  form.udStart->setValue(1);
  EXPECT_EQ(form.Finish(), 20);
  form.udEnd->setValue(4);
  EXPECT_EQ(form.Finish(), 4);
  form.SetRange(30, 10);  // a reversed range is never handed back
  EXPECT_EQ(form.Start(), 30);
  EXPECT_EQ(form.Finish(), 30);
  form.SetRange(0, 2500);
  EXPECT_EQ(form.Finish(), 2000);

  QTimer::singleShot(0, [&] { form.btnApply->click(); });
  EXPECT_EQ(form.exec(), QDialog::Accepted);
  EXPECT_TRUE(form.Accepted());
  QTimer::singleShot(0, [&] { form.BitBtn1->click(); });
  form.exec();
  EXPECT_FALSE(form.Accepted());
}

// The preview's status line names the file as the file system spells it, in any alphabet.
TEST(ImagePreview, TheStatusLineShowsTheRealPath) {
  TTempFolder folder;
  const std::filesystem::path file = folder / "Ärger" / "Data" / "2" / "000.jpg";
  std::filesystem::create_directories(file.parent_path());
  QImage picture(20, 10, QImage::Format_RGB888);
  picture.fill(Qt::green);
  SaveBitmapAsJpeg(picture, file);
  TfmImagePreview preview;
  preview.ShowImages({file}, 0);
  EXPECT_EQ(preview.lblFileName->text(), QString::fromUtf8("Файл: ") + codepage::PathToQString(file));
}

// The link editor's caption and the extended selection's new value go into the description and the record:
// letters Windows-1251 lacks are dropped with a notice. A file the code page cannot name is linked by the
// address of its bytes, which leads back to it.
TEST(SmallWindowBoxes, TextsKeepToTheCodePageAndAFileKeepsItsPath) {
  TScopedScriptedServices services;
  TfmUrlEdit link;
  TfmExtSelection selection;
  link.show();
  selection.show();
  for (QLineEdit* box : {link.edUrlText, selection.edNewElem}) {
    box->clear();
    box->insert(QString::fromUtf8("Зеркало Ærø 東"));
    EXPECT_EQ(box->text(), QString::fromUtf8("Зеркало r "));
    ASSERT_TRUE(CodePageNotice(box));
    EXPECT_TRUE(CodePageNotice(box)->text().contains(QString::fromUtf8("東")));
  }

  TTempFolder folder;
  const std::filesystem::path video = folder / "東京物語" / "東京物語 (1953).avi";
  std::filesystem::create_directories(video.parent_path());
  std::ofstream(video) << "x";
  services->fileAnswers = {video};
  link.btnBrowseFile->click();
  EXPECT_EQ(link.edUrlFileName->text(), codepage::PathToQString(video));
  ASSERT_TRUE(ShellOpen(link.FileName()));
  EXPECT_EQ(services->openedFiles, std::vector<std::filesystem::path>{video});
}
