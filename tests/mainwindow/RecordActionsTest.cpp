// The main window's record actions on a small catalogue (records, record folders and pending lists
// afterwards), dropped files, the image preview's paging, the link edit and the about windows.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QScopeGuard>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <set>

#include "CatalogueEditsU.h"
#include "CatalogueFileU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "DefaultSchemaU.h"
#include "EventLoop.h"
#include "FilmCardViewerU.h"
#include "RecordOperationsU.h"
#include "LifeCycleCommandsU.h"
#include "RecordActionsU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "ScriptedServices.h"
#include "SelectedKeysU.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TextFormsU.h"
#include "UiThreadWork.h"
#include "dmMainU.h"
#include "fmAboutU.h"
#include "fmImagePreviewU.h"
#include "fmLinkEditU.h"
#include "fmMainU.h"
#include "QtBytes.h"
#include "RecordTableModelU.h"
#include "ThumbGridU.h"

namespace fs = std::filesystem;

namespace {

// Answers every question the catalogue's life cycle could ask without showing a window: the login
// question gets false, the read-only password question gets "secret" and true, and the progress
// and backup calls do nothing, so a catalogue opens with no user present.
class TQuietDialogs final : public TLifeCycleDialogs {
 public:
  bool AskDatabaseLogin(const fs::path&, const std::string&, const std::string&) override { return false; }
  bool AskReadOnlyPassword(bool, std::string& password) override {
    password = "secret";
    return true;
  }
  void ShowLoginEdit() override {}
  void ShowBackupWindow() override {}
  void WatchJob(TJob&) override {}
  void EndWatch() override {}
  void SetLoadingText(const std::string&) override {}
};

// The parent folders are made first because tests write into record folders that may not exist
// yet. ASSERT_TRUE inside a void helper ends only this helper on failure; the calling test goes
// on.
void WriteJpeg(const fs::path& file, int width, int height, QColor colour = Qt::red) {
  fs::create_directories(file.parent_path());
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(colour);
  ASSERT_TRUE(picture.save(codepage::PathToQString(file), "JPG"));
}

// Paths are compared with operator==, so the same file spelled differently would not match.
bool Contains(const TPathList& list, const fs::path& file) {
  return std::find(list.begin(), list.end(), file) != list.end();
}

// Converts code-page text to UTF-8 so it can be compared with the UTF-8 literals in these tests.
std::string Utf8(std::string_view text) { return codepage::ToUtf8(text); }

// Records "Film 0" .. "Film N-1" with disc numbers 1..N; record 1 has two images and a description.
class RecordActions : public ::testing::Test {
 protected:
  // Each test gets its own program folder inside a fresh temporary folder.
  void SetUp() override { SetProgramFolder(folder.path()); }
  // The window is destroyed before the database it shows is closed. A test may already have closed
  // the database, hence the check, and the program folder is cleared last.
  void TearDown() override {
    window.reset();
    if (MainDataBase()) CloseDataBase();
    SetProgramFolder({});
  }

  // Record i is named "Film i" and gets NDisc and NFilm i+1, so four records give discs 1..4.
  // Record 1's folder then gets a red 40x30 000.jpg, a blue 20x10 001.jpg and a CRLF-ended
  // description. Several tests count on that: the cover is 40x30 and the preview's second image is
  // 20x10.
  void MakeCatalogue(int records) {
    fs::create_directories(films.parent_path());
    TSDataBase db;
    AddDefaultFields(db, films);
    db.Signature = kCatalogueSignature;
    db.SetVersion(kCurrentCatalogueVersion);
    for (int i = 0; i < records; ++i) {
      const int key = db.AppendRecord();
      db.SetValue(key, "Name", "Film " + std::to_string(i));
      db.SetValue(key, "NDisc", i + 1);
      db.SetValue(key, "NFilm", i + 1);
    }
    std::string error;
    ASSERT_TRUE(db.SaveToFile(films, &error)) << error;
    const fs::path record1 = films.parent_path() / "Data" / "1";
    WriteJpeg(record1 / "000.jpg", 40, 30);
    WriteJpeg(record1 / "001.jpg", 20, 10, Qt::blue);
    WriteBytes(record1 / "Description.txt", "About film one\r\n");
  }

  // The command line names the catalogue relative to the program folder, matching the films
  // member. The factory gives the window life-cycle commands that use the quiet dialogs. The open
  // runs until the commands stop being busy, so the wait must come before the record count is
  // checked. The backup reminder is switched off so closing asks nothing.
  void Start(int records = 4) {
    MakeCatalogue(records);
    window = std::make_unique<TfmMain>(TfmMain::TStartup{{"-db:films/Small.kxb"}, [](TCatalogueShell& shell) {
      return std::make_unique<TLifeCycleCommands>(shell, std::make_unique<TQuietDialogs>(), *Settings);
    }});
    ASSERT_TRUE(WaitFor([&] { return !window->Commands()->IsBusy(); }));
    Settings->Backup.IsRemindAboutBackupOnExit = false;
    ASSERT_EQ(MainDataSet()->Count(), records);
  }

  // Marks the records of Keys (in that order) and makes the first current.
  void Mark(const std::vector<int>& keys) {
    // The first key becomes current before the marks are cleared, so only the given keys end up
    // marked. Marks are set by row in the current view. Keys must not be empty.
    window->SelectRecordByKey(keys.front());
    TSelectedKeys& marks = window->Grids().SelectedKeys();
    marks.Clear();
    for (int key : keys) marks.SetSelected(MainDataSet()->IndexOfKey(key), true);
  }

  // With an empty name the result ends in a separator, and its parent_path() is the record's
  // folder itself; several tests use that to reach the folder.
  fs::path RecordFile(int key, const char* name) const { return films.parent_path() / "Data" / std::to_string(key) / name; }
  // Reads the database directly, not the view, so deleted or hidden records can still be read.
  std::string Text(int key, const char* field) const { return MainDataBase()->GetValue(key, field).AsString(); }

  TTempFolder folder;
  // Matches the "-db:films/Small.kxb" argument that Start gives the window.
  fs::path films = folder / "films" / "Small.kxb";
  // The scripted services record shown messages and opened URLs, and hand out queued answers to
  // message boxes and file dialogs.
  TScopedScriptedServices services;
  std::unique_ptr<TfmMain> window;
};

}  // namespace

// ---- The rules without a window ---------------------------------------------------------------------------

