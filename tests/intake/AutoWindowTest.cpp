// The auto-fill window offscreen: a scan of a folder of the project's video files, one result edited in the
// real record window, the adding of the checked results; a close asked for during a job; an empty scan.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "AutoRulesU.h"
#include "CategoryTreeU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "CommonU.h"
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
#include "TestFiles.h"
#include "TestShots.h"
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
    SetProgramFolder({});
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
  EXPECT_EQ(window->udNDisk->text(), "1");  // a disc number the catalogue does not use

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

namespace {
// Labels.bmp in the program folder: four 16 x 16 tiles, each of one colour.
const QColor kTileColours[] = {QColor(200, 30, 30), QColor(30, 160, 30), QColor(30, 30, 200), QColor(200, 160, 0)};
void WriteLabels(const fs::path& programFolder) {
  QImage strip(64, 16, QImage::Format_RGB32);
  for (int i = 0; i < 4; ++i)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) strip.setPixelColor(i * 16 + x, y, kTileColours[i]);
  ASSERT_TRUE(strip.save(codepage::PathToQString(programFolder / "Labels.bmp"), "BMP"));
}
// Whether the image holds a pixel of that colour inside the rectangle.
bool HasColour(const QImage& image, const QRect& area, const QColor& colour) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixelColor(x, y) == colour) return true;
  return false;
}
}  // namespace

TEST_F(AutoWindow, TheResultListAndTheCardShowTheCategoriesOfTheResults) {
  SetProgramFolder(folder.path());  // the fixture sets it back
  WriteLabels(folder.path());
  ASSERT_TRUE(CatTree());
  const int id = CatTree()->AddCategory(W("Мультфильмы"), &CatTree()->Root(), false, nullptr, 2)->Id;
  settings->Auto.IsAddRecordsToCurrentCategory = true;
  settings->FilmCard.IsDisplayCategoryIcons = true;
  for (const char* name : {"Ну, погоди!.avi", "Винни-Пух.avi"})
    fs::copy_file(media_fixtures::DataFolder() / "tiny.avi", films / fs::path(name));
  auto window = std::make_unique<TfmAuto>(nullptr);
  window->Prepare(id);
  window->cbPath->setCurrentText(codepage::PathToQString(films));
  window->resize(900, 500);
  window->show();
  window->btnNextClick();
  ASSERT_TRUE(WaitFor([&] { return Idle(*window, 2); }));
  QAbstractItemModel& model = *window->sgScan->model();
  ASSERT_EQ(model.rowCount(), 2);
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(model.index(row, 2).data(TScanResultsModel::CategoryImagesRole).toList(), QVariantList{2});
    EXPECT_FALSE(model.index(row, 2).data(Qt::DisplayRole).isValid());  // no number in place of the icons
  }
  // The category column draws the tree's icon of the category; the other icons appear nowhere.
  const QImage grid = window->sgScan->viewport()->grab().toImage();
  const QRect cell = window->sgScan->visualRect(model.index(0, 2));
  EXPECT_TRUE(HasColour(grid, cell, kTileColours[2]));
  for (const int other : {0, 1, 3}) EXPECT_FALSE(HasColour(grid, grid.rect(), kTileColours[other])) << other;
  // The card names the category, with its icon.
  EXPECT_TRUE(window->htmlv->toPlainText().contains(Q("Мультфильмы")));
  EXPECT_TRUE(HasColour(window->htmlv->viewport()->grab().toImage(), window->htmlv->viewport()->rect(),
                        kTileColours[2]));
  SaveTestShot(*window, "autofill-results");
}

// A result whose name lost letters the code page lacks is named once when the scan ends and marked in its tip.
TEST_F(AutoWindow, ResultsThatLostLettersAreToldBeforeAdding) {
  for (const char* name : {"Ο Θίασος (1975).avi", "Мои\u0306 е\u0308жик (1999).avi"})
    fs::copy_file(media_fixtures::DataFolder() / "tiny.avi", films / fs::path(name));
  const std::unique_ptr<TfmAuto> window = Open();
  window->btnNextClick();
  ASSERT_TRUE(WaitFor([&] { return Idle(*window, 2); }));
  QAbstractItemModel& model = *window->sgScan->model();
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.index(0, 3).data().toString(), Q("? ??????"));
  EXPECT_EQ(model.index(1, 3).data().toString(), Q("Мой ёжик"));
  EXPECT_TRUE(model.index(0, 3).data(Qt::ToolTipRole).toString().contains(Q("Windows-1251")));
  EXPECT_FALSE(model.index(1, 3).data(Qt::ToolTipRole).toString().contains(Q("Windows-1251")));
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].text, LostLettersNotice(window->Store()));
  EXPECT_TRUE(services->messages[0].text.ends_with(":\r\n? ??????"));
}

