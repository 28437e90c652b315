#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <atomic>

#include "CatalogueEditsU.h"
#include "ErrorsU.h"
#include "CodePageQtU.h"
#include "CodePageValidatorU.h"
#include "EventLoop.h"
#include "ExportRulesU.h"
#include "ExportFixture.h"
#include "OpenCatalogueU.h"
#include "OtherCopy.h"
#include "SDataSetU.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "fmExportU.h"

namespace fs = std::filesystem;

namespace {

// The wizard over an open catalogue of three records, the view showing two of them, one record marked.
class ExportWindow : public ExportFixture {
 protected:
  void SetUp() override {
    for (const char* name : {"A", "B", "C"}) AddRecord({{{"Name", name}}, 1, ""});
    Save();
    previous = ReplaceOpenCatalogue(std::make_unique<TOpenCatalogue>());
    auto& open = OpenCatalogue();
    open.DataBase = std::make_unique<TSDataBase>();
    std::string error;
    ASSERT_TRUE(open.DataBase->LoadFromFile(catalogueFile, &error)) << error;
    open.DataSet = std::make_unique<TSDataSet>(open.DataBase);
    open.DataSet->AddKey(2);
    open.DataSet->AddKey(0);
    Settings->Export.ExportFileName = codepage::PathText(dir / "out" / "old.kxb");
    window = std::make_unique<TfmExport>(nullptr, TExportSelection{{1}, 0, 0});
    window->Prepare();
  }
  void TearDown() override {
    window.reset();
    ReplaceOpenCatalogue(std::move(previous));
  }

  std::string Status() const { return codepage::FromQString(window->lblProgressStatus->text()); }

  // Waits for the export of the view (C, then A) into the catalogue file and checks its records.
  void ExpectViewExported() {
    ASSERT_TRUE(WaitFor([&] { return !window->IsRunning() && !window->btnAbortExport->isVisible(); }));
    EXPECT_EQ(Status(), "Экспортировано 2 записей."_w);
    TSDataBase copy;
    std::string error;
    ASSERT_TRUE(copy.LoadFromFile(dir / "out" / "Export Films (14.12.2026).kxb", &error)) << error;
    ASSERT_EQ(copy.RecordCount(), 2);
    EXPECT_EQ(copy.GetValue(0, "Name").AsString(), "C");
    EXPECT_EQ(copy.GetValue(1, "Name").AsString(), "A");
  }

  TScopedSettings settings{dir / "program"};
  TScopedScriptedServices services;
  std::unique_ptr<TOpenCatalogue> previous;
  std::unique_ptr<TfmExport> window;
};

}  // namespace

// The view's records go into a new catalogue through the wizard; the status counts them and the choice
// of type and path is kept in the settings.
TEST_F(ExportWindow, ExportsTheViewIntoACatalogueFile) {
  window->rbExportDataDataSet->click();
  window->rbExportTypeKadrolix->click();
  EXPECT_EQ(codepage::PathFromQString(window->edPath->text()), dir / "out" / "Export Films (14.12.2026).kxb");
  EXPECT_EQ(codepage::FromQString(window->rbExportDataSelected->text()), "Выделенные записи (1)"_w);
  window->btnNext->click();
  EXPECT_EQ(window->pc->currentWidget(), window->tsProgress);
  ExpectViewExported();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(fs::is_regular_file(dir / "out" / "Data" / "1" / "000.jpg"));
  EXPECT_EQ(Settings->Export.ExportType, etCatalogue);
  EXPECT_EQ(Settings->Export.ExportData, 0);
  EXPECT_TRUE(services->messages.empty());
}

// A target in the open catalogue's folder is refused on the first page.
TEST_F(ExportWindow, RefusesTheCataloguesOwnFolder) {
  window->rbExportTypeKadrolix->click();
  window->edPath->setText(codepage::PathToQString(dir / "cat" / "Copy.kxb"));
  window->btnNext->click();
  EXPECT_EQ(window->pc->currentWidget(), window->tsExportType);
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_NE(services->messages[0].text.find("Нельзя экспортировать в папку открытой базы"_w), std::string::npos);
  // The folder is named as the file system spells it, not through the code page.
  EXPECT_EQ(services->messages[0].path, dir / "cat");
  EXPECT_FALSE(fs::exists(dir / "cat" / "Copy.kxb"));
}