TEST(RecordActionRules, DeleteQuestionListsABoundedNumberOfTitles) {
  // The cases are one record, exactly the title limit, one past it and far past it. The last two
  // are the ones that must end in an ellipsis.
  const struct {
    int records;
    bool ellipsis;
  } cases[] = {{1, false}, {static_cast<int>(kDeleteQuestionTitles), false},
               {static_cast<int>(kDeleteQuestionTitles) + 1, true}, {100, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    TSDataBase db;
    AddDefaultFields(db, "x.kxb");
    std::vector<int> keys;
    for (int i = 0; i < c.records; ++i) {
      keys.push_back(db.AppendRecord());
      db.SetValue(keys.back(), "Name", "T" + std::to_string(i));
    }
    // Each listed title sits on its own line after CRLF, and an ellipsis adds one more line. So
    // with kDeleteQuestionTitles+1 records there are kDeleteQuestionTitles+1 newlines, and
    // subtracting the ellipsis line leaves the limit. rfind(...,0)==0 tests that the question
    // begins with the header.
    const std::string question = Utf8(DeleteRecordsQuestion(db, keys));
    EXPECT_EQ(question.rfind("Удалить следующие записи (" + std::to_string(c.records) + " штук)?", 0), 0u);
    const auto listed = static_cast<std::size_t>(std::count(question.begin(), question.end(), '\n')) - (c.ellipsis ? 1 : 0);
    EXPECT_EQ(listed, std::min<std::size_t>(keys.size(), kDeleteQuestionTitles));
    EXPECT_NE(question.find("\r\n - T0"), std::string::npos);
    EXPECT_EQ(question.size() >= 5 && question.substr(question.size() - 5) == "\r\n...", c.ellipsis);
  }
}

TEST(RecordActionRules, WebSearchAddressEncodesTheWholeTitle) {
  // The cases hold reserved URL characters, edge spaces, Cyrillic text written through the _w
  // code-page literal, and an empty title.
  const struct {
    std::string name, orig;
  } cases[] = {{"Tom & Jerry", ""}, {"  #1 ", "Top?"}, {std::string("Брат"_w), "Brother 100%"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string address = WebSearchAddress(c.name, c.orig);
    const std::string prefix = "https://www.google.com/search?q=";
    ASSERT_EQ(address.rfind(prefix, 0), 0u);
    const std::string query = address.substr(prefix.size());
    EXPECT_EQ(query.find_first_of(" &#?"), std::string::npos) << query;
    const QUrl url(codepage::ToQString(address));
    EXPECT_TRUE(url.isValid());
    // Decoding must give back the trimmed "name orig". For "  #1 " and "Top?" that is "#1  Top?",
    // with the inner double space kept. The empty case joins to " ", which trims to "".
    const std::string decoded = Utf8Of(QUrl::fromPercentEncoding(ByteArrayOf(query)));
    EXPECT_EQ(decoded, codepage::ToUtf8(Trim(c.name + " " + c.orig)));
  }
}

TEST(RecordActionRules, TotalTimeShowsTheViewOnlyWhenFiltered) {
  // Durations are in minutes, 1440 to a day, so 720 and 2880 print as 0.50 and 2.00. Without a
  // filter only the whole-catalogue figure is shown: the third case shows 0.00 and ignores the 5
  // passed as the view value.
  const struct {
    bool filtered;
    std::int64_t view, all;
    std::string expected;
  } cases[] = {{false, 0, 1440, "Общая длительность: 1.00 дней"},
               {true, 720, 2880, "Общая длительность: 0.50 дней /2.00 дней"},
               {false, 5, 0, "Общая длительность: 0.00 дней"}};
  for (const auto& c : cases) EXPECT_EQ(Utf8(TotalTimeMessage(c.filtered, c.view, c.all)), c.expected);
}

// ---- Actions on the window ----------------------------------------------------------------------------------

// What each grid model told its views after one edit.
struct TModelSpies {
  // Counting starts at construction, so only signals sent after the spies are built count.
  explicit TModelSpies(QAbstractItemModel* model)
      : changed(model, &QAbstractItemModel::dataChanged), reset(model, &QAbstractItemModel::modelReset),
        moved(model, &QAbstractItemModel::rowsMoved), layout(model, &QAbstractItemModel::layoutChanged) {}
  // Every dataChanged covered exactly Row, and there was one at least.
  bool OnlyRow(int row) const {
    // Checks both the top-left and bottom-right rows of each signal. No signal at all also counts
    // as failure.
    for (const QList<QVariant>& signal : changed)
      if (signal[0].toModelIndex().row() != row || signal[1].toModelIndex().row() != row) return false;
    return !changed.isEmpty();
  }
  QSignalSpy changed, reset, moved, layout;
};

TEST_F(RecordActions, EditingOneTitleRepaintsThatRowAloneAndASortFieldEditMovesIt) {
  Start(6);
  // With names "Film 0".."Film 5" sorted ascending, the view order matches the keys, which the
  // assert below checks.
  Settings->Main.SortFieldName = "Name";
  Settings->Main.SortFieldNameOld = "NFilm";
  Settings->Main.IsSortDirectionDown = false;
  window->RefreshGrid();
  window->SelectRecordByKey(0);
  ASSERT_EQ(MainDataSet()->Keys(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  // Cleared so the flag below shows this edit alone.
  DataBaseModified() = false;
  TRecordGrids& grids = window->Grids();
  // The Name column is looked up by field name rather than assumed, because the column layout
  // comes from the default fields.
  int nameColumn = -1;
  for (int column = 0; column < MainDataSet()->FieldCount(); ++column)
    if (MainDataSet()->Column(column).Values.FieldName == "Name") nameColumn = column;
  ASSERT_GE(nameColumn, 0);

  {
    // A title that keeps its place: that row's title cell, nothing else.
    TModelSpies table(grids.TableModel()), thumbs(grids.ThumbModel());
    // "Film 2, cut" still sorts between "Film 2" and "Film 3", so the row stays at 2 and only its
    // title cell may be reported changed.
    CatalogueEdits().SetValue(2, "Name", Variant("Film 2, cut"));
    EXPECT_TRUE(DataBaseModified());
    EXPECT_TRUE(window->btnSave->isEnabled());
    EXPECT_TRUE(table.OnlyRow(2));
    for (const QList<QVariant>& signal : table.changed) {
      EXPECT_EQ(signal[0].toModelIndex().column(), nameColumn);
      EXPECT_EQ(signal[1].toModelIndex().column(), nameColumn);
    }
    EXPECT_TRUE(thumbs.OnlyRow(2));
    for (const TModelSpies* spies : {&table, &thumbs}) {
      EXPECT_EQ(spies->reset.count(), 0);
      EXPECT_EQ(spies->moved.count(), 0);
      EXPECT_EQ(spies->layout.count(), 0);
    }
    EXPECT_EQ(grids.TableModel()->index(2, nameColumn).data().toString(), "Film 2, cut");
  }
  {
    // The sort field: the row moves to its new place, its mark and the current record with it.
    window->SelectRecordByKey(1);
    grids.SelectedKeys().Clear();
    grids.SelectedKeys().SetSelected(MainDataSet()->IndexOfKey(3), true);
    TModelSpies table(grids.TableModel()), thumbs(grids.ThumbModel());
    // "Film 9" sorts after "Film 5", so key 1 moves from row 1 to row 5. The current record
    // follows it to row 5, while the mark on key 3 stays on key 3 even though its row drops from 3
    // to 2.
    CatalogueEdits().SetValue(1, "Name", Variant("Film 9"));
    EXPECT_EQ(MainDataSet()->Keys(), (std::vector<int>{0, 2, 3, 4, 5, 1}));
    for (const TModelSpies* spies : {&table, &thumbs}) {
      EXPECT_EQ(spies->moved.count(), 1);
      EXPECT_EQ(spies->reset.count(), 0);
    }
    EXPECT_EQ(grids.CurrentRow(), 5);
    EXPECT_EQ(grids.SelectedKeys().Keys(), std::vector<int>{3});
    EXPECT_EQ(grids.TableModel()->index(5, nameColumn).data().toString(), "Film 9");
    // A whole sort finds the order the move made.
    window->RefreshGrid();
    EXPECT_EQ(MainDataSet()->Keys(), (std::vector<int>{0, 2, 3, 4, 5, 1}));
  }
}

TEST_F(RecordActions, OpeningAndClosingTheCatalogueAreAnnouncedByTheWindow) {
  // The subscription is made before Start so that the opening notice is heard; the handle is held
  // for the whole test.
  std::vector<TCatalogueChange> heard;
  auto listening = CatalogueEdits().Subscribe([&heard](const TCatalogueChange& change) { heard.push_back(change); });
  Start();
  ASSERT_FALSE(heard.empty());
  // The notice names the window as its source and carries no keys or fields.
  EXPECT_EQ(heard.back(), TCatalogueChange(TCatalogueChange::TKind::Opened, {}, {}, window.get()));
  window->Commands()->CloseCatalogue();
  EXPECT_EQ(heard.back(), TCatalogueChange(TCatalogueChange::TKind::Closed, {}, {}, window.get()));
  EXPECT_FALSE(DataBaseModified());
}

TEST_F(RecordActions, DeleteTakesTheMarkedKeysOnceAndQueuesTheirFiles) {
  Start(4);
  Mark({1, 3});
  // One Yes is queued for the delete question; a second question would find no answer.
  services->messageAnswers = {IDYES};
  window->Action("actRecDelete")->trigger();
  // The delete finishes through a job, so the test waits until the window no longer reports
  // deleting.
  ASSERT_TRUE(WaitFor([&] { return !window->Deleting(); }));
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(Utf8(services->messages[0].caption), "Удаление записей");
  EXPECT_NE(Utf8(services->messages[0].text).find("(2 штук)"), std::string::npos);
  // Exactly the two marked records went, though the view shrank after the first.
  for (int key : {0, 2}) EXPECT_FALSE(MainDataBase()->IsDeleted(key)) << key;
  for (int key : {1, 3}) EXPECT_TRUE(MainDataBase()->IsDeleted(key)) << key;
  EXPECT_EQ(MainDataSet()->Count(), 2);
  EXPECT_TRUE(DataBaseModified());
  // The files stay until the save; the lists name them.
  EXPECT_TRUE(fs::exists(RecordFile(1, "000.jpg")));
  EXPECT_TRUE(Contains(PendingImageDeletions(), RecordFile(1, "000.jpg")));
  EXPECT_TRUE(Contains(PendingImageDeletions(), RecordFile(1, "001.jpg")));
  EXPECT_TRUE(GetDescription(1).empty());
  // The record before the first marked one is current.
  EXPECT_EQ(MainDataSet()->KeyAt(window->Grids().CurrentRow()), 0);
}

// Deleting thousands of records: their files are staged by a job off the UI thread (its timer keeps
// ticking, the actions wait) and the records go when it is over; a cancel from the progress window leaves
// the records, the pending lists and every file as they were.
TEST_F(RecordActions, DeletingThousandsLeavesTheUiThreadFreeAndACancelChangesNothing) {
  // Even keys from 2 get a description here, and key 1 already has one from MakeCatalogue. Over
  // keys 1..1999 that makes 999+1 = 1000 described records out of 1999, so both the described and
  // undescribed paths are exercised, as the two asserts guard.
  const int records = 2000;
  Start(records);
  for (int key = 2; key < records; key += 2) WriteBytes(RecordFile(key, "Description.txt"), "About\r\n");
  const fs::path data = films.parent_path() / "Data";
  const auto before = FolderSnapshot(data);
  std::vector<int> keys;
  std::size_t described = 0;  // the deleted records with a description for the save to delete
  for (int key = 1; key < records; ++key) {
    keys.push_back(key);
    if (fs::exists(RecordFile(key, "Description.txt"))) ++described;
  }
  ASSERT_GT(described, 0u);
  ASSERT_LT(described, keys.size());
  // The cancelled run goes first, so the finished run starts from the untouched catalogue.
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "done");
    Mark(keys);
    services->messageAnswers = {IDYES};
    TUiTicks ticks;
    window->Action("actRecDelete")->trigger();
    // Right after the trigger the job is running: the action is disabled and no record is deleted
    // yet.
    ASSERT_TRUE(window->Deleting());
    EXPECT_FALSE(window->Action("actRecDelete")->isEnabled());
    EXPECT_FALSE(MainDataBase()->IsDeleted(1));
    if (cancel) {
      QPushButton* button = nullptr;
      // The progress window is found among the visible top-level widgets by its object name.
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "fmLoading" && top->isVisible()) button = top->findChild<QPushButton*>("btnCancel");
      ASSERT_TRUE(button);
      ASSERT_TRUE(button->isVisible());
      button->click();
    }
    // Staging thousands of files takes many seconds under the sanitizers on a loaded machine.
    ASSERT_TRUE(WaitFor([&] { return !window->Deleting(); }, 120000));
    EXPECT_TRUE(window->Action("actRecDelete")->isEnabled());
    EXPECT_EQ(services->messages.size(), 1u);  // the question only
    services->messages.clear();
    if (cancel) {
      // A cancel must leave no trace: sampled keys stay, the count is whole, both pending lists
      // are empty, the flag is clear and the data folder is byte-for-byte the same as before.
      for (int key : {1, 2, records / 2, records - 1}) EXPECT_FALSE(MainDataBase()->IsDeleted(key)) << key;
      EXPECT_EQ(MainDataSet()->Count(), records);
      EXPECT_TRUE(PendingDescriptions().empty());
      EXPECT_TRUE(PendingImageDeletions().empty());
      EXPECT_FALSE(DataBaseModified());
      EXPECT_EQ(FolderSnapshot(data), before);
      continue;
    }
    // At least three UI timer ticks during the job show the UI thread was not blocked.
    EXPECT_GE(ticks.Count(), 3);
    for (int key : keys) ASSERT_TRUE(MainDataBase()->IsDeleted(key)) << key;
    EXPECT_FALSE(MainDataBase()->IsDeleted(0));
    EXPECT_EQ(MainDataSet()->Count(), 1);
    // Only records that had a description have one staged; no folder is made for the others.
    EXPECT_EQ(PendingDescriptions().size(), described);
    EXPECT_FALSE(fs::exists(RecordFile(3, "Description.tmp")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(RecordFile(records - 1, "").parent_path())));
    // Only record 1 had pictures, so its two files are the whole deletion list.
    EXPECT_EQ(PendingImageDeletions(), (TPathList{RecordFile(1, "000.jpg"), RecordFile(1, "001.jpg")}));
    EXPECT_TRUE(GetDescription(2).empty());
    // The description is gone from the catalogue's view but its file stays on disk until the save.
    EXPECT_EQ(ReadBytes(RecordFile(2, "Description.txt")), "About\r\n");
    EXPECT_TRUE(DataBaseModified());
  }
}

TEST_F(RecordActions, DeleteAnsweredNoOrLockedChangesNothing) {
  Start(3);
  Mark({0});
  // A No answer must leave the record and the modified flag alone.
  services->messageAnswers = {IDNO};
  window->Action("actRecDelete")->trigger();
  EXPECT_FALSE(MainDataBase()->IsDeleted(0));
  EXPECT_FALSE(DataBaseModified());

  window->Action("actDBReadOnlyMode")->trigger();
  ASSERT_TRUE(window->Commands()->ReadOnlyMode());
  // Read-only mode disables all four editing actions.
  for (const char* name : {"actRecDelete", "actRecDublicate", "actRecsGroupToDisk", "actRecRemoveAllImages"})
    EXPECT_FALSE(window->Action(name)->isEnabled()) << name;
  // Even an action left enabled by mistake changes nothing while the lock is on.
  Mark({1, 2});
  services->messages.clear();
  // Yes and OK are queued in case an action asks anything; the checks below require that none of
  // them asks.
  services->messageAnswers = {IDYES, IDOK};
  const int slotCount = MainDataBase()->SlotCount();
  for (const char* name : {"actRecDelete", "actRecDublicate", "actRecsGroupToDisk", "actRecRemoveAllImages"}) {
    SCOPED_TRACE(name);
    window->Action(name)->setEnabled(true);
    window->Action(name)->trigger();
    // The slot count, the deleted flags and the untouched NDisc values show that no duplicate,
    // delete or disc grouping happened.
    EXPECT_EQ(MainDataBase()->SlotCount(), slotCount);
    for (int key = 0; key < 3; ++key) {
      EXPECT_FALSE(MainDataBase()->IsDeleted(key));
      EXPECT_EQ(Text(key, "NDisc"), std::to_string(key + 1));
    }
    EXPECT_TRUE(PendingImageDeletions().empty());
    EXPECT_TRUE(services->messages.empty());
  }
  window->SelectRecordByKey(1);
  WriteJpeg(folder / "drop.jpg", 8, 8);
  // A drop in read-only mode starts no job, queues nothing and leaves record 1 with its two
  // pictures.
  window->DropFiles({folder / "drop.jpg"});
  EXPECT_FALSE(window->Dropping());
  EXPECT_TRUE(PendingNewImages().empty());
  EXPECT_EQ(window->CurrentRecordImages.size(), 2u);
  EXPECT_FALSE(DataBaseModified());
}

// A record added to a sorted view takes the row a whole sort gives it, ties included (the key settles
// them), and the grids are told of that one row rather than reset.
TEST_F(RecordActions, AnAddedRecordJoinsTheGridsAtItsSortedRow) {
  Start(6);
  // Set straight in the database, without change notices. Key k gets disc 1+k%2, giving B1 A2 B1
  // C2 A1 B2, so there are ties on both fields.
  const char* names[] = {"B", "A", "B", "C", "A", "B"};
  for (int key = 0; key < 6; ++key) {
    MainDataBase()->SetValue(key, "Name", names[key]);
    MainDataBase()->SetValue(key, "NDisc", 1 + key % 2);
  }
  const struct {
    const char *primary, *secondary;
    bool descending;
    const char* name;
    int disc;
  } cases[] = {{"Name", "NDisc", false, "B", 1},  {"Name", "NDisc", true, "B", 1},   {"Name", "NDisc", false, "A", 2},
               {"NDisc", "Name", false, "B", 2},  {"NDisc", "Name", true, "A", 1},   {"NDisc", "NDisc", false, "Z", 2},
               {"NDisc", "NDisc", true, "Z", 2},  {"Name", "NDisc", false, "0", 1},  {"Name", "NDisc", true, "0", 1},
               {"Name", "NDisc", false, "Z", 9},  {"Name", "Name", true, "C", 1}};
  TRecordGrids& grids = window->Grids();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.primary) + "," + c.secondary + (c.descending ? " down " : " up ") + c.name);
    Settings->Main.SortFieldName = c.primary;
    Settings->Main.SortFieldNameOld = c.secondary;
    Settings->Main.IsSortDirectionDown = c.descending;
    window->RefreshGrid();
    const int current = MainDataSet()->KeyAt(grids.CurrentRow());
    TModelSpies table(grids.TableModel()), thumbs(grids.ThumbModel());
    QSignalSpy tableInserted(grids.TableModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy thumbsInserted(grids.ThumbModel(), &QAbstractItemModel::rowsInserted);
    int key = -1;
    // The record is added inside a RecordsAdded change whose notice names its key, so the grids
    // learn of exactly this one row.
    CatalogueEdits().Change({TCatalogueChange::TKind::RecordsAdded}, [&](TCatalogueChange& notice) {
      key = MainDataBase()->AppendRecord();
      MainDataBase()->SetValue(key, "Name", c.name);
      MainDataBase()->SetValue(key, "NDisc", c.disc);
      notice.Keys = {key};
    });
    const std::vector<int> placed = MainDataSet()->Keys();
    const int row = MainDataSet()->IndexOfKey(key);
    ASSERT_GE(row, 0);
    for (const TModelSpies* spies : {&table, &thumbs}) {
      EXPECT_EQ(spies->reset.count(), 0);
      EXPECT_EQ(spies->moved.count(), 0);
      EXPECT_EQ(spies->layout.count(), 0);
    }
    for (const QSignalSpy* inserted : {&tableInserted, &thumbsInserted}) {
      ASSERT_EQ(inserted->count(), 1);
      // rowsInserted carries the parent, first and last row; first and last must both be the new
      // record's row.
      EXPECT_EQ((*inserted)[0][1].toInt(), row);
      EXPECT_EQ((*inserted)[0][2].toInt(), row);
    }
    EXPECT_EQ(grids.TableModel()->rowCount(), MainDataSet()->Count());
    EXPECT_EQ(grids.ThumbModel()->rowCount(), MainDataSet()->Count());
    // The current record keeps its key, whatever row it now has.
    EXPECT_EQ(MainDataSet()->KeyAt(grids.CurrentRow()), current);
    // A whole sort finds the order the insertion made.
    window->RefreshGrid();
    EXPECT_EQ(placed, MainDataSet()->Keys());
  }
}