TEST_F(AutoWindow, HoldingAnArrowKeyDrawsOneCardWhenTheKeyIsLetGo) {
  for (int i = 0; i < 40; ++i) WriteBytes(films / ("Film " + std::to_string(100 + i) + ".avi"), "x");
  settings->Auto.IsGetAviInfo = false;
  const std::unique_ptr<TfmAuto> window = Open();
  window->btnNextClick();
  ASSERT_TRUE(WaitFor([&] { return Idle(*window, 2); }));
  ASSERT_EQ(window->sgScan->model()->rowCount(), 40);
  ASSERT_TRUE(window->htmlv->toPlainText().contains("Film 100"));
  const auto send = [&](QEvent::Type type, bool repeat) {
    QKeyEvent event(type, Qt::Key_Down, Qt::NoModifier, QString(), repeat);
    QApplication::sendEvent(window->sgScan, &event);
  };
  // A held key: one press, then repeats, each a release and a press marked as repeats.
  send(QEvent::KeyPress, false);
  for (int i = 0; i < 30; ++i) {
    send(QEvent::KeyRelease, true);
    send(QEvent::KeyPress, true);
  }
  EXPECT_EQ(window->sgScan->currentIndex().row(), 31);
  EXPECT_TRUE(window->htmlv->toPlainText().contains("Film 100"));  // the card waits
  send(QEvent::KeyRelease, false);
  EXPECT_TRUE(window->htmlv->toPlainText().contains("Film 131"));
  // A single press and release moves the card with it.
  send(QEvent::KeyPress, false);
  send(QEvent::KeyRelease, false);
  EXPECT_TRUE(window->htmlv->toPlainText().contains("Film 132"));
  // A click on another row shows it at once.
  window->sgScan->setCurrentIndex(window->sgScan->model()->index(5, 3));
  EXPECT_TRUE(window->htmlv->toPlainText().contains("Film 105"));
}

TEST_F(AutoWindow, OptionsPageCaptionsAndDiscNumberRange) {
  settings->Auto.LastSelectedPath = codepage::PathText(films);
  const std::unique_ptr<TfmAuto> window = Open();
  auto* replace = window->findChild<QCheckBox*>("chbReplaceFileNames");
  ASSERT_TRUE(replace);
  EXPECT_EQ(replace->text(), Q("Название записи брать из имени папки"));
  EXPECT_EQ(window->udNDisk->minimum(), 0);
  EXPECT_EQ(window->udNDisk->maximum(), 30000);
  // A minus sign is refused as it is typed; a number above the range is kept at its top.
  window->udNDisk->setFocus();
  window->udNDisk->selectAll();
  QTest::keyClicks(window->udNDisk, "-7");
  window->udNDisk->interpretText();
  EXPECT_GE(window->udNDisk->value(), 0);
  window->udNDisk->setValue(99999);
  EXPECT_EQ(window->udNDisk->value(), 30000);
  // The last folder chosen heads the path list.
  EXPECT_EQ(window->cbPath->itemText(0), codepage::PathToQString(films));
}

TEST_F(AutoWindow, AddingShowsTheDatabasePicturesInTurnAndTheOkPictureAtTheEnd) {
  for (char c = 'a'; c <= 'f'; ++c) WriteBytes(films / (std::string(1, c) + ".avi"), "x");
  settings->Auto.IsGetAviInfo = false;
  const std::unique_ptr<TfmAuto> window = Open();
  window->SetAddPause(150ms);
  auto* imgStatus = window->findChild<QLabel*>("imgStatus");
  ASSERT_TRUE(imgStatus);
  const QImage first(":/images/DBUPDATE_01"), second(":/images/DBUPDATE_02"), ok(":/images/OK_01");
  ASSERT_FALSE(first.isNull());
  ASSERT_FALSE(second.isNull());
  EXPECT_NE(first, second);
  const auto shows = [&](const QImage& image) {
    const QImage shown = imgStatus->pixmap().toImage();
    return shown == image.convertToFormat(shown.format());
  };
  window->btnNextClick();
  ASSERT_TRUE(WaitFor([&] { return Idle(*window, 2); }));
  window->btnNextClick();
  // Records 1 to 4 show the first picture, 5 and 6 the second; the end shows the OK picture.
  ASSERT_TRUE(WaitFor([&] { return shows(first); }));
  SaveTestShot(*window, "autofill-adding");
  ASSERT_TRUE(WaitFor([&] { return shows(second); }));
  ASSERT_TRUE(WaitFor([&] { return Idle(*window, 1) && window->btnNext->isEnabled(); }));
  EXPECT_TRUE(shows(ok));
  EXPECT_EQ(MainDataBase()->RecordCount(), 6);
}

// A scan folder the code page cannot name is kept as itself: the next window offers the same folder.
TEST_F(AutoWindow, TheLastFolderInAForeignAlphabetIsOfferedAgain) {
  const fs::path greek = folder / "Ελληνικά";
  fs::create_directories(greek);
  {
    const std::unique_ptr<TfmAuto> window = Open();
    window->cbPath->setCurrentText(codepage::PathToQString(greek));
  }
  EXPECT_EQ(codepage::PathOfStoredText(settings->Auto.LastSelectedPath), greek);
  auto window = std::make_unique<TfmAuto>(nullptr);
  window->Prepare(0);
  EXPECT_EQ(window->cbPath->itemText(0), codepage::PathToQString(greek));
}

// The defaults given to every record and the options kept in the settings drop the letters Windows-1251
// lacks, with a notice.
TEST_F(AutoWindow, DefaultValuesAndOptionBoxesKeepToTheCodePageAndSaySo) {
  const std::unique_ptr<TfmAuto> window = Open();
  for (const char* name : {"cbDefValGroup", "cbDefValMedium", "cbDefValQuality", "edFilter", "edDescrWordToDeleteTo"}) {
    SCOPED_TRACE(name);
    QWidget* named = window->findChild<QWidget*>(name);
    ASSERT_TRUE(named);
    auto* combo = qobject_cast<QComboBox*>(named);
    QLineEdit* box = combo ? combo->lineEdit() : qobject_cast<QLineEdit*>(named);
    ASSERT_TRUE(box);
    box->setEnabled(true);
    box->clear();
    box->insert(Q("Зеркало Ærø 東"));
    EXPECT_EQ(box->text(), Q("Зеркало r "));
    ASSERT_TRUE(CodePageNotice(box));
    EXPECT_TRUE(CodePageNotice(box)->text().contains(Q("東")));
  }
}
