// The auto-fill window offscreen: a scan of a folder of the project's video files, one result edited in the
// real record window, the adding of the checked results; a close asked for during a job; an empty scan.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "EventLoop.h"
#include "FilmCardViewerU.h"
#include "MainWindowU.h"
#include "MediaFixtures.h"
#include "RecordFormU.h"
#include "ScanResultsModelU.h"
#include "ScanStoreU.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "dmMainU.h"
#include "fmAutoU.h"
#include "fmRecordU.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string W(std::string_view utf8) { return codepage::FromUtf8(utf8); }
QString Q(std::string_view utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

class AutoWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateNewDataBase(folder / "catalogue" / "Films.kxb");
    TAutoSettValues& a = settings->Auto;
    a.IsGetYear = true;
    a.IsUseMediaInfo = false;
    a.IsAutoGenerateUniqueNDisk = true;
    a.pnlCardWidthRatio = 0.3;
    fs::create_directories(films);
  }
  void TearDown() override {
    SetScanRecordWindowOpener({});
    CloseDataBase();
  }
  // The window prepared on the films folder, shown.
  std::unique_ptr<TfmAuto> Open() {
    auto window = std::make_unique<TfmAuto>(nullptr);
    window->SetAddPause(0ms);
    window->Prepare(0);
    window->cbPath->setCurrentText(codepage::PathToQString(films));
    window->show();
    return window;
  }
  static bool Idle(TfmAuto& window, int page) { return !window.JobRunning() && window.PageIndex() == page; }

  TTempFolder folder;
  TScopedSettings settings{folder.path()};
  TScopedOpenCatalogue catalogue;
  TScopedScriptedServices services;
  fs::path films = folder / "films";
};

}  // namespace