TEST_F(RecordActions, DuplicateTakesAFreshSlotAndKeepsFilesThatListsName) {
  Start(4);
  // Record 3 is deleted before a save: its slot and its files are not to be touched.
  WriteJpeg(RecordFile(3, "000.jpg"), 10, 10);
  Mark({3});
  services->messageAnswers = {IDYES};
  window->Action("actRecDelete")->trigger();
  ASSERT_TRUE(WaitFor([&] { return !window->Deleting(); }));
  ASSERT_TRUE(MainDataBase()->IsDeleted(3));
  const int slotCount = MainDataBase()->SlotCount();

  Mark({1});
  window->Action("actRecDublicate")->trigger();
  // A slot freed in this session is not reused, so the copy's key is the old slot count, the next
  // appended key.
  const int copy = slotCount;  // appended, not the deleted slot
  ASSERT_EQ(MainDataBase()->SlotCount(), slotCount + 1);
  ASSERT_FALSE(MainDataBase()->IsDeleted(copy));
  EXPECT_TRUE(MainDataBase()->IsDeleted(3));
  EXPECT_TRUE(fs::exists(RecordFile(3, "000.jpg")));
  EXPECT_EQ(Text(copy, "Name"), "Film 1");
  // The copy's Date is the scripted today, and its NFilm is given a new value rather than copied.
  EXPECT_EQ(Text(copy, "Date"), DateToDateText(services->today));
  EXPECT_NE(Text(copy, "NFilm"), Text(1, "NFilm"));
  TPathList images;
  GetRecordImages(images, copy);
  ASSERT_EQ(images.size(), 2u);
  // The copy's pictures are new files, queued as new images until the save.
  for (const fs::path& image : images) EXPECT_TRUE(Contains(PendingNewImages(), image));
  EXPECT_EQ(GetDescription(copy), GetDescription(1));
  EXPECT_EQ(MainDataSet()->KeyAt(window->Grids().CurrentRow()), copy);
  EXPECT_EQ(window->Grids().SelectedKeys().Keys(), std::vector<int>{copy});
  EXPECT_TRUE(DataBaseModified());
}