// The HTML list passes the options page; its ticked columns, in list order with their renamed headings,
// are stored and make the page, which opens when asked.
TEST_F(ExportWindow, HtmlListTakesTheTickedColumns) {
  window->rbExportDataSelected->click();
  window->rbExportTypeHtmlList->click();
  window->btnNext->click();
  ASSERT_EQ(window->pc->currentWidget(), window->tsHtmlOptions);
  QListWidget* list = window->chlbExport;
  ASSERT_EQ(list->count(), OpenCatalogue().DataBase->FieldCount());
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->data(Qt::UserRole).toByteArray() == "Name") {
      list->item(i)->setCheckState(Qt::Checked);
      list->setCurrentRow(i);
    }
  services->inputAnswers = {std::string("Фильм"_w)};
  window->btnRenameField->click();
  window->chbOpenInBrowserOnExport->setChecked(true);
  window->chbExportListWithFilmcards->setChecked(true);
  window->btnNext->click();
  ASSERT_TRUE(WaitFor([&] { return !window->IsRunning() && !window->btnAbortExport->isVisible(); }));
  EXPECT_EQ(Status(), "Экспортировано 1 записей."_w);
  ASSERT_EQ(Settings->Export.Fields.Count(), 1);
  EXPECT_EQ(Settings->Export.Fields.Names(0), "Name");
  EXPECT_EQ(Settings->Export.Fields.GetFieldText(0), "Фильм"_w);
  const fs::path page = dir / "out" / "Export Films (14.12.2026).html";
  const std::string text = ReadBytes(page);
  EXPECT_NE(text.find("Фильм"_w), std::string::npos);
  EXPECT_NE(text.find("<TD class=\"fieldvalue\">\r\nB"), std::string::npos);
  EXPECT_EQ(services->openedFiles, std::vector<fs::path>{page});
  // The marked record's card with its image, made off the window's thread.
  EXPECT_TRUE(fs::is_regular_file(dir / "out" / "filmcards" / "1" / "index.html"));
  EXPECT_TRUE(fs::is_regular_file(dir / "out" / "filmcards" / "1" / "000.jpg"));
}

// The job reads the open catalogue itself: while it runs, an edit is refused with the message of a save and
// changes nothing, so the new catalogue holds the records as they were at the click; afterwards edits pass
// again. A save that runs already refuses the export.
TEST_F(ExportWindow, EditsAreRefusedWhileTheExportReadsTheCatalogue) {
  window->rbExportDataDataSet->click();
  window->rbExportTypeKadrolix->click();
  window->btnNext->click();
  ASSERT_TRUE(window->IsRunning());
  try {
    CatalogueEdits().SetValues(2, {{"Name", Variant("Changed")}});
    ADD_FAILURE() << "the edit was not refused";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Дождитесь окончания загрузки или сохранения базы."_w);
  }
  EXPECT_EQ(OpenCatalogue().DataBase->GetValue(2, "Name").AsString(), "C");
  EXPECT_FALSE(OpenCatalogue().Modified);
  ExpectViewExported();
  if (HasFatalFailure()) return;
  EXPECT_FALSE(OpenCatalogue().Saving);
  CatalogueEdits().SetValues(2, {{"Name", Variant("Changed")}});
  EXPECT_EQ(OpenCatalogue().DataBase->GetValue(2, "Name").AsString(), "Changed");

  // A second run while a save holds the catalogue is refused before anything is written.
  fs::remove_all(dir / "out");
  OpenCatalogue().Saving = true;
  window->btnBack->click();
  window->btnNext->click();
  EXPECT_FALSE(window->IsRunning());
  EXPECT_TRUE(OpenCatalogue().Saving);
  ASSERT_FALSE(services->messages.empty());
  EXPECT_EQ(services->messages.back().text, "Дождитесь окончания загрузки или сохранения базы."_w);
  EXPECT_FALSE(fs::exists(dir / "out"));
  OpenCatalogue().Saving = false;
}