TEST_F(AutoWindow, ScansEditsOneResultInTheRecordWindowAndAddsTheChecked) {
  fs::copy_file(media_fixtures::DataFolder() / "tiny.avi", films / "Чужой (1979).avi");
  fs::copy_file(media_fixtures::DataFolder() / "tiny.avi", films / "Другой.avi");
  // The real record window, driven as a user would: the title edited, applied and closed.
  std::vector<int> edited;
  SetScanRecordWindowOpener([&](QWidget* owner, TSDataBase& db, TSDataSet& view, TScanEntries& scan, int key) {
    edited.push_back(key);
    TfmRecord window(owner, nullptr, &scan);
    window.Prepare(db, view, TRecordMode::Scan, key);
    window.show();
    EXPECT_EQ(window.edName->text(), Q("Чужой"));
    window.edName->setText(Q("Чужой (режиссёрская версия)"));
    window.actApplyAndCloseExecute();
    return window.Saved();
  });
  const std::unique_ptr<TfmAuto> window = Open();
  QAbstractItemModelTester tester(window->sgScan->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(window->btnNext->text(), Q("Далее"));
  EXPECT_EQ(window->edNDisk->text(), "1");  // a disc number the catalogue does not use

  window->btnNextClick();
  ASSERT_TRUE(WaitFor([&] { return Idle(*window, 2); }));
  EXPECT_EQ(window->btnNext->text(), Q("Добавить"));
  EXPECT_TRUE(window->btnNext->isEnabled());
  QAbstractItemModel& model = *window->sgScan->model();
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.index(0, 3).data().toString(), Q("Другой"));
  EXPECT_EQ(model.index(1, 3).data().toString(), Q("Чужой"));
  EXPECT_EQ(model.index(1, 3).data(TScanResultsModel::NameRole).toString(), Q("Чужой"));
  EXPECT_EQ(model.index(1, 3).data(TScanResultsModel::OrigNameRole).toString(), "");
  EXPECT_EQ(window->statbarTotal->text(), Q("Всего: 2"));
  EXPECT_TRUE(window->htmlv->toPlainText().contains(Q("Другой")));
  // A link of the card opens what it names.
  const fs::path video = films / "Другой.avi";
  window->htmlv->OnLinkClicked(codepage::FromQString(codepage::PathToQString(video)), {});
  EXPECT_EQ(services->openedFiles, (std::vector<fs::path>{video}));

  // The space bar toggles the check marks of the selected rows.
  window->sgScan->selectAll();
  QTest::keyClick(window->sgScan, Qt::Key_Space);
  EXPECT_EQ(model.index(0, 1).data(Qt::CheckStateRole), Qt::Unchecked);
  EXPECT_EQ(model.index(1, 1).data(Qt::CheckStateRole), Qt::Unchecked);
  EXPECT_EQ(window->statbarSize->text(), Q("Размер: 0 МБ / 0 МБ "));
  QTest::keyClick(window->sgScan, Qt::Key_Space);
  EXPECT_EQ(model.index(1, 1).data(Qt::CheckStateRole), Qt::Checked);
  // Enter edits the current result.
  const int alien = window->Store().ScanDataSet().KeyAt(1);
  window->sgScan->setCurrentIndex(model.index(1, 3));
  QTest::keyClick(window->sgScan, Qt::Key_Return);
  EXPECT_EQ(edited, (std::vector<int>{alien}));
  EXPECT_EQ(model.index(1, 3).data().toString(), Q("Чужой (режиссёрская версия)"));
  EXPECT_TRUE(window->htmlv->toPlainText().contains(Q("режиссёрская версия")));
  // The other result is unchecked with a click on its box.
  ASSERT_TRUE(model.setData(model.index(0, 1), Qt::Unchecked, Qt::CheckStateRole));

  window->btnNextClick();
  ASSERT_TRUE(WaitFor([&] { return Idle(*window, 1) && window->btnNext->isEnabled(); }));
  EXPECT_EQ(window->lblProcessStatus->text(), Q("Готово"));
  EXPECT_EQ(window->btnNext->text(), Q("В начало"));
  TSDataBase& db = *MainDataBase();
  ASSERT_EQ(db.RecordCount(), 1);
  EXPECT_EQ(window->LastAddedKey(), 0);
  EXPECT_EQ(db.GetValue(0, "Name").AsString(), W("Чужой (режиссёрская версия)"));
  EXPECT_EQ(db.GetValue(0, "Year").AsString(), "1979");
  EXPECT_EQ(db.GetValue(0, "VideoCodec").AsString(), "XVID");
  EXPECT_EQ(db.GetValue(0, "NDisc").ToInteger(), 1);
  EXPECT_EQ(db.GetValue(0, "NFilm").ToInteger(), 2);  // numbered after the unchecked first result
  EXPECT_TRUE(DataBaseModified());
  EXPECT_TRUE(services->messages.empty());

  window->btnNextClick();
  EXPECT_EQ(window->PageIndex(), 0);
  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(settings->Auto.DefNDiskVal, 2);
  EXPECT_NEAR(settings->Auto.pnlCardWidthRatio, 0.3, 0.03);  // the card kept its share of the width
}

TEST_F(AutoWindow, AnEmptyScanLeavesNothingToAddAndACloseDuringTheAddingWaitsForIt) {
  {
    const std::unique_ptr<TfmAuto> window = Open();
    window->btnNextClick();
    ASSERT_TRUE(WaitFor([&] { return Idle(*window, 2); }));
    EXPECT_EQ(window->sgScan->model()->rowCount(), 0);
    EXPECT_FALSE(window->btnNext->isEnabled());
  }
  for (char c = 'a'; c <= 'h'; ++c) fs::copy_file(media_fixtures::DataFolder() / "tiny.avi", films / (std::string(1, c) + ".avi"));
  const std::unique_ptr<TfmAuto> window = Open();
  window->SetAddPause(300ms);
  window->btnNextClick();
  ASSERT_TRUE(WaitFor([&] { return Idle(*window, 2); }));
  window->btnNextClick();
  ASSERT_TRUE(WaitFor([&] { return MainDataBase()->RecordCount() > 0; }));
  window->close();  // during the pause after the first record
  EXPECT_TRUE(window->isVisible());
  ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));
  EXPECT_FALSE(window->JobRunning());
  EXPECT_LT(MainDataBase()->RecordCount(), 8);
  EXPECT_TRUE(services->messages.empty());  // a cancel is no failure to show
}