// The copy becomes current once the grids know it: its card is drawn once, as for any record made current,
// and the source's card is not drawn again on the way.
TEST_F(RecordActions, DuplicateDrawsOnlyTheCopysCard) {
  Start(4);
  window->show();  // a hidden window draws no card
  // Cards drawn, a cleared card aside.
  int drawn = 0;
  TFilmCardViewer* card = window->htmlv;
  // Counts only non-empty texts, so clearing the card is not counted as a drawing.
  const QMetaObject::Connection counting =
      QObject::connect(card, &QTextEdit::textChanged, [&] { drawn += card->toPlainText().isEmpty() ? 0 : 1; });
  // Disconnects at the end of the test body. The window lives on until TearDown, and a later
  // textChanged would otherwise write to the dead local counter.
  const auto stop = qScopeGuard([&] { QObject::disconnect(counting); });
  window->SelectRecordByKey(1);
  // A single selection may change the text more than once; perCard is that count, so the duplicate
  // must cause exactly one card's worth of drawing.
  const int perCard = drawn;
  ASSERT_GT(perCard, 0);
  drawn = 0;
  const int copy = MainDataBase()->SlotCount();
  window->Action("actRecDublicate")->trigger();
  ASSERT_FALSE(MainDataBase()->IsDeleted(copy));
  EXPECT_EQ(MainDataSet()->KeyAt(window->Grids().CurrentRow()), copy);
  EXPECT_EQ(window->Grids().SelectedKeys().Keys(), std::vector<int>{copy});
  EXPECT_EQ(drawn, perCard);
  EXPECT_EQ(window->CurrentRecordImages.size(), 2u);
}

