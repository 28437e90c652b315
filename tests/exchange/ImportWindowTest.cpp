/*
 * Drives the import window TfmImport through its pages as a user would. TScopedScriptedServices
 * answers its file and message questions from queues, and TImportHost callbacks stand in for the
 * main window. Each test opens a catalogue inside a TScopedOpenCatalogue, picks the source and
 * target by clicking the labels that consume the queued file answers, presses Next, and waits for
 * Cancel to be enabled before checking the log, the catalogue now open and the files on disk. The
 * queued answers must be pushed before the clicks that use them, in the order of those clicks.
 * Further tests check the loading window's flags and text, the progress wording, the mapping
 * grid's colours and the code-page filtering of text boxes.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QComboBox>
#include <QPointer>
#include <QWindow>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyleOptionViewItem>
#include <QAbstractItemDelegate>
#include <QtTest/QTest>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "EventLoop.h"
#include "ImportRulesU.h"
#include "ImportTestSupport.h"
#include "JobU.h"
#include "OtherCopy.h"
#include "PendingJournalU.h"
#include "QtBytes.h"
#include "SDataBaseU.h"
#include "ScriptedServices.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestShots.h"
#include "TextU.h"
#include "dmMainU.h"
#include "fmImportU.h"
#include "fmLoadingU.h"

namespace fs = std::filesystem;

namespace {
const fs::path kData = fs::path(KADROLIX_TEST_SOURCE_DIR) / "exchange" / "data";

// Searches the window's log text for the given text after converting it to a QString.
bool LogHas(const TfmImport& window, std::string_view text) {
  return window.redLog->toPlainText().contains(codepage::ToQString(text));
}
}  // namespace

TEST(ImportWindow, ACatalogueJoinsTheOpenOneAndItsSourceStaysByteIdentical) {
  TTempFolder dir;
  TScopedOpenCatalogue scope;
  TScopedScriptedServices services;
  {
    auto source = NewCatalogue(dir / "src" / "source.kxb");
    AddRecord(*source->DataBase, "Первый"_w, 3);
    PutImage(source->DataBase->GetFileDir(), 0, "000.jpg", Qt::red);
    PutDescription(source->DataBase->GetFileDir(), 0, "Описание"_w);
    // The source is saved and its scope closed before the target is made, so the source is only
    // read from disk.
    Save(*source->DataBase);
  }
  const auto before = FolderSnapshot(dir / "src");
  CreateNewDataBase(dir / "t" / "target.kxb");
  // The target already holds key 0, so the imported record gets key 1.
  AddRecord(*MainDataBase(), "Был"_w, 1);
  // Answers the file dialog that the click on the source label opens.
  services->fileAnswers.push_back(dir / "src" / "source.kxb");
  int released = 0, shown = 0;
  TImportHost host;
  host.ReleaseCatalogue = [&] { ++released; };
  host.ShowCatalogue = [&] { ++shown; };
  // What the window will show is read ahead on the job's thread, with the new records when they join a
  // new category.
  std::vector<int> readAhead;
  int readAheadCalls = 0, shownBeforeReadAhead = -1;
  bool linked = false;
  host.ReadAhead = [&](const TOpenCatalogue&, const std::vector<int>& keys, bool withKeys) {
    ++readAheadCalls;
    shownBeforeReadAhead = shown;
    readAhead = keys;
    linked = withKeys;
  };
  TfmImport window(nullptr, host);
  window.Prepare();
  window.chbAddRecsToCat->setChecked(true);
  window.edCatName->setText(QString::fromUtf8("Импорт"));
  EXPECT_TRUE(window.rbImportTypeKadrolix->isChecked());
  // Next stays disabled until a source file is chosen.
  EXPECT_FALSE(window.btnNext->isEnabled());
  QTest::mouseClick(window.lblImportFrom, Qt::LeftButton);
  ASSERT_TRUE(window.btnNext->isEnabled());
  window.btnNext->click();
  ASSERT_TRUE(WaitFor([&] { return window.btnCancel->isEnabled(); }));
  // The whole log is printed on failure.
  EXPECT_TRUE(LogHas(window, "Импорт закончен"_w)) << window.redLog->toPlainText().toStdString();
  ASSERT_TRUE(MainDataBase());
  EXPECT_EQ(MainDataBase()->RecordCount(), 2);
  EXPECT_EQ(GetDescriptionOf(*MainDataBase(), 1), "Описание\r\n"_w);
  // The copied image is listed as pending, so it is not yet part of the saved catalogue.
  EXPECT_EQ(PendingNewImages().size(), 1u);
  // The catalogue is marked modified, because the import does not save it.
  EXPECT_TRUE(DataBaseModified());
  EXPECT_EQ(released, 1);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(readAheadCalls, 1);
  // Read-ahead ran before the catalogue was shown again: shown was still 0 when it was called.
  EXPECT_EQ(shownBeforeReadAhead, 0);
  // Only the imported record's key is passed, not the key of the record that was already there.
  EXPECT_EQ(readAhead, std::vector<int>{1});
  EXPECT_TRUE(linked);
  EXPECT_EQ(FolderSnapshot(dir / "src"), before);
}

// The loading window over an import belongs to the program's own windows: it is a dialog of the import
// window, above it and the main window only (no stays-on-top, no window-manager bypass), and its line
// follows the import's own reports rather than the engine's reading of the source.
TEST(ImportWindow, TheWindowOverAnImportStaysWithTheProgramAndShowsTheImportsProgress) {
  TTempFolder dir;
  TScopedOpenCatalogue scope;
  TScopedScriptedServices services;
  {
    auto source = NewCatalogue(dir / "src" / "source.kxb");
    for (int i = 0; i < 3; ++i) AddRecord(*source->DataBase, std::string("Фильм "_w) + std::to_string(i), 3);
    Save(*source->DataBase);
  }
  CreateNewDataBase(dir / "t" / "target.kxb");
  QWidget mainWindow;
  mainWindow.show();
  TfmImport window(&mainWindow, TImportHost{});
  window.Prepare();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  services->fileAnswers.push_back(dir / "src" / "source.kxb");
  QTest::mouseClick(window.lblImportFrom, Qt::LeftButton);
  ASSERT_TRUE(window.btnNext->isEnabled());

  // The loading window is looked at as it shows, before the job starts.
  struct TShowWatch : QObject {
    std::vector<std::string> failures;
    bool seen = false;
    // The import window that the loading window must belong to.
    QWidget* owner = nullptr;
    // Always returns false, so every event still reaches its object after being looked at.
    bool eventFilter(QObject* object, QEvent* event) override {
      auto* loading = qobject_cast<TfmLoading*>(object);
      // Only the first Show of a loading window is examined.
      if (!loading || event->type() != QEvent::Show || seen) return false;
      seen = true;
      const Qt::WindowFlags flags = loading->windowFlags();
      const auto fail = [&](const std::string& what) { failures.push_back(what); };
      if (flags & Qt::WindowStaysOnTopHint) fail("stays on top of every window");
      if (flags & Qt::X11BypassWindowManagerHint) fail("bypasses the window manager");
      // Masks the type bits, so a window type other than Dialog fails even when the other flags
      // are clean.
      if ((flags & Qt::WindowType_Mask) != Qt::Dialog) fail("is not a dialog");
      if (loading->parentWidget() != owner) fail("is not the import window's");
      // Checked only when a native window exists. Its transient parent must be the import
      // window's.
      if (loading->windowHandle() && loading->windowHandle()->transientParent() != owner->windowHandle())
        fail("is not transient for the import window");
      if (loading->lblProgress->text() != QString::fromUtf8("Импорт")) fail("does not start with the import's name");
      // The load progress is shown one-based: wParam 1 of 3 reads 2/3.
      loading->JobProgress(TJobProgress{WM_DBLOADPROGRESS, 1, 3, ""});
      if (loading->lblProgress->text() != QString::fromUtf8("Загрузка импортируемой базы: 2/3"))
        fail("shows " + Utf8Of(loading->lblProgress->text()) + " for the source's reading");
      // The import progress is shown as given: 2 of 3 reads 2 / 3.
      loading->JobProgress(TJobProgress{WM_IMPORTPROGRESS, 2, 3, ""});
      if (loading->lblProgress->text() != QString::fromUtf8("Импортировано: 2 / 3"))
        fail("shows " + Utf8Of(loading->lblProgress->text()) + " for the import's progress");
      return false;
    }
  } watch;
  watch.owner = &window;
  // Installed on the application before Next, so the loading window's first show is caught before
  // the job starts.
  qApp->installEventFilter(&watch);
  window.btnNext->click();
  ASSERT_TRUE(WaitFor([&] { return window.btnCancel->isEnabled(); }));
  qApp->removeEventFilter(&watch);
  EXPECT_TRUE(watch.seen);
  // The failures are collected and compared as a list, so each broken rule is reported by name.
  EXPECT_EQ(watch.failures, std::vector<std::string>{});
  EXPECT_TRUE(LogHas(window, "Импорт закончен"_w)) << Utf8Of(window.redLog->toPlainText());
  // After the run, the status keeps the last progress count, which is all three records.
  EXPECT_EQ(window.lblImportStatus->text(), QString::fromUtf8("Импортировано: 3 / 3"));
  EXPECT_EQ(MainDataBase()->RecordCount(), 3);
}

TEST(ImportRules, ImportProgressTextNamesTheImportsOwnSteps) {
  const struct {
    int message, wParam, lParam;
    const char* text;
  } cases[] = {
      {WM_IMPORTPROGRESS, 5, 20000, "Импортировано: 5 / 20000"},
      {WM_IMPORTPROGRESS, 20000, 20000, "Импортировано: 20000 / 20000"},
      {WM_DBLOADPROGRESS, 19999, 20000, "Загрузка импортируемой базы: 20000/20000"},
      {WM_DBSAVEPROGRESS, 1, 2, ""},
      {0x400, 1, 2, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(codepage::ToUtf8(ImportProgressText(c.message, c.wParam, c.lParam)), c.text) << c.message;
}

TEST(ImportWindow, ANewTargetBesideADataFolderIsImportedOnlyWhenTheUserAgrees) {
  TTempFolder dir;
  TScopedOpenCatalogue scope;
  TScopedScriptedServices services;
  CreateNewDataBase(dir / "open" / "open.kxb");
  // An old record file waits in the Data folder beside the new catalogue's path.
  WriteBytes(dir / "new" / "Data" / "4" / "000.jpg", "kept");
  TfmImport window(nullptr, TImportHost{});
  window.Prepare();
  window.rbImportTypeExcel->setChecked(true);
  window.rbImportToNewDB->setChecked(true);
  // Consumed in order: the workbook for the source click, then the new catalogue for the target
  // click.
  services->fileAnswers = {kData / "import.xls", dir / "new" / "films.kxb"};
  QTest::mouseClick(window.lblImportFrom, Qt::LeftButton);
  QTest::mouseClick(window.lblImportTo, Qt::LeftButton);
  window.btnNext->click();  // the advice
  window.btnNext->click();  // the columns: the workbook is read behind the loading window
  // Six rows, the heading and five data rows, show once the workbook has been read and Next is
  // enabled again.
  ASSERT_TRUE(WaitFor([&] { return window.sgExcel->rowCount() == 6 && window.btnNext->isEnabled(); }));
  window.sgExcel->setCurrentCell(1, 0);
  // Entry 1 of the field list maps the current column to Name, and the heading row then shows the
  // field's caption.
  window.cbExcelFieldName->activated(1);  // Name
  EXPECT_EQ(window.sgExcel->item(0, 0)->text(), codepage::ToQString("Название"_w));
  for (const int answer : {IDNO, IDYES}) {
    // The message answer is the reply to the question about the existing Data folder.
    services->messageAnswers = {answer};
    window.btnNext->click();
    ASSERT_TRUE(WaitFor([&] { return window.btnCancel->isEnabled(); }));
    ASSERT_TRUE(MainDataBase());
    if (answer == IDNO) {
      EXPECT_TRUE(LogHas(window, "Импорт прерван"_w));
      // A No aborts the import: the open catalogue stays and the old file keeps its bytes.
      EXPECT_EQ(MainDataBase()->FileName, dir / "open" / "open.kxb");
      EXPECT_EQ(ReadBytes(dir / "new" / "Data" / "4" / "000.jpg"), "kept");
      window.btnBack->click();  // the columns again: the workbook is read anew, the mapping stays
      ASSERT_TRUE(WaitFor([&] { return window.btnNext->isEnabled(); }));
    } else {
      EXPECT_TRUE(LogHas(window, "Импорт закончен"_w));
      EXPECT_EQ(MainDataBase()->FileName, dir / "new" / "films.kxb");
      // Five data rows, of which three have a title in the first column.
      EXPECT_EQ(MainDataBase()->RecordCount(), 3);  // the rows with a title in the mapped column
      // The Yes answer lets the import remove the old record folder.
      EXPECT_FALSE(fs::exists(dir / "new" / "Data" / "4"));
    }
  }
}

namespace {
// Goes from the first page to the mapping page, waits for the workbook and maps its first column to Name.
void MapTheWorkbooksTitles(TfmImport& window) {
  window.btnNext->click();  // the advice
  window.btnNext->click();  // the columns
  ASSERT_TRUE(WaitFor([&] { return window.sgExcel->rowCount() == 6 && window.btnNext->isEnabled(); }));
  window.sgExcel->setCurrentCell(1, 0);
  // Entry 1 of the field list is Name.
  window.cbExcelFieldName->activated(1);  // Name
}
}  // namespace

TEST(ImportWindow, ACatalogueSourceTakesTheOpenCatalogueAsItsTarget) {
  TTempFolder dir;
  TScopedOpenCatalogue scope;
  TScopedScriptedServices services;
  {
    // With no catalogue open only a workbook into a new catalogue is offered.
    TfmImport window(nullptr, TImportHost{});
    window.Prepare();
    window.show();
    EXPECT_FALSE(window.rbImportTypeKadrolix->isEnabled());
    EXPECT_TRUE(window.rbImportTypeExcel->isChecked());
    EXPECT_FALSE(window.rbImportToCurrentDb->isEnabled());
    EXPECT_TRUE(window.rbImportToNewDB->isChecked());
    EXPECT_TRUE(window.rbImportToNewDB->isVisible());
    EXPECT_TRUE(window.lblImportTo->isVisible());
  }

  {
    auto source = NewCatalogue(dir / "src" / "source.kxb");
    AddRecord(*source->DataBase, "Первый"_w, 3);
    Save(*source->DataBase);
  }
  CreateNewDataBase(dir / "open" / "open.kxb");
  AddRecord(*MainDataBase(), "Был"_w, 1);
  TImportHost host;
  // Fails the test if the window ever asks to save, since a catalogue source never replaces the
  // open catalogue.
  host.QuerySave = [](std::function<void(bool, bool)>) { ADD_FAILURE() << "the open catalogue is not replaced"; };
  TfmImport window(nullptr, host);
  window.Prepare();
  window.show();
  const auto offersTheOpenCatalogueOnly = [&] {
    EXPECT_TRUE(window.rbImportToCurrentDb->isChecked());
    EXPECT_FALSE(window.rbImportToNewDB->isVisible());
    EXPECT_FALSE(window.lblImportTo->isVisible());
    EXPECT_TRUE(window.chbAddRecsToCat->isVisible());
  };
  ASSERT_TRUE(window.rbImportTypeKadrolix->isChecked());
  offersTheOpenCatalogueOnly();

  // A new target chosen for a workbook gives way when the source becomes a catalogue again.
  window.rbImportTypeExcel->setChecked(true);
  EXPECT_TRUE(window.rbImportToNewDB->isVisible());
  EXPECT_TRUE(window.lblImportTo->isVisible());
  window.rbImportToNewDB->setChecked(true);
  // Consumed in order: the new catalogue for the target click, then the source for the source
  // click.
  services->fileAnswers = {dir / "new" / "films.kxb", dir / "src" / "source.kxb"};
  QTest::mouseClick(window.lblImportTo, Qt::LeftButton);
  // Switching back to a catalogue source hides the new target again and selects the open
  // catalogue.
  window.rbImportTypeKadrolix->setChecked(true);
  offersTheOpenCatalogueOnly();
  QTest::mouseClick(window.lblImportFrom, Qt::LeftButton);
  ASSERT_TRUE(window.btnNext->isEnabled());
  window.btnNext->click();
  ASSERT_TRUE(WaitFor([&] { return window.btnCancel->isEnabled(); }));
  EXPECT_TRUE(LogHas(window, "Импорт закончен"_w)) << window.redLog->toPlainText().toStdString();
  ASSERT_TRUE(MainDataBase());
  EXPECT_EQ(MainDataBase()->FileName, dir / "open" / "open.kxb");
  EXPECT_EQ(MainDataBase()->RecordCount(), 2);
  // The new catalogue chosen earlier is never made, not even its folder.
  EXPECT_FALSE(fs::exists(dir / "new"));
}

// A new catalogue is not made over one that another copy of the program has open, and nothing is asked
// before the user hears so; the new catalogue an import makes is held by this copy from the start.
TEST(ImportWindow, ANewTargetOpenInAnotherCopyIsRefusedAndANewOneIsHeld) {
  TTempFolder dir;
  TScopedOpenCatalogue scope;
  TScopedScriptedServices services;
  CreateNewDataBase(dir / "open" / "open.kxb");
  const fs::path busy = dir / "busy" / "films.kxb";
  WriteBytes(busy, "the other copy's catalogue");
  // Holds the busy file as another running copy would.
  TOtherCopy first(busy);
  ASSERT_TRUE(first.Holds());
  int asked = 0;
  TImportHost host;
  // Counts the save questions and answers each one at once.
  host.QuerySave = [&](std::function<void(bool, bool)> done) {
    ++asked;
    done(true, false);
  };
  TfmImport window(nullptr, host);
  window.Prepare();
  window.rbImportTypeExcel->setChecked(true);
  window.rbImportToNewDB->setChecked(true);
  services->fileAnswers = {kData / "import.xls", busy};
  QTest::mouseClick(window.lblImportFrom, Qt::LeftButton);
  QTest::mouseClick(window.lblImportTo, Qt::LeftButton);
  MapTheWorkbooksTitles(window);
  window.btnNext->click();
  ASSERT_TRUE(WaitFor([&] { return window.btnCancel->isEnabled(); }));
  EXPECT_TRUE(LogHas(window, "Импорт прерван"_w));
  // Exactly one message, the refusal, with no save question before it.
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].text,
            HeldElsewhereText(busy) + std::string("\r\nИмпорт в новую базу на её месте невозможен."_w));
  EXPECT_EQ(asked, 0);
  // The other copy's file keeps its bytes.
  EXPECT_EQ(ReadBytes(busy), "the other copy's catalogue");
  EXPECT_EQ(MainDataBase()->FileName, dir / "open" / "open.kxb");

  // Back from the progress page reads the workbook anew, and the mapping has to be made again
  // below.
  window.btnBack->click();  // the columns, read anew
  ASSERT_TRUE(WaitFor([&] { return window.btnNext->isEnabled(); }));
  window.btnBack->click();  // the advice
  window.btnBack->click();  // the first page
  const fs::path fresh = dir / "fresh" / "films.kxb";
  services->fileAnswers = {fresh};
  QTest::mouseClick(window.lblImportTo, Qt::LeftButton);
  MapTheWorkbooksTitles(window);
  window.btnNext->click();
  ASSERT_TRUE(WaitFor([&] { return window.btnCancel->isEnabled(); }));
  EXPECT_TRUE(LogHas(window, "Импорт закончен"_w)) << window.redLog->toPlainText().toStdString();
  ASSERT_EQ(MainDataBase()->FileName, fresh);
  {
    // While this copy has the fresh catalogue open, another copy cannot hold it.
    TOtherCopy other(fresh);
    EXPECT_FALSE(other.Holds());
  }
  CloseDataBase();
  // After the catalogue is closed, another copy can hold it.
  TOtherCopy other(fresh);
  EXPECT_TRUE(other.Holds());
}

TEST(ImportWindow, AWorkbookGoesIntoANewCatalogueAfterTheSaveQuestionIsAnswered) {
  TTempFolder dir;
  TScopedOpenCatalogue scope;
  TScopedScriptedServices services;
  CreateNewDataBase(dir / "open" / "open.kxb");
  AddRecord(*MainDataBase(), "Был"_w, 1);
  // Marked modified, so the window asks whether to save before replacing the catalogue.
  DataBaseModified() = true;
  std::vector<std::function<void(bool, bool)>> questions;
  TImportHost host;
  // The answers are stored instead of given, so the test decides when each question is answered.
  host.QuerySave = [&](std::function<void(bool, bool)> done) { questions.push_back(std::move(done)); };
  TfmImport window(nullptr, host);
  window.Prepare();
  window.show();
  window.rbImportTypeExcel->setChecked(true);
  window.rbImportToNewDB->setChecked(true);
  services->fileAnswers = {kData / "import.xls", dir / "new" / "films.kxb"};
  QTest::mouseClick(window.lblImportFrom, Qt::LeftButton);
  EXPECT_FALSE(window.btnNext->isEnabled());  // no new file chosen yet
  QTest::mouseClick(window.lblImportTo, Qt::LeftButton);
  ASSERT_TRUE(window.btnNext->isEnabled());
  MapTheWorkbooksTitles(window);

  // The user answers "Yes": the open catalogue is saved, and the log says so.
  window.btnNext->click();
  // The window has already moved to the progress page while the question waits.
  EXPECT_EQ(window.pc->currentIndex(), pgImportProgress);
  ASSERT_EQ(questions.size(), 1u);
  // With true as the second argument the open catalogue is saved, and its save line comes first in
  // the log.
  questions[0](true, true);
  ASSERT_TRUE(WaitFor([&] { return window.btnCancel->isEnabled(); }));
  const QStringList log = window.redLog->toPlainText().split('\n');
  ASSERT_GE(log.size(), 2);
  EXPECT_EQ(log[0], codepage::ToQString(FormatWithText("Данные в базе %s сохранены"_w,
                                                       codepage::PathText(dir / "open" / "open.kxb"))));
  EXPECT_EQ(log[1], codepage::ToQString("Импорт начат"_w));
  EXPECT_TRUE(LogHas(window, "Импорт закончен"_w)) << window.redLog->toPlainText().toStdString();
  ASSERT_TRUE(MainDataBase());
  EXPECT_EQ(MainDataBase()->FileName, dir / "new" / "films.kxb");
  ASSERT_EQ(MainDataBase()->RecordCount(), 3);  // the rows with a title in the mapped column
  EXPECT_TRUE(DataBaseModified());
  EXPECT_TRUE(window.lblImportStatus->text().startsWith(codepage::ToQString("Импортировано: "_w)));
  // The progress bar ends full.
  EXPECT_EQ(window.prbImport->value(), 100);

  // A second import in the same window starts with its progress cleared; "No" saves nothing and says nothing.
  window.btnBack->click();  // the columns, read anew
  ASSERT_TRUE(WaitFor([&] { return window.btnNext->isEnabled(); }));
  window.btnBack->click();  // the advice
  window.btnBack->click();  // the first page
  // Only the target is asked for again; the workbook stays the source.
  services->fileAnswers = {dir / "second" / "films.kxb"};
  QTest::mouseClick(window.lblImportTo, Qt::LeftButton);
  MapTheWorkbooksTitles(window);
  window.btnNext->click();
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(window.lblImportStatus->text(), "");
  EXPECT_EQ(window.prbImport->value(), 0);
  // The status, progress bar and log are cleared before the second answer is given.
  EXPECT_EQ(window.redLog->toPlainText(), "");
  // False as the second argument: nothing is saved, and no save line is logged.
  questions[1](true, false);
  ASSERT_TRUE(WaitFor([&] { return window.btnCancel->isEnabled(); }));
  EXPECT_FALSE(LogHas(window, "сохранены"_w));
  EXPECT_TRUE(LogHas(window, "Импорт закончен"_w));
  EXPECT_EQ(MainDataBase()->FileName, dir / "second" / "films.kxb");
}

// A new catalogue of an import keeps its own journal. Beside the open catalogue (one "Data" for both) the
// import's staged descriptions are not taken for the open catalogue's changes, which end at the swap; in
// another folder what is added to the new catalogue afterwards is noted in its journal, so that a kill
// leaves nothing of it behind.
TEST(ImportWindow, ANewCatalogueOfAnImportKeepsItsOwnJournal) {
  for (const bool besideTheOpenOne : {true, false}) {
    SCOPED_TRACE(besideTheOpenOne ? "beside the open catalogue" : "in another folder");
    TTempFolder dir;
    TScopedOpenCatalogue scope;
    TScopedScriptedServices services;
    const fs::path opened = dir / "x" / "open.kxb";
    const fs::path target = besideTheOpenOne ? dir / "x" / "new.kxb" : dir / "y" / "new.kxb";
    CreateNewDataBase(opened);
    // Saved, locked and given its own journal like a catalogue opened by the program.
    Save(*MainDataBase());
    ASSERT_EQ(TCatalogueLock::Take(opened, OpenCatalogue().FileLock), TCatalogueLock::TResult::Taken);
    std::string recovered;
    // Opens the journal of the open catalogue's folder, which in the first case is also the new
    // catalogue's folder.
    OpenCatalogue().Journal = TPendingJournal::Open(opened.parent_path(), opened, recovered);
    TImportHost host;
    host.QuerySave = [&](std::function<void(bool, bool)> done) { done(true, false); };
    TfmImport window(nullptr, host);
    window.Prepare();
    window.rbImportTypeExcel->setChecked(true);
    window.rbImportToNewDB->setChecked(true);
    services->fileAnswers = {kData / "import.xls", target};
    // Answers the question about the Data folder, which in the first case is the open catalogue's.
    services->messageAnswers = {IDYES};  // the old "Data" may go
    QTest::mouseClick(window.lblImportFrom, Qt::LeftButton);
    QTest::mouseClick(window.lblImportTo, Qt::LeftButton);
    MapTheWorkbooksTitles(window);
    const auto& choices = MappingChoices();
    window.sgExcel->setCurrentCell(1, 8);  // Описание
    // Maps column 8, the description, to Descr by finding Descr's position in the choice list
    // rather than by a fixed index.
    window.cbExcelFieldName->activated(
        static_cast<int>(std::find(choices.begin(), choices.end(), "Descr") - choices.begin()));
    window.btnNext->click();
    ASSERT_TRUE(WaitFor([&] { return window.btnCancel->isEnabled(); }));
    ASSERT_TRUE(LogHas(window, "Импорт закончен"_w)) << window.redLog->toPlainText().toStdString();
    ASSERT_EQ(MainDataBase()->FileName, target);
    const TSDataBase& db = *MainDataBase();
    int described = -1;
    // Searches every slot by name, since the imported keys are not known here.
    for (int key = 0; key < db.SlotCount(); ++key)
      if (db.GetValue(key, "Name").AsString() == "Сталкер"_w) described = key;
    ASSERT_GE(described, 0);
    EXPECT_EQ(GetDescriptionOf(db, described), "Зона исполняет желания.\r\n"_w);
    ASSERT_TRUE(OpenCatalogue().Journal);
    // The open journal is the one for the new catalogue's folder.
    EXPECT_EQ(TPendingJournal::Of(target.parent_path()), OpenCatalogue().Journal);

    const fs::path picture = dir / "picture.jpg";
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(codepage::PathToQString(picture), "JPG"));
    // Adding an image after the import must be noted in the new catalogue's journal.
    const fs::path added = AddRecordImageFile(described, picture, false);
    ASSERT_FALSE(added.empty());
    const std::string journal = ReadBytes(target.parent_path() / "Data" / kJournalFileName);
    // The journal records the image by its path relative to the catalogue's folder, with forward
    // slashes.
    EXPECT_NE(journal.find(added.lexically_relative(target.parent_path()).generic_string()), std::string::npos)
        << journal;
  }
}

TEST(ImportWindow, MappingGridPaintsRowsCellsAndFramesAsAgreed) {
  TTempFolder dir;
  TScopedOpenCatalogue scope;
  TScopedScriptedServices services;
  CreateNewDataBase(dir / "open" / "open.kxb");
  TfmImport window(nullptr, TImportHost{});
  window.Prepare();
  // A fixed size, so the colour checks and the saved test shot are taken on a stable layout.
  window.resize(760, 560);
  window.show();
  window.rbImportTypeExcel->setChecked(true);
  services->fileAnswers = {kData / "import.xls"};
  QTest::mouseClick(window.lblImportFrom, Qt::LeftButton);
  window.btnNext->click();  // the advice
  window.btnNext->click();  // the columns
  ASSERT_TRUE(WaitFor([&] { return window.sgExcel->rowCount() == 6 && window.btnNext->isEnabled(); }));
  window.sgExcel->setCurrentCell(1, 0);
  window.cbExcelFieldName->activated(1);  // Name
  // Row 3, column 1 becomes the current cell.
  window.sgExcel->setCurrentCell(3, 1);
  QTableWidget& grid = *window.sgExcel;
  const QImage image = grid.viewport()->grab().toImage();
  const auto inside = [&](int row, int column) {
    const QRect cell = grid.visualRect(grid.model()->index(row, column));
    // Samples the cell's top-left corner, next to its text.
    return image.pixelColor(cell.left() + 2, cell.top() + 1);  // left of and above the text
  };
  const auto frame = [&](int row, int column) {
    const QRect cell = grid.visualRect(grid.model()->index(row, column));
    // Samples the middle of the cell's bottom edge, where its frame is drawn.
    return image.pixelColor(cell.left() + cell.width() / 2, cell.bottom());
  };
  // The heading row is painted in the palette's button colour.
  EXPECT_EQ(inside(0, 1), grid.palette().color(QPalette::Button));
  EXPECT_EQ(inside(1, 1), QColor(255, 255, 255));
  // Data rows alternate, with odd rows white and even rows light grey.
  EXPECT_EQ(inside(2, 1), QColor(238, 238, 238));
  EXPECT_EQ(inside(3, 1), QColor(255, 255, 221));  // the current cell
  // Row 4 is even, so its mapped column 0 is light grey as well.
  EXPECT_EQ(inside(4, 0), QColor(238, 238, 238));
  EXPECT_EQ(inside(5, 2), QColor(255, 255, 255));
  for (const auto& [row, column] : {std::pair{0, 0}, std::pair{2, 1}, std::pair{3, 1}})
    EXPECT_EQ(frame(row, column), QColor(192, 192, 192)) << row << "," << column;
  SaveTestShot(window, "import-mapping");
}

TEST(ImportRules, MappingCellLookFollowsRowCurrentCellAndMapping) {
  const QColor face(212, 208, 200);
  const QColor white(255, 255, 255), grey(238, 238, 238), yellow(255, 255, 221), black(0, 0, 0), dim(128, 128, 128);
  const struct {
    int row;
    bool mapped, current;
    // Background, text colour and a flag that the cases set only for the heading row of a mapped
    // column.
    TMappingCellLook look;
  } cases[] = {
      {0, true, false, {face, black, true}},   {0, false, false, {face, dim, false}},
      {0, true, true, {face, black, true}},    {1, true, false, {white, black, false}},
      {2, true, false, {grey, black, false}},  {3, false, false, {white, dim, false}},
      {4, false, true, {yellow, dim, false}},  {2, true, true, {yellow, black, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.row << c.mapped << c.current);
    EXPECT_EQ(MappingCellLook(c.row, c.mapped, c.current, face), c.look);
  }
}

// Every box whose text goes into the catalogue, a cell of the mapping grid among them, drops the letters
// Windows-1251 lacks and says which.
TEST(ImportWindow, TextBoxesAndGridCellsKeepToTheCodePageAndSaySo) {
  TTempFolder dir;
  TScopedOpenCatalogue scope;
  TScopedScriptedServices services;
  CreateNewDataBase(dir / "open" / "open.kxb");
  TfmImport window(nullptr, TImportHost{});
  window.Prepare();
  window.show();
  QTableWidget& grid = *window.sgExcel;
  {
    // Signals are blocked while the rows and the item are set up, so the window does not react to
    // the grid's changes.
    const QSignalBlocker quiet(&grid);
    grid.setRowCount(2);
    grid.setColumnCount(1);
    grid.setItem(1, 0, new QTableWidgetItem("x"));
  }
  const std::unique_ptr<QWidget> cell(
      grid.itemDelegate()->createEditor(grid.viewport(), QStyleOptionViewItem(), grid.model()->index(1, 0)));
  QLineEdit* boxes[] = {window.edCatName,        window.edGenreSeparator, window.edLangSeparator,
                        window.edSubtitlesSeparator, window.edAddToDescr[0], window.edAddToDescr[1],
                        window.edAddToDescr[2],  qobject_cast<QLineEdit*>(cell.get())};
  for (QLineEdit* box : boxes) {
    ASSERT_TRUE(box);
    box->clear();
    box->insert(QString::fromUtf8("Зеркало Ærø 東"));
    // Æ, ø and 東 are dropped, while the Cyrillic word, the r and the spaces are kept.
    EXPECT_EQ(box->text(), QString::fromUtf8("Зеркало r ")) << box->objectName().toStdString();
    ASSERT_TRUE(CodePageNotice(box));
    // The notice shows the letter that was dropped.
    EXPECT_TRUE(CodePageNotice(box)->text().contains(QString::fromUtf8("東")));
  }
}