// A catalogue open in another copy of the program is not exported onto: before any question the wizard
// refuses it with the words of a new catalogue and an import, and its file and "Data" folder keep their
// bytes, whatever the answers would have been. Once that copy has ended the export runs, holding the
// target's lock while it writes, and lets it go at its end.
TEST_F(ExportWindow, RefusesACatalogueOpenInAnotherCopy) {
  const fs::path other = dir / "other" / "X.kxb";
  WriteBytes(other, "the other copy's catalogue");
  WriteBytes(dir / "other" / "Data" / "0" / "000.jpg", "the other copy's cover");
  WriteBytes(dir / "other" / "Data" / "0" / "Description.txt", "the other copy's description");
  auto holder = std::make_unique<TOtherCopy>(other);
  ASSERT_TRUE(holder->Holds());
  const auto before = FolderSnapshot(dir / "other");
  window->rbExportDataDataSet->click();
  window->rbExportTypeKadrolix->click();
  for (const int clearData : {IDNO, IDYES}) {
    SCOPED_TRACE(clearData == IDYES ? "Data cleared" : "Data kept");
    services->messages.clear();
    services->messageAnswers = {IDOK, clearData};
    window->edPath->setText(codepage::PathToQString(other));
    window->btnNext->click();
    // An export that ran anyway is waited for, so that what it wrote shows.
    ASSERT_TRUE(WaitFor([&] { return !window->IsRunning(); }));
    EXPECT_EQ(window->pc->currentWidget(), window->tsExportType);
    ASSERT_FALSE(services->messages.empty());
    EXPECT_EQ(services->messages[0].text, HeldElsewhereText(other) + std::string("\r\nЭкспорт на её место невозможен."_w));
    EXPECT_EQ(services->messages.size(), 1u);
    EXPECT_EQ(SnapshotChanges(before, FolderSnapshot(dir / "other")), std::vector<std::string>{});
    if (window->pc->currentWidget() != window->tsExportType) window->btnBack->click();
  }

  holder->End();
  holder.reset();
  services->messages.clear();
  services->messageAnswers = {IDOK, IDYES};
  std::atomic<int> steps{0}, heldAtStep{0};
  window->OnExportStep = [&](int, int) {
    ++steps;
    const TOtherCopy probe(other);
    if (!probe.Holds()) ++heldAtStep;
  };
  window->edPath->setText(codepage::PathToQString(other));
  window->btnNext->click();
  ASSERT_TRUE(WaitFor([&] { return !window->IsRunning() && !window->btnAbortExport->isVisible(); }));
  EXPECT_EQ(Status(), "Экспортировано 2 записей."_w);
  EXPECT_EQ(steps.load(), 2);
  EXPECT_EQ(heldAtStep.load(), 2);
  TSDataBase copy;
  std::string error;
  ASSERT_TRUE(copy.LoadFromFile(other, &error)) << error;
  ASSERT_EQ(copy.RecordCount(), 2);
  EXPECT_EQ(copy.GetValue(0, "Name").AsString(), "C");
  const TOtherCopy next(other);
  EXPECT_TRUE(next.Holds());
}