// The duplicate shows its copy and returns to the event loop before the record window opens on the copy,
// so that the window is drawn between the two; a copy no longer current by then opens nothing.
TEST_F(RecordActions, DuplicateOpensTheCopysRecordWindowFromTheEventLoop) {
  std::vector<int> opened;
  bool returned = false;
  // Replaces the real record window. The duplicate must open it in mode 1, and only after
  // trigger() has returned.
  SetRecordWindowOpener([&](QWidget*, int mode, int key) {
    EXPECT_EQ(mode, 1);
    EXPECT_TRUE(returned) << "opened inside the duplicate";
    opened.push_back(key);
    return TRecordWindowResult{};
  });
  // Restores the opener once the test body ends.
  const auto forget = qScopeGuard([] { SetRecordWindowOpener({}); });
  Start(4);
  window->SelectRecordByKey(1);
  const int copy = MainDataBase()->SlotCount();
  window->Action("actRecDublicate")->trigger();
  // Set the moment trigger() returns, so an opening done inside the duplicate fails the EXPECT
  // above.
  returned = true;
  EXPECT_EQ(MainDataSet()->KeyAt(window->Grids().CurrentRow()), copy);
  ASSERT_TRUE(WaitFor([&] { return !opened.empty(); }));
  EXPECT_EQ(opened, std::vector<int>{copy});

  // The second copy stops being current before the queued opening runs, so it must open nothing.
  window->Action("actRecDublicate")->trigger();
  window->SelectRecordByKey(0);
  bool passed = false;  // queued after the opening
  // This zero-delay timer runs after the queued opening has had its turn, so the check below is
  // not made too early.
  QTimer::singleShot(0, window.get(), [&] { passed = true; });
  ASSERT_TRUE(WaitFor([&] { return passed; }));
  EXPECT_EQ(opened, std::vector<int>{copy});
}

// A delete takes its rows out of the grids as they are shown: the other rows keep their places and are not
// sorted again (here an order no sort gives shows that).
TEST_F(RecordActions, DeleteLeavesTheOtherRowsWhereTheyWere) {
  Start(6);
  // Gives the order 1,2,3,4,5,0, which no sort produces; after deleting 2 and 4 it must read
  // 1,3,5,0.
  MainDataSet()->MoveRow(0, 5);
  std::vector<int> expected = MainDataSet()->Keys();
  Mark({2, 4});
  services->messageAnswers = {IDYES};
  window->Action("actRecDelete")->trigger();
  ASSERT_TRUE(WaitFor([&] { return !window->Deleting(); }));
  std::erase_if(expected, [](int key) { return key == 2 || key == 4; });
  EXPECT_EQ(MainDataSet()->Keys(), expected);
  EXPECT_EQ(window->Grids().TableModel()->rowCount(), 4);
  EXPECT_EQ(window->Grids().ThumbModel()->rowCount(), 4);
  // Key 1 stands before key 2, the first marked record, in the view.
  EXPECT_EQ(MainDataSet()->KeyAt(window->Grids().CurrentRow()), 1);
}

TEST_F(RecordActions, GroupToDiscGivesTheMarkedRecordsOneNewNumber) {
  Start(5);
  std::set<std::string> before;
  // The starting discs are 1..5; the new shared number must be none of them.
  for (int key = 0; key < 5; ++key) before.insert(Text(key, "NDisc"));
  Mark({0, 2, 4});
  window->Action("actRecsGroupToDisk")->trigger();
  const std::string disc = Text(0, "NDisc");
  EXPECT_EQ(Text(2, "NDisc"), disc);
  EXPECT_EQ(Text(4, "NDisc"), disc);
  EXPECT_FALSE(before.contains(disc));
  // The unmarked keys 1 and 3 keep discs 2 and 4.
  for (int key : {1, 3}) EXPECT_EQ(Text(key, "NDisc"), std::to_string(key + 1));
  EXPECT_TRUE(services->messages.empty());  // no question
  EXPECT_TRUE(DataBaseModified());
}

TEST_F(RecordActions, CopyTitlesJoinsTheMarkedRecordsInMarkingOrder) {
  Start(3);
  const struct {
    bool fileTitles;
    std::vector<int> keys;
  } cases[] = {{false, {2, 0}}, {false, {1}}, {true, {0, 1}}};
  for (const auto& c : cases) {
    Settings->Main.IsPrepareRecsNamesForOSOnCopy = c.fileTitles;
    // The colon and question mark give the file-title form something to change.
    MainDataBase()->SetValue(1, "OrigName", std::string("Sub: Title?"));
    Mark(c.keys);
    window->Action("actRecCopyNameOrigYear")->trigger();
    std::string expected;
    // Titles are joined by CRLF with no trailing line break.
    for (int key : c.keys)
      expected += (expected.empty() ? "" : "\r\n") +
                  (c.fileTitles ? GetRecordFileTitle(*MainDataBase(), key) : GetRecordTitle(*MainDataBase(), key));
    EXPECT_EQ(codepage::FromQString(QApplication::clipboard()->text()), expected);
  }
}

TEST_F(RecordActions, RemoveAllImagesQueuesThemAfterTheQuestion) {
  Start(3);
  Mark({1});
  ASSERT_EQ(window->CurrentRecordImages.size(), 2u);
  // The question is answered Cancel first, then OK; only OK may queue anything.
  services->messageAnswers = {IDCANCEL};
  window->Action("actRecRemoveAllImages")->trigger();
  EXPECT_TRUE(PendingImageDeletions().empty());

  services->messageAnswers = {IDOK};
  window->Action("actRecRemoveAllImages")->trigger();
  EXPECT_TRUE(Contains(PendingImageDeletions(), RecordFile(1, "000.jpg")));
  EXPECT_TRUE(Contains(PendingImageDeletions(), RecordFile(1, "001.jpg")));
  EXPECT_TRUE(window->CurrentRecordImages.empty());
  // ImageCount follows the emptied list and reads "0".
  EXPECT_EQ(MainDataBase()->GetValue(1, "ImageCount").AsString(), "0");
  EXPECT_TRUE(DataBaseModified());
}

TEST_F(RecordActions, DroppedFilesBecomeDescriptionOrImages) {
  Start(3);
  Mark({2});
  const fs::path notes = folder / "in" / "Notes.TXT";
  const fs::path blank = folder / "in" / "blank.txt";
  const fs::path picture = folder / "in" / "poster.jpg";
  const fs::path broken = folder / "in" / "broken.jpg";
  WriteBytes(notes, "A story\r\nin two lines\r\n");
  WriteBytes(blank, "   \r\n");
  WriteJpeg(picture, 30, 20);
  WriteBytes(broken, "not a picture");

  // The upper-case .TXT extension is still taken as a description.
  window->DropFiles({notes, picture});
  ASSERT_TRUE(WaitFor([&] { return !window->Dropping(); }));
  // The text is kept byte for byte, CRLF included, and IsDescr is set.
  EXPECT_EQ(GetDescription(2), "A story\r\nin two lines\r\n");
  EXPECT_EQ(Text(2, "IsDescr"), "1");
  ASSERT_EQ(window->CurrentRecordImages.size(), 1u);
  EXPECT_TRUE(Contains(PendingNewImages(), window->CurrentRecordImages[0]));
  EXPECT_TRUE(fs::exists(GetThumbnailFileName(window->CurrentRecordImages[0])));
  // The shown description is split into lines without their line breaks.
  ASSERT_GE(window->CurrentRecordDescription.size(), 2u);
  EXPECT_EQ(window->CurrentRecordDescription[0], "A story");
  EXPECT_EQ(window->CurrentRecordDescription[1], "in two lines");
  EXPECT_TRUE(DataBaseModified());
  EXPECT_TRUE(services->messages.empty());

  // A blank text takes the description away; a file that is no picture is refused with a message.
  window->DropFiles({blank, broken});
  ASSERT_TRUE(WaitFor([&] { return !window->Dropping(); }));
  EXPECT_TRUE(GetDescription(2).empty());
  EXPECT_EQ(Text(2, "IsDescr"), "0");
  EXPECT_EQ(window->CurrentRecordImages.size(), 1u);
  EXPECT_EQ(services->messages.size(), 1u);
}

// A dropped text saved in UTF-8 is the description the user wrote; letters the code page lacks are told.
TEST_F(RecordActions, ADroppedUtf8TextIsReadAsUtf8AndLostLettersAreTold) {
  Start(3);
  Mark({2});
  const fs::path russian = folder / "in" / "ru.txt";
  const fs::path greek = folder / "in" / "el.txt";
  // The text has LF line ends and uses combining marks after и and е.
  WriteBytes(russian, "Русское описание\nМои\u0306 е\u0308жик\n");
  WriteBytes(greek, "Ο Θίασος\n");
  window->DropFiles({russian});
  ASSERT_TRUE(WaitFor([&] { return !window->Dropping(); }));
  // Read as UTF-8, the combining pairs come back as single letters й and ё in the code page, with
  // CRLF line ends, and nothing is reported.
  EXPECT_EQ(GetDescription(2), "Русское описание\r\nМой ёжик\r\n"_w);
  EXPECT_TRUE(services->messages.empty());
  window->DropFiles({greek});
  ASSERT_TRUE(WaitFor([&] { return !window->Dropping(); }));
  // Each Greek letter the code page lacks becomes one '?' while the space stays, so six letters
  // give six marks. One message carries the lost-letters notice for that file.
  EXPECT_EQ(GetDescription(2), "? ??????\r\n");
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_NE(services->messages[0].text.find(LostLettersNotice(greek)), std::string::npos);
}

// The pictures are stored off the UI thread: the drop returns at once, the UI thread's timer keeps
// ticking, and the files land on the record they were dropped on, though another became current meanwhile.
TEST_F(RecordActions, DroppedFilesAreStoredOffTheUiThreadOnTheirRecord) {
  Start(3);
  Mark({2});
  const fs::path big = folder / "in" / "big.png";
  ASSERT_TRUE(WriteLargePng(big));
  TUiTicks ticks;
  // The same file is dropped three times, so three pictures must be stored.
  window->DropFiles({big, big, big});
  // Straight after the call nothing is stored or flagged yet, and delete is disabled while the
  // drop runs.
  EXPECT_TRUE(window->Dropping());
  EXPECT_TRUE(PendingNewImages().empty());
  EXPECT_FALSE(DataBaseModified());
  EXPECT_FALSE(window->Action("actRecDelete")->isEnabled());
  // Switching the current record mid-drop must not redirect the files.
  window->SelectRecordByKey(0);
  ASSERT_TRUE(WaitFor([&] { return !window->Dropping(); }));
  EXPECT_GE(ticks.Count(), 3);
  ASSERT_EQ(PendingNewImages().size(), 3u);
  // RecordFile(2, "").parent_path() is record 2's folder.
  for (const fs::path& image : PendingNewImages()) EXPECT_EQ(image.parent_path(), RecordFile(2, "").parent_path());
  EXPECT_EQ(Text(2, "ImageCount"), "3");
  EXPECT_EQ(Text(0, "ImageCount"), "0");
  EXPECT_TRUE(DataBaseModified());
  EXPECT_TRUE(services->messages.empty());
}

// A drop whose record is deleted, or whose catalogue closes, before it is stored leaves nothing behind:
// the pictures it stored are removed, no list names them, the other records keep their files.
TEST_F(RecordActions, DropWhoseRecordOrCatalogueGoesLeavesNothing) {
  for (const bool closeCatalogue : {false, true}) {
    SCOPED_TRACE(closeCatalogue ? "catalogue closed" : "record deleted");
    // Each round starts clean: the window and database from the previous round are dropped and the
    // catalogue folder removed. On the first round no database is open, hence the check.
    window.reset();
    if (MainDataBase()) CloseDataBase();
    fs::remove_all(films.parent_path());
    services->messages.clear();
    Start(3);
    Mark({2});
    const fs::path big = folder / "in" / "big.png";
    ASSERT_TRUE(WriteLargePng(big));
    window->DropFiles({big, big, big});
    ASSERT_TRUE(window->Dropping());
    if (closeCatalogue) {
      window->Commands()->CloseCatalogue();
    } else {
      // Removes record 2 while its pictures are still being stored.
      window->DeleteRecordEverywhere(2);
    }
    ASSERT_TRUE(WaitFor([&] { return !window->Dropping(); }));
    RunFor(20);  // a finished job goes at the next turn of the event loop
    TPathList left;
    // Neither record 2's folder nor its Thumbnails folder may hold any JPEG.
    ListJpegFiles(left, RecordFile(2, "").parent_path());
    EXPECT_TRUE(left.empty());
    TPathList thumbnails;
    ListJpegFiles(thumbnails, RecordFile(2, "Thumbnails"));
    EXPECT_TRUE(thumbnails.empty());
    EXPECT_TRUE(PendingNewImages().empty());
    // Record 1's pictures survive, so cleanup touches only the dropped record.
    EXPECT_TRUE(fs::exists(RecordFile(1, "000.jpg")));
    EXPECT_TRUE(fs::exists(RecordFile(1, "001.jpg")));
    EXPECT_TRUE(services->messages.empty());
  }
}

TEST_F(RecordActions, CoverDescriptionAndCardGoToChosenFiles) {
  Start(3);
  Mark({1});
  const fs::path out = folder / "out";
  fs::create_directories(out);
  // One answer per save dialog, taken in the order of the three triggers below.
  services->fileAnswers = {out / "cover.jpg", out / "about.txt", out / "Film.html"};
  window->Action("actRecSaveCoverToFile")->trigger();
  window->Action("actRecSaveDescrToFile")->trigger();
  window->Action("actFilmCardSaveToFile")->trigger();
  QImage cover;
  ASSERT_TRUE(cover.load(codepage::PathToQString(out / "cover.jpg")));
  // The cover is record 1's first image, 40x30.
  EXPECT_EQ(cover.size(), QSize(40, 30));
  EXPECT_NE(ReadBytes(out / "about.txt").find("About film one"), std::string::npos);
  const std::string card = ReadBytes(out / "Film.html");
  EXPECT_NE(card.find("Film 1"), std::string::npos);
  // The card's HTML points at its pictures in a "Film.html.files" folder next to it, and the
  // pictures are copied there.
  EXPECT_NE(card.find("Film.html.files/000.jpg"), std::string::npos);
  EXPECT_TRUE(fs::exists(out / "Film.html.files" / "001.jpg"));
  EXPECT_TRUE(services->messages.empty());
}