// The "Data" folder beside a target is shared by every catalogue file of its folder. While another copy
// has one of them open, an export onto another is refused before any question. Kept ("Нет" to clearing
// it), the old folder loses no file: an export that would write into one of its record folders is refused
// before anything is written, naming that folder; one that finds its record folders free writes beside
// the old ones.
TEST_F(ExportWindow, AnOldDataFolderIsNeitherWrittenOverWhileHeldNorWhenKept) {
  const fs::path folder = dir / "shared", target = folder / "Other.kxb";
  WriteBytes(folder / "Films.kxb", "the other copy's catalogue");
  WriteBytes(target, "a copy of that catalogue");
  WriteBytes(folder / "Data" / "7" / "000.jpg", "a cover of the other catalogue");
  window->rbExportDataDataSet->click();
  window->rbExportTypeKadrolix->click();
  const auto exportOnto = [&](std::vector<int> answers) {
    services->messages.clear();
    services->messageAnswers.assign(answers.begin(), answers.end());
    window->edPath->setText(codepage::PathToQString(target));
    window->btnNext->click();
    EXPECT_TRUE(WaitFor([&] { return !window->IsRunning(); }));
  };
  {
    TOtherCopy holder(folder / "Films.kxb");
    ASSERT_TRUE(holder.Holds());
    const auto before = FolderSnapshot(folder);
    exportOnto({IDOK, IDNO});
    EXPECT_EQ(window->pc->currentWidget(), window->tsExportType);
    ASSERT_EQ(services->messages.size(), 1u);
    EXPECT_EQ(services->messages[0].text, HeldElsewhereText(target) + std::string("\r\nЭкспорт на её место невозможен."_w));
    EXPECT_EQ(SnapshotChanges(before, FolderSnapshot(folder)), std::vector<std::string>{});
  }

  WriteBytes(folder / "Data" / "1" / "Description.txt", "a description of the other catalogue");
  auto before = FolderSnapshot(folder);
  exportOnto({IDOK, IDNO});
  ASSERT_EQ(services->messages.size(), 3u);
  EXPECT_NE(services->messages[2].text.find(codepage::PathText(folder / "Data" / "1")), std::string::npos)
      << codepage::ToUtf8(services->messages[2].text);
  EXPECT_EQ(SnapshotChanges(before, FolderSnapshot(folder)), std::vector<std::string>{});
  EXPECT_NE(Status().find("Экспорт прерван!"_w), std::string::npos);

  fs::remove_all(folder / "Data" / "1");
  before = FolderSnapshot(folder);
  window->btnBack->click();
  exportOnto({IDOK, IDNO});
  EXPECT_EQ(Status(), "Экспортировано 2 записей."_w);
  const auto after = FolderSnapshot(folder);
  for (const auto& [name, bytes] : before)
    if (name.find("Data") == 0) EXPECT_EQ(after.count(name) ? after.at(name) : "(gone)", bytes) << name;
  EXPECT_TRUE(after.count("Data/1/000.jpg"));
}

// Once the last record is written the export is done: a stop that comes then no longer stops it, and the
// status says what was exported, with no word of a cancel. A stop before the last record still stops it.
TEST_F(ExportWindow, AStopAfterTheLastRecordLeavesTheExportComplete) {
  window->rbExportDataDataSet->click();
  window->rbExportTypeKadrolix->click();
  const struct {
    int stopAt;
    const char* status;
    int records;
  } cases[] = {{2, "Экспортировано 2 записей.", 2}, {1, "Экспорт прерван! Экспортировано 1 записей.", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stopAt);
    services->messages.clear();
    const fs::path target = dir / ("stop" + std::to_string(c.stopAt)) / "X.kxb";
    window->edPath->setText(codepage::PathToQString(target));
    // The button pressed on the window's thread while the export waits after that record.
    window->OnExportStep = [&](int done, int) {
      if (done == c.stopAt)
        QMetaObject::invokeMethod(window.get(), [&] { window->btnAbortExportClick(); }, Qt::BlockingQueuedConnection);
    };
    window->btnNext->click();
    ASSERT_TRUE(WaitFor([&] { return !window->IsRunning() && !window->btnAbortExport->isVisible(); }));
    EXPECT_EQ(Status(), codepage::FromUtf8(c.status));
    EXPECT_TRUE(services->messages.empty());
    TSDataBase copy;
    std::string error;
    ASSERT_TRUE(copy.LoadFromFile(target, &error)) << error;
    EXPECT_EQ(copy.RecordCount(), c.records);
    window->btnBack->click();
  }
}