TEST_F(RecordActions, WebSearchOpensTheEncodedAddress) {
  Start(2);
  MainDataBase()->SetValue(0, "OrigName", std::string("A&B"));
  Mark({0});
  window->Action("actRecSearchGoogle")->trigger();
  ASSERT_EQ(services->openedUrls.size(), 1u);
  // The '&' in the original title must arrive encoded, exactly as the address builder makes it.
  EXPECT_EQ(services->openedUrls[0], WebSearchAddress("Film 0", "A&B"));
}

TEST_F(RecordActions, CardPictureOpensThePreviewOnThatImage) {
  Start(3);
  Mark({1});
  int shownIndex = -1;
  std::size_t shownCount = 0;
  // Hook called when the preview opens; it captures the shown index and the list length.
  window->PreviewShown = [&](TfmImagePreview& viewer) {
    shownIndex = viewer.Index();
    shownCount = viewer.Files().size();
  };
  // The path goes through QString and back to a code-page string, the form the card hands to its
  // click handler.
  window->htmlv->OnImageClicked(codepage::FromQString(codepage::PathToQString(window->CurrentRecordImages[1])));
  EXPECT_EQ(shownIndex, 1);
  EXPECT_EQ(shownCount, 2u);
}

// ---- The image preview ---------------------------------------------------------------------------------------

class ImagePreview : public ::testing::Test {
 protected:
  // Image i is 10(i+1) x 5(i+1), so the images are 10x5, 20x10 and 30x15, and the resolution label
  // gives the index away.
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      files.push_back(folder / ("img" + std::to_string(i) + ".jpg"));
      WriteJpeg(files.back(), 10 * (i + 1), 5 * (i + 1));
    }
  }
  // Joins the index and resolution labels, for example "Изображение: 1/3 | Разрешение: 10 x 5".
  std::string Status() const {
    return Utf8(codepage::FromQString(viewer.lblIndex->text())) + " | " +
           Utf8(codepage::FromQString(viewer.lblResolution->text()));
  }
  TTempFolder folder;
  TScopedScriptedServices services;
  TPathList files;
  // Declared last, so the viewer is destroyed before the files and the folder.
  TfmImagePreview viewer;
};

TEST_F(ImagePreview, PagesByKeysAndWheelWithinTheList) {
  viewer.ShowImages(files, 0);
  EXPECT_EQ(Status(), "Изображение: 1/3 | Разрешение: 10 x 5");
  const struct {
    const char* step;
    std::function<void()> act;
    int index;
  } steps[] = {
      {"space", [&] { QTest::keyClick(&viewer, Qt::Key_Space); }, 1},
      {"right released", [&] { QTest::keyClick(&viewer, Qt::Key_Right); }, 2},
      {"past the end", [&] { QTest::keyClick(&viewer, Qt::Key_Space); }, 2},
      {"backspace", [&] { QTest::keyClick(&viewer, Qt::Key_Backspace); }, 1},
      {"up released", [&] { QTest::keyClick(&viewer, Qt::Key_Up); }, 0},
      {"before the first", [&] { QTest::keyClick(&viewer, Qt::Key_Left); }, 0},
      {"wheel down", [&] {
         QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
         QApplication::sendEvent(&viewer, &wheel);
       }, 1},
      {"down released", [&] { QTest::keyClick(&viewer, Qt::Key_Down); }, 2},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.act();
    EXPECT_EQ(viewer.Index(), s.index);
    // For index 2 the expected status is "Изображение: 3/3 | Разрешение: 30 x 15".
    EXPECT_EQ(Status(), "Изображение: " + std::to_string(s.index + 1) + "/3 | Разрешение: " +
                            std::to_string(10 * (s.index + 1)) + " x " + std::to_string(5 * (s.index + 1)));
  }
  EXPECT_TRUE(services->messages.empty());
}

TEST_F(ImagePreview, KeepsItsOwnListAndTheCurrentImageWhenAFileIsGone) {
  TPathList callers = files;
  viewer.ShowImages(callers, 1);
  // The viewer must have kept its own copy of the list, so it still holds three files.
  callers.clear();  // the caller's list changes (a record shown anew)
  ASSERT_EQ(viewer.Files().size(), 3u);
  fs::remove(files[2]);
  // The next file is gone, so the index stays at 1, one message names the file, and the 20x10
  // picture stays shown.
  viewer.Next();
  EXPECT_EQ(viewer.Index(), 1);
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(Utf8(services->messages[0].text), "Файл " + files[2].string() + " не существует");
  EXPECT_EQ(viewer.Bitmap().size(), QSize(20, 10));
}

TEST_F(ImagePreview, StartOutsideTheListShowsNothing) {
  // -1 and 3 both lie outside the three images; each run uses a fresh viewer so no earlier picture
  // lingers.
  for (int start : {-1, 3}) {
    TfmImagePreview fresh;
    fresh.ShowImages(files, start);
    EXPECT_EQ(fresh.Index(), 0);
    EXPECT_TRUE(fresh.Bitmap().isNull());
  }
}

TEST_F(ImagePreview, SavesTheShownPictureAsJpeg) {
  viewer.ShowImages(files, 2);
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  // The answer has no extension, and the file lands as saved.jpg.
  services->fileAnswers = {folder / "saved"};
  viewer.N1->trigger();
  // The viewer is still up and on top after the dialog.
  EXPECT_TRUE(viewer.isVisible());
  // The viewer's stays-on-top flag is still set after the save dialog closes.
  EXPECT_TRUE(viewer.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
  QImage saved;
  ASSERT_TRUE(saved.load(codepage::PathToQString(folder / "saved.jpg")));
  // The image shown at index 2 is 30x15.
  EXPECT_EQ(saved.size(), QSize(30, 15));
}

// ---- Link edit, about and support ------------------------------------------------------------------------------

TEST(LinkEdit, PrepareAndBrowseFillTheEdits) {
  TTempFolder folder;
  TScopedScriptedServices services;
  TScopedSettings settings(folder.path());
  const fs::path video = folder / "Film.avi";
  WriteBytes(video, "x");
  const struct {
    std::string urlText;
    std::string expectedText;
  } cases[] = {{"%FILENAME%", "Film.avi"}, {"%FULLFILENAME%", video.string()}, {std::string("Смотреть"_w), "Смотреть"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.urlText);
    settings->RecordWindow.FileUrlText = c.urlText;
    TfmUrlEdit window;
    // true opens the window for adding, as its title shows.
    window.Prepare(true, "old.avi", "old");
    EXPECT_EQ(Utf8(codepage::FromQString(window.windowTitle())), "Добавление ссылки");
    services->fileAnswers = {video};
    window.btnBrowseFile->click();
    EXPECT_EQ(window.FileName(), video.string());
    EXPECT_EQ(Utf8(window.LinkText()), c.expectedText);
    // Browsing alone does not accept; only Apply does.
    EXPECT_FALSE(window.Accepted());
    window.btnApply->click();
    EXPECT_TRUE(window.Accepted());
  }
  TfmUrlEdit edit;
  edit.Prepare(false, "a.avi", "a");
  EXPECT_EQ(Utf8(codepage::FromQString(edit.windowTitle())), "Редактирование ссылки");
  // No file answer is queued here, so the dialog is cancelled.
  edit.btnBrowseFile->click();  // cancelled: the edits stay
  EXPECT_EQ(edit.FileName(), "a.avi");
  edit.btnCancel->click();
  EXPECT_FALSE(edit.Accepted());
}

TEST(AboutWindow, LinksOpenTheMakersPages) {
  TScopedScriptedServices services;
  TfmAbout about;
  EXPECT_EQ(Utf8(codepage::FromQString(about.windowTitle())), "О программе");
  EXPECT_EQ(codepage::FromQString(about.lblName->text()), std::string(maker::kProductLine));
  const struct {
    QLabel* label;
    std::string_view address;
  } links[] = {{about.lblHomePage, maker::kSiteUrl},
               {about.lblForum, maker::kForumUrl},
               {about.lblMediaInfoHomepage, maker::kMediaInfoUrl}};
  for (const auto& link : links) {
    // The link text is ignored; each label opens its own fixed address.
    emit link.label->linkActivated("#");
    ASSERT_FALSE(services->openedUrls.empty());
    EXPECT_EQ(services->openedUrls.back(), link.address);
  }
  TfmDonate donate;
  emit donate.Label5->linkActivated("#");
  EXPECT_EQ(services->openedUrls.back(), maker::kSupportTopicUrl);
}

// ---- More of the record actions ------------------------------------------------------------------------------

TEST(RecordActionRules, RecordBeforeTheFirstMarkedOne) {
  TSDataBase db;
  AddDefaultFields(db, "x.kxb");
  for (int i = 0; i < 4; ++i) db.SetValue(db.AppendRecord(), "Name", "T" + std::to_string(i));
  TSDataBase* current = &db;
  TSDataSet view(current);
  view.Refresh();
  ASSERT_EQ(view.Count(), 4);
  const struct {
    std::vector<int> keys;
    int expected;
  } cases[] = {{{view.KeyAt(0), view.KeyAt(2)}, -1},
               {{view.KeyAt(2), view.KeyAt(0)}, view.KeyAt(1)},
               {{view.KeyAt(3)}, view.KeyAt(2)},
               {{99}, -1},
               {{}, -1}};
  for (const auto& c : cases) EXPECT_EQ(RecordBeforeFirst(view, c.keys), c.expected);
}

TEST_F(RecordActions, DuplicateReusesOnlyASlotFreedBeforeTheLoadAndSparesListedFiles) {
  // Unlike Start, the catalogue is changed on disk before the window loads it.
  MakeCatalogue(3);
  {
    // Slot 2 was deleted in an earlier session; its folder still holds an old picture and a file that a
    // pending list of this session names.
    TSDataBase db;
    std::string error;
    ASSERT_TRUE(db.LoadFromFile(films, &error)) << error;
    db.DeleteRecord(2);
    ASSERT_TRUE(db.SaveToFile(films, &error)) << error;
  }
  window = std::make_unique<TfmMain>(TfmMain::TStartup{{"-db:films/Small.kxb"}, [](TCatalogueShell& shell) {
    return std::make_unique<TLifeCycleCommands>(shell, std::make_unique<TQuietDialogs>(), *Settings);
  }});
  ASSERT_TRUE(WaitFor([&] { return !window->Commands()->IsBusy(); }));
  Settings->Backup.IsRemindAboutBackupOnExit = false;
  // The slot deleted before the load is still deleted once the window has opened the catalogue.
  ASSERT_TRUE(MainDataBase()->IsDeleted(2));
  WriteJpeg(RecordFile(2, "000.jpg"), 10, 10);
  WriteJpeg(RecordFile(2, "005.jpg"), 10, 10);
  // 005.jpg is named by this session's pending deletions; 000.jpg is not.
  PendingImageDeletions().push_back(RecordFile(2, "005.jpg"));

  Mark({0});
  window->Action("actRecDublicate")->trigger();
  // A slot freed before the load is reused, unlike one freed in this session.
  ASSERT_FALSE(MainDataBase()->IsDeleted(2));
  EXPECT_EQ(Text(2, "Name"), "Film 0");
  TPathList images;
  GetRecordImages(images, 2);
  // Record 0 has no pictures, so the reused slot must not show the old 000.jpg as one of the
  // copy's.
  EXPECT_FALSE(Contains(images, RecordFile(2, "000.jpg")));  // the old picture is gone
  EXPECT_TRUE(fs::exists(RecordFile(2, "005.jpg")));         // the listed file is left to its list
}

TEST_F(RecordActions, RandomRecordBecomesTheOnlyMarkAndCurrent) {
  Start(5);
  Mark({0, 1, 2});
  // Ten rounds: each leaves exactly one mark, on the current record, stored as the active record
  // key.
  for (int round = 0; round < 10; ++round) {
    window->Action("actRecRandom")->trigger();
    const std::vector<int> marked = window->Grids().SelectedKeys().Keys();
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked[0], MainDataSet()->KeyAt(window->Grids().CurrentRow()));
    EXPECT_EQ(Settings->Main.ActiveRecordKey, marked[0]);
  }
}

TEST_F(RecordActions, TotalTimeCountsTheCatalogue) {
  Start(3);
  // Three records of 720 minutes each make 2160 minutes, 1.50 days; with no filter the view and
  // the whole catalogue give the same total.
  for (int key = 0; key < 3; ++key) MainDataBase()->SetValue(key, "Time", 720);
  window->Action("actGetTotalTime")->trigger();
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].text, TotalTimeMessage(false, 2160, 2160));
  EXPECT_NE(Utf8(services->messages[0].text).find("1.50"), std::string::npos);
}

TEST_F(RecordActions, ADropOnTheWindowReachesTheCurrentRecord) {
  Start(2);
  Mark({0});
  const fs::path picture = folder / "in" / "frame.jpg";
  WriteJpeg(picture, 12, 12);
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(codepage::PathToQString(picture))});
  // The drag must be accepted on entry for the drop that follows to be taken.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &drop);
  ASSERT_TRUE(WaitFor([&] { return !window->Dropping(); }));
  ASSERT_EQ(window->CurrentRecordImages.size(), 1u);
  // The dropped picture reaches record 0, the current record.
  EXPECT_EQ(MainDataBase()->GetValue(0, "ImageCount").AsString(), "1");
  EXPECT_TRUE(DataBaseModified());
}

TEST_F(RecordActions, CopyWithTheCardFocusedTakesTheCardsSelection) {
  Start(2);
  Mark({1});
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  // The card is built only once its panel is on screen, so the record is selected again after the
  // window is shown.
  window->SelectRecordByKey(1);  // the card is built once its panel is on screen
  window->htmlv->setFocus();
  ASSERT_TRUE(WaitFor([&] { return window->htmlv->hasFocus(); }));
  window->htmlv->selectAll();
  const std::string selected = window->htmlv->SelectedText();
  ASSERT_NE(selected.find("Film 1"), std::string::npos);
  window->Action("actRecCopyNameOrigYear")->trigger();
  // With the card focused, the copy takes the card's selected text, not the record's title.
  EXPECT_EQ(codepage::FromQString(QApplication::clipboard()->text()), selected);
  EXPECT_NE(codepage::FromQString(QApplication::clipboard()->text()), GetRecordTitle(*MainDataBase(), 1));
}

TEST_F(ImagePreview, ClosesByEscClickAndMenu) {
  const struct {
    const char* way;
    // Esc, a click on the image and the N2 menu item are the three ways; each gets a freshly shown
    // viewer.
    std::function<void(TfmImagePreview&)> close;
  } ways[] = {{"esc", [](TfmImagePreview& v) { QTest::keyClick(&v, Qt::Key_Escape); }},
              {"click", [](TfmImagePreview& v) { QTest::mouseClick(v.Image, Qt::LeftButton); }},
              {"menu", [](TfmImagePreview& v) { v.N2->trigger(); }}};
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    TfmImagePreview shown;
    shown.ShowImages(files, 0);
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    w.close(shown);
    EXPECT_FALSE(shown.isVisible());
  }
}