// A folder of the path in any alphabet stays as typed, for every export type, and the settings keep the
// path as typed too.
TEST_F(ExportWindow, FilesLandInTheFolderTypedInAnyAlphabet) {
  const fs::path folder = dir / "exp" / "Ärger список";
  const struct {
    QRadioButton* TfmExport::*type;
    const char* file;
  } cases[] = {{&TfmExport::rbExportTypeKadrolix, "copy.kxb"},
               {&TfmExport::rbExportTypeHtmlList, "list.html"},
               {&TfmExport::rbExportTypeHtmlFilmcard, "card.html"}};
  for (const auto& c : cases) {
    window = std::make_unique<TfmExport>(nullptr, TExportSelection{{1}, 0, 0});
    window->Prepare();
    window->rbExportDataSelected->click();
    ((*window).*c.type)->click();
    window->edPath->setText(codepage::PathToQString(folder / c.file));
    window->btnNext->click();
    if (window->pc->currentWidget() == window->tsHtmlOptions) window->btnNext->click();
    ASSERT_TRUE(WaitFor([&] { return !window->IsRunning() && !window->btnAbortExport->isVisible(); })) << c.file;
    // The card's export names its file after the record, in the folder of the path.
    const fs::path made = c.type == &TfmExport::rbExportTypeHtmlFilmcard ? folder / "card.html" / "B.html" : folder / c.file;
    EXPECT_TRUE(fs::is_regular_file(made)) << c.file;
    EXPECT_EQ(codepage::PathOfStoredText(Settings->Export.ExportFileName), folder / c.file) << c.file;
    EXPECT_EQ(codepage::PathFromQString(window->edPath->text()), folder / c.file) << c.file;
  }
  EXPECT_FALSE(fs::exists(dir / "exp" / ".rger список"));
  EXPECT_TRUE(services->messages.empty());
}

// A file's target that is a folder is refused on the first page, before anything is removed: the folder
// and an old "filmcards" beside it stay.
TEST_F(ExportWindow, AFileTargetThatIsAFolderIsRefusedAndNothingRemoved) {
  const fs::path target = dir / "out" / "X";
  fs::create_directories(target);
  fs::create_directories(dir / "out" / "filmcards");
  WriteBytes(dir / "out" / "filmcards" / "old.html", "old");
  window->rbExportDataSelected->click();
  window->rbExportTypeHtmlList->click();
  window->edPath->setText(codepage::PathToQString(target));
  services->messageAnswers = {IDYES};
  window->btnNext->click();
  if (window->pc->currentWidget() == window->tsHtmlOptions) {
    window->btnNext->click();
    ASSERT_TRUE(WaitFor([&] { return !window->IsRunning() && !window->btnAbortExport->isVisible(); }));
  }
  EXPECT_EQ(window->pc->currentWidget(), window->tsExportType);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(ReadBytes(dir / "out" / "filmcards" / "old.html"), "old");
  ASSERT_FALSE(services->messages.empty());
  EXPECT_EQ(services->messages[0].text, std::string("Путь экспорта указывает на папку:\r\n"_w) +
                                            codepage::PathText(target) + std::string("\r\nУкажите имя файла."_w));
  EXPECT_EQ(services->messages[0].path, target);
}

// The list's name goes into the page and the settings: letters Windows-1251 lacks are dropped with a notice.
TEST_F(ExportWindow, TheListsNameKeepsToTheCodePageAndSaysSo) {
  window->show();
  window->edDBName->clear();
  window->edDBName->insert(QString::fromUtf8("My Kadrolix DataBase 東京 Ærø"));
  EXPECT_EQ(window->edDBName->text(), QString::fromUtf8("My Kadrolix DataBase  r"));
  ASSERT_TRUE(CodePageNotice(window->edDBName));
  EXPECT_TRUE(CodePageNotice(window->edDBName)->text().contains(QString::fromUtf8("東")));
}
