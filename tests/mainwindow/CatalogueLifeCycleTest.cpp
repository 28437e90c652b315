/*
 * Tests TCatalogueLifeCycle, which opens, creates, saves, locks and closes the open catalogue. It
 * is driven through fakes of the main window, the views, the dialogs and the image queue, while
 * scripted services answer its questions and file choices and record every message it shows. Each
 * LifeCycle test gets a fresh program folder inside a temporary folder, with its own settings and
 * open-catalogue scope, and builds its catalogue files on disk with MakeCatalogue and its
 * variants. Operations take a TDone callback and may finish later, after background jobs. Run
 * turns the event loop until done is called; the tests then check both the global open-catalogue
 * state (MainDataBase, DataBaseModified, the pending lists) and the files on disk. Plain tests
 * cover the "-db:" argument parser and the expired-debts text, and the last test drives the
 * program's real login, read-only and loading windows.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <optional>

#include "EventLoop.h"
#include "CatalogueFileU.h"
#include "CatalogueLifeCycleU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "DefaultSchemaU.h"
#include "ErrorsU.h"
#include "FullDisk.h"
#include "JobU.h"
#include "LifeCycleDialogsU.h"
#include "LoginRulesU.h"
#include "MainWindowU.h"
#include "OtherCopy.h"
#include "PasswordHashU.h"
#include "PendingJournalU.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "SmallWindowRulesU.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "dmMainU.h"
#include "fmLoadingU.h"
#include "fmLoginU.h"
#include "fmReadOnlyPasswordU.h"

namespace fs = std::filesystem;
using TDone = TCatalogueLifeCycle::TDone;
using codepage::PathText;

namespace {

// Copies a string view into an owned std::string, so that literals can be compared with, and
// appended to, the std::string texts the life cycle records.
std::string W(std::string_view text) { return std::string(text); }

// Instead of drawing anything, records each refresh the life cycle asks of the main window, by
// name and in call order; tests read calls.back() to learn which refresh came last.
class TFakeWindow final : public TMainWindow {
 public:
  std::vector<std::string> calls;
  void UpdateCaption() override { calls.push_back("UpdateCaption"); }
  void UpdateControls() override { calls.push_back("UpdateControls"); }
  void UpdateStatusBar() override { calls.push_back("UpdateStatusBar"); }
  void RefreshGrid() override { calls.push_back("RefreshGrid"); }
  void RebuildCategoryTree() override { calls.push_back("RebuildCategoryTree"); }
  void RebuildFilterTree() override { calls.push_back("RebuildFilterTree"); }
  void SelectRow(int) override { calls.push_back("SelectRow"); }
  void SelectRecordByKey(int) override { calls.push_back("SelectRecordByKey"); }
};

// Records the view steps by name, in the same way. CatalogueClosed entries are counted to prove
// that a catalogue was or was not emptied, and the last entry shows which step ended a save.
class TFakeViews final : public TLifeCycleViews {
 public:
  std::vector<std::string> calls;
  void CatalogueClosed() override { calls.push_back("CatalogueClosed"); }
  void PrepareTable(bool) override { calls.push_back("PrepareTable"); }
  void StoreCategoryExpansion() override { calls.push_back("StoreCategoryExpansion"); }
  void StoreFilterExpansion() override { calls.push_back("StoreFilterExpansion"); }
};

// The login dialog as the user drives it: each typed pair is checked by the dialog's own rules; the user
// gives up (cancels) when the pairs run out.
class TFakeDialogs final : public TLifeCycleDialogs {
 public:
  // The login and password pairs the user types, used front first; an empty queue means the dialog
  // is cancelled at once.
  std::deque<std::pair<std::string, std::string>> typedLogins;
  // One entry for each refused pair, holding the non-empty status the check gave, in order.
  std::vector<std::string> loginStatus;
  // Counts how often the dialog is shown, not how many pairs were typed: several retries within
  // one showing add only one.
  int loginShown = 0;
  std::deque<std::optional<std::string>> readOnlyAnswers;  // nullopt: cancelled
  // Counts showings of the login editor, which must stay at zero while the read-only lock is on.
  int loginEditShown = 0;
  int backupShown = 0;
  // When set, runs inside each showing of the backup window, so a test can change the files at
  // that very moment (the upgrade whose save fails blocks its file here).
  std::function<void()> onBackup;
  // One for each job the life cycle hands over to be watched, so a test can tell how many
  // background jobs an operation ran.
  int jobsWatched = 0;
  std::vector<std::string> texts;  // what the loading window showed, in order
  // The message code of each progress report, kept apart from texts so that tests can check which
  // kind of job reported.
  std::vector<int> progressMessages;

  bool AskDatabaseLogin(const fs::path&, const std::string& login, const std::string& storedPassword) override {
    ++loginShown;
    TLoginCheck check;
    check.Prepare(login, storedPassword);
    while (!typedLogins.empty()) {
      // The structured binding copies the pair, so the two strings stay valid after pop_front on
      // the next line.
      const auto [typedLogin, typedPassword] = typedLogins.front();
      typedLogins.pop_front();
      const std::string status = check.Apply(typedLogin, typedPassword);
      // An empty status ends the dialog; the answer returned is the check's Accepted flag rather
      // than plain true.
      if (status.empty()) return check.Accepted;
      loginStatus.push_back(status);
    }
    // The typed pairs ran out without acceptance: the user gave up, and the life cycle sees a
    // cancel.
    return false;
  }
  // An empty queue or a nullopt at its front is a cancel. A nullopt is consumed so that the next
  // call reads the next answer, while an empty queue simply stays empty; a string answer is handed
  // back through password and consumed.
  bool AskReadOnlyPassword(bool, std::string& password) override {
    if (readOnlyAnswers.empty() || !readOnlyAnswers.front()) {
      if (!readOnlyAnswers.empty()) readOnlyAnswers.pop_front();
      return false;
    }
    password = *readOnlyAnswers.front();
    readOnlyAnswers.pop_front();
    return true;
  }
  void ShowLoginEdit() override { ++loginEditShown; }
  void ShowBackupWindow() override {
    ++backupShown;
    if (onBackup) onBackup();
  }
  // Counts the job and connects to its progress signal. Each report records its message code, plus
  // its loading-window text whenever LoadingProgressText gives a non-empty one. The connection has
  // no context object, so it is tied to the job alone.
  void WatchJob(TJob& job) override {
    ++jobsWatched;
    QObject::connect(&job, &TJob::ProgressChanged, [this](const TJobProgress& progress) {
      progressMessages.push_back(progress.message);
      if (std::string text = LoadingProgressText(progress); !text.empty()) texts.push_back(text);
    });
  }
  void EndWatch() override {}
  // Texts set directly go into the same list as progress texts, so texts keeps the order in which
  // the loading window would have shown them.
  void SetLoadingText(const std::string& text) override { texts.push_back(text); }

  // Showed is true when the text appears anywhere in texts; Reported is true when any progress
  // report carried that message code.
  bool Showed(std::string_view text) const { return std::find(texts.begin(), texts.end(), text) != texts.end(); }
  bool Reported(int message) const {
    return std::find(progressMessages.begin(), progressMessages.end(), message) != progressMessages.end();
  }
};

// The test sets the queue's content through items. Clear empties it and counts the call, so tests
// can prove that the life cycle cleared the queue, and how often.
class TFakeImageQueue final : public TImageQueue {
 public:
  int items = 0;
  int cleared = 0;
  bool IsEmpty() const override { return items == 0; }
  void Clear() override {
    items = 0;
    ++cleared;
  }
};

// Creates the folder and installs it as the program folder for the scope's lifetime; destruction
// installs an empty path, so the next test starts with none.
class TProgramFolderScope {
 public:
  explicit TProgramFolderScope(const fs::path& folder) {
    fs::create_directories(folder);
    SetProgramFolder(folder);
  }
  ~TProgramFolderScope() { SetProgramFolder(fs::path()); }
};

// The defaults are three records, no login, the current version and the full default schema.
// OpenModified relies on the three: it appends a fourth in memory, so a file holding 4 records was
// saved and one holding 3 was not.
struct TCatalogueSpec {
  int records = 3;
  std::string login, password;
  std::string version = std::string(kCurrentCatalogueVersion);
  std::vector<std::string> droppedFields;
};

// Each builder starts from the defaults and changes one thing: Records the count, Locked the login
// and password, OfVersion the version text.
TCatalogueSpec Records(int records) {
  TCatalogueSpec spec;
  spec.records = records;
  return spec;
}
TCatalogueSpec Locked(std::string login, std::string password) {
  TCatalogueSpec spec;
  spec.login = std::move(login);
  spec.password = std::move(password);
  return spec;
}
TCatalogueSpec OfVersion(std::string version) {
  TCatalogueSpec spec;
  spec.version = std::move(version);
  return spec;
}
// A catalogue of an older schema: no "Premiere" field yet.
TCatalogueSpec Outdated(int records) {
  // Keeps three of its parts: the given version, the record count, and the Premiere field removed
  // from the default fields, which the upgrade must add back.
  TCatalogueSpec spec = OfVersion("2.5.700");
  spec.records = records;
  spec.droppedFields = {"Premiere"};
  return spec;
}

// Builds a catalogue file from nothing: default fields, the catalogue signature, the dropped
// fields removed, the version, records named "Film 0", "Film 1" and so on, and the login when one
// is given. Because ASSERT_TRUE in a void helper returns from the helper alone, the calling test
// goes on after a failed save.
void MakeCatalogue(const fs::path& file, const TCatalogueSpec& spec = TCatalogueSpec()) {
  fs::create_directories(file.parent_path());
  TSDataBase db;
  AddDefaultFields(db, file);
  db.Signature = kCatalogueSignature;
  for (const std::string& field : spec.droppedFields) db.DeleteField(field);
  db.SetVersion(spec.version);
  for (int i = 0; i < spec.records; ++i) db.SetValue(db.AppendRecord(), "Name", "Film " + std::to_string(i));
  if (!spec.login.empty()) {
    db.Login = spec.login;
    // Only the result of HashPassword is stored, never the password text, so the login check has
    // to verify typed passwords against the hash.
    db.Password = passwordhash::HashPassword(spec.password, 1000);
  }
  std::string error;
  ASSERT_TRUE(db.SaveToFile(file, &error)) << error;
}

// A catalogue whose header passes the compatibility check but whose records are cut off.
void MakeTruncatedCatalogue(const fs::path& file) {
  MakeCatalogue(file, Records(20));
  // The bytes are read whole and written back without the last 200 at the same path, so only the
  // content is damaged.
  const std::string bytes = ReadBytes(file);
  WriteBytes(file, bytes.substr(0, bytes.size() - 200));
}

// Turns a catalogue file into a folder of the same name, so that the next save cannot replace it.
void BlockFile(const fs::path& file) {
  // With a folder standing where the file was, any write of the catalogue to that path fails;
  // removing that folder with remove_all undoes it, as the failed-save test does.
  fs::remove(file);
  WriteBytes(file / "keep.txt", "x");
}

// Gives each test its own temporary program folder, settings, open-catalogue scope and scripted
// services, with all the fakes wired into one TCatalogueLifeCycle.
class LifeCycle : public ::testing::Test {
 protected:
  TTempFolder temp;
  // Members are initialised in declaration order, so temp exists before program is derived from
  // it, and programScope creates that folder before settings use it.
  fs::path program = temp / "program";
  TProgramFolderScope programScope{program};
  TScopedSettings settings{program};
  TScopedOpenCatalogue openScope;
  // The scripted services keep every message shown, with its text and caption. They answer
  // questions from messageAnswers and file choices from fileAnswers, which the tests fill before
  // each step.
  TScopedScriptedServices services;
  TFakeWindow window;
  TFakeViews views;
  TFakeDialogs dialogs;
  TFakeImageQueue queue;
  // Declared last because it holds references to the window, views, dialogs and settings; being
  // last, it is also the first member destroyed.
  TCatalogueLifeCycle life{window, views, dialogs, *settings};

  // Runs an operation to its end, the event loop turning meanwhile; nullopt when it never finished.
  std::optional<bool> Run(const std::function<void(TDone)>& operation) { return RunToEnd(operation); }

  // An operation that never called done counts as a failed open, because value_or(false) turns
  // nullopt into false.
  bool Open(const fs::path& file) { return Run([&](TDone done) { life.LoadDatabase(file, done); }).value_or(false); }

  // An open catalogue with an unsaved record and an image added since the last save.
  fs::path OpenModified(const fs::path& file) {
    // The default spec gives three records on disk. After the open, a fourth record exists only in
    // memory, and the modified flag is set so that every save question and save has work to do.
    MakeCatalogue(file);
    EXPECT_TRUE(Open(file));
    MainDataBase()->SetValue(MainDataBase()->AppendRecord(), "Name", std::string("New"));
    DataBaseModified() = true;
    // The image sits in record 0's folder and is listed as new: a saved change must keep it, and a
    // dropped change must delete it.
    const fs::path image = GetRecordFolder(0) / "005.jpg";
    WriteBytes(image, "jpeg");
    PendingNewImages().push_back(image);
    return image;
  }

  // A separate TSDataBase reads the file, so the count reflects the disk and not the catalogue in
  // memory. EXPECT rather than ASSERT lets the test go on with whatever count a failed load left.
  int RecordsInFile(const fs::path& file) {
    TSDataBase db;
    std::string error;
    EXPECT_TRUE(db.LoadFromFile(file, &error)) << error;
    return db.RecordCount();
  }

  // True when any recorded message's text contains part; CaptionShown, below, instead needs a
  // caption equal to the whole string.
  bool MessageShown(std::string_view part) {
    for (const auto& message : services->messages)
      if (message.text.find(part) != std::string::npos) return true;
    return false;
  }
  bool CaptionShown(std::string_view caption) {
    for (const auto& message : services->messages)
      if (message.caption == caption) return true;
    return false;
  }
};

}  // namespace

// ---- "-db:" ------------------------------------------------------------------------------------------------

TEST(DatabaseArgument, FirstDbParameterOnlyQuotesStrippedRelativeToProgramFolder) {
  // Only paths are compared, so the program folder need not exist.
  const fs::path program = "/opt/kadrolix";
  struct TCase {
    std::vector<std::string> parameters;
    std::optional<fs::path> expected;
  };
  // Worked cases: "-DB:first.kxb" does not match because letter case counts, so "-db:second.kxb"
  // gives program/second.kxb. A relative path with backslashes becomes program/Films/sub/base.kxb.
  // Absolute paths stay as given, quoted or not. The first match wins even when it is empty, so
  // "-db:\"\"" gives an empty path and hides a later one. No match at all gives nullopt.
  const TCase cases[] = {
      {{}, std::nullopt},
      {{"-x", "/tmp/a.kxb"}, std::nullopt},
      {{"-DB:base.kxb"}, std::nullopt},  // letter case counts
      {{"x-db:base.kxb"}, std::nullopt},
      {{"-x", "-db:base.kxb"}, program / "base.kxb"},
      {{"-db:\"My Films/base one.kxb\""}, program / "My Films/base one.kxb"},
      {{"-db:Films\\sub\\base.kxb"}, program / "Films/sub/base.kxb"},
      {{"-db:/srv/films/base.kxb"}, fs::path("/srv/films/base.kxb")},
      {{"-db:\"/srv/films/base.kxb\""}, fs::path("/srv/films/base.kxb")},
      {{"-db:C:\\Films\\base.kxb"}, fs::path("C:\\Films\\base.kxb")},
      {{"-db:first.kxb", "-db:second.kxb"}, program / "first.kxb"},
      {{"-DB:first.kxb", "-db:second.kxb"}, program / "second.kxb"},
      {{"-db:"}, fs::path()},
      {{"-db:\"\"", "-db:later.kxb"}, fs::path()},
  };
  for (const TCase& c : cases) {
    std::string shown;
    // Joins the parameters with spaces, so a failing case shows which input it was.
    for (const std::string& p : c.parameters) shown += p + " ";
    EXPECT_EQ(DatabasePathFromArguments(c.parameters, program), c.expected) << shown;
  }
}

// ---- Start-up ------------------------------------------------------------------------------------------------

TEST_F(LifeCycle, StartupOpensTheCatalogueOfTheFirstDbParameterWithoutConsultingTheDefault) {
  // The named catalogue has four records and the default one has one, so a count of 4 proves the
  // named file was opened. Both the later "-db:" and the switched-on default are passed over.
  const fs::path named = program / "My Films" / "base one.kxb";
  MakeCatalogue(named, Records(4));
  MakeCatalogue(program / "default.kxb", Records(1));
  settings->IsLoadDefaultDB = true;
  settings->DefaultDBPath = "default.kxb";

  EXPECT_EQ(Run([&](TDone done) {
              life.OpenStartupDatabase({"-x", "-db:\"My Films/base one.kxb\"", "-db:default.kxb"}, done);
            }),
            true);
  EXPECT_EQ(MainDataBase()->FileName, named);
  EXPECT_EQ(MainDataBase()->RecordCount(), 4);
  EXPECT_FALSE(DataBaseModified());
  // Only the opened catalogue enters the recent list, stored as its path text, and start-up shows
  // no message at all.
  EXPECT_EQ(settings->Main.LastLoadedDbs, std::vector<std::string>{PathText(named)});
  EXPECT_TRUE(services->messages.empty());
  EXPECT_TRUE(dialogs.Showed(W("Подготовка таблицы"_w)));
}

// In both rounds a catalogue exists with the full default schema; only the switch decides whether
// it carries the default file's name.
TEST_F(LifeCycle, StartupDefaultCatalogueOnlyWhenSwitchedOn) {
  MakeCatalogue(program / "default.kxb", Records(2));
  settings->DefaultDBPath = "default.kxb";
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    settings->IsLoadDefaultDB = on;
    EXPECT_EQ(Run([&](TDone done) { life.OpenStartupDatabase({}, done); }), on);
    EXPECT_EQ(MainDataBase()->FileName.empty(), !on);
    EXPECT_EQ(MainDataBase()->FieldCount(), static_cast<int>(DefaultSchema.size()));
  }
  EXPECT_TRUE(services->messages.empty());
}

// A damaged default catalogue is reported, and the program goes on with the unnamed empty catalogue.
TEST_F(LifeCycle, BadDefaultCatalogueIsShownAndStartupGoesOnWithTheEmptyCatalogue) {
  // The bytes are kept before start-up, to prove afterwards that nothing wrote to the damaged
  // file, not even the refused save.
  const fs::path bad = program / "default.kxb";
  MakeTruncatedCatalogue(bad);
  const std::string before = ReadBytes(bad);
  settings->IsLoadDefaultDB = true;
  settings->DefaultDBPath = "default.kxb";

  EXPECT_EQ(Run([&](TDone done) { life.OpenStartupDatabase({}, done); }), false);
  // Exactly one message is shown, holding both the reading error and the note that work goes on
  // with the empty catalogue.
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_NE(services->messages[0].text.find(W("Ошибка во время чтения базы"_w)), std::string::npos);
  EXPECT_NE(services->messages[0].text.find(W("пустой базой"_w)), std::string::npos);
  ASSERT_TRUE(MainDataBase());
  EXPECT_TRUE(MainDataBase()->FileName.empty());
  EXPECT_EQ(MainDataBase()->FieldCount(), static_cast<int>(DefaultSchema.size()));
  EXPECT_TRUE(settings->Main.LastLoadedDbs.empty());
  // The unnamed catalogue may not be edited, and its save answers false instead of writing
  // anywhere.
  EXPECT_FALSE(life.EditingAllowed());
  EXPECT_EQ(Run([&](TDone done) { life.actSaveDBExecute(done); }), false);
  EXPECT_EQ(ReadBytes(bad), before);
}

// ---- Login ---------------------------------------------------------------------------------------------------

TEST_F(LifeCycle, ProtectedCatalogueOpensOnlyWithTheRightLoginVerifiedByTheStoredHash) {
  const fs::path file = program / "locked.kxb";
  // The lambda called at once combines Locked with a record count of two, because each builder
  // starts from the defaults.
  MakeCatalogue(file, [] { TCatalogueSpec spec = Locked("Admin", "secret"); spec.records = 2; return spec; }());
  struct TCase {
    std::vector<std::pair<std::string, std::string>> typed;
    bool opens;
    std::vector<std::string> statuses;
  };
  // In the third case the wrong password is refused with one status, and the right pair, typed
  // within the same showing, opens the file. A login in the wrong letter case is refused too, and
  // an empty list is a cancel.
  const TCase cases[] = {
      {{{"Admin", "secret"}}, true, {}},
      {{{"admin", "secret"}}, false, {W("Не верно введен логин"_w)}},
      {{{"Admin", "Secret"}, {"Admin", "secret"}}, true, {W("Не верно введен пароль"_w)}},
      {{}, false, {}},  // cancelled
  };
  // Each case opens the catalogue anew by the start-up road. The dialog must be shown exactly once
  // per open, whatever the number of pairs.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.typed.size());
    dialogs.typedLogins.assign(c.typed.begin(), c.typed.end());
    dialogs.loginStatus.clear();
    const int shownBefore = dialogs.loginShown;
    EXPECT_EQ(Run([&](TDone done) { life.OpenStartupDatabase({"-db:locked.kxb"}, done); }), c.opens);
    EXPECT_EQ(dialogs.loginShown, shownBefore + 1);
    EXPECT_EQ(dialogs.loginStatus, c.statuses);
    // A refused or cancelled login leaves the catalogue without a file name, even after an earlier
    // case had opened this file.
    EXPECT_EQ(MainDataBase()->FileName.empty(), !c.opens);
  }
  EXPECT_TRUE(services->messages.empty());

  const fs::path open = program / "open.kxb";
  MakeCatalogue(open);
  const int shown = dialogs.loginShown;
  // A catalogue without a login passes the check without the dialog being shown.
  EXPECT_TRUE(life.CheckDatabaseLogin(open));
  EXPECT_EQ(dialogs.loginShown, shown);
}

// ---- The save question --------------------------------------------------------------------------------------

// The import asks its own question before it replaces the catalogue; the answers work as at closing.
TEST_F(LifeCycle, SaveQuestionOfCloseOpenRecentNewAndImport) {
  // The five roads that close or replace the current catalogue. Here New has no "Cancel" case and
  // Import no "No" case.
  enum class TRoad { Close, Open, Recent, New, Import };
  struct TCase {
    TRoad road;
    int answer;
    bool goesOn;
    bool saved;
  };
  const TCase cases[] = {
      {TRoad::Close, IDYES, true, true},   {TRoad::Close, IDNO, true, false},   {TRoad::Close, IDCANCEL, false, false},
      {TRoad::Open, IDYES, true, true},    {TRoad::Open, IDNO, true, false},    {TRoad::Open, IDCANCEL, false, false},
      {TRoad::Recent, IDYES, true, true},  {TRoad::Recent, IDNO, true, false},  {TRoad::Recent, IDCANCEL, false, false},
      {TRoad::New, IDYES, true, true},     {TRoad::New, IDNO, true, false},
      {TRoad::Import, IDYES, true, true},  {TRoad::Import, IDCANCEL, false, false},
  };
  const std::string importQuestion = W("Текущая база будет закрыта. Желаете сохранить ее?"_w);
  int round = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "road " << static_cast<int>(c.road) << " answer " << c.answer);
    // Each round has a folder of its own, so files of earlier rounds cannot disturb it.
    // current.kxb is opened modified, with 3 records on disk and 4 in memory.
    const fs::path dir = temp / ("round" + std::to_string(++round));
    const fs::path current = dir / "current.kxb", other = dir / "other" / "other.kxb", fresh = dir / "new.kxb";
    MakeCatalogue(other, Records(7));
    const fs::path addedImage = OpenModified(current);
    services->messages.clear();
    // One answer is queued, and it goes to the save question.
    services->messageAnswers = {c.answer};

    std::optional<bool> result;
    fs::path expected;
    switch (c.road) {
      case TRoad::Close:
        result = Run([&](TDone done) { life.QuerySaveChanges(done); });
        expected = current;
        break;
      case TRoad::Open:
        services->fileAnswers = {other};
        result = Run([&](TDone done) { life.actLoadDBExecute(done); });
        expected = other;
        break;
      case TRoad::Recent:
        settings->Main.LastLoadedDbs = {PathText(other)};
        result = Run([&](TDone done) { life.RecentDatabaseClick(0, done); });
        expected = other;
        break;
      case TRoad::New:
        services->fileAnswers = {fresh};
        result = Run([&](TDone done) { life.actNewDBExecute(done); });
        expected = fresh;
        break;
      case TRoad::Import:
        result = Run([&](TDone done) { life.QuerySaveChanges(done, importQuestion); });
        expected = current;
        break;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.goesOn);
    // The first message is always the save question under the save caption; only the import road
    // shows its own question text.
    ASSERT_FALSE(services->messages.empty());
    EXPECT_EQ(services->messages[0].caption, W("Сохранение базы"_w));
    EXPECT_EQ(services->messages[0].text == importQuestion, c.road == TRoad::Import);
    // A count of 4 means "Yes" wrote the record held in memory; 3 means the file stayed as it was
    // made.
    EXPECT_EQ(RecordsInFile(current), c.saved ? 4 : 3);
    // When the road goes on, the chosen catalogue is open and unmodified. After "Cancel",
    // everything stays as it was, the added image included.
    if (c.goesOn) {
      EXPECT_EQ(MainDataBase()->FileName, expected);
      EXPECT_FALSE(DataBaseModified());
      // Saved: the image belongs to the catalogue; dropped: it is rolled back.
      EXPECT_EQ(fs::exists(addedImage), c.saved);
    } else {
      EXPECT_EQ(MainDataBase()->FileName, current);
      EXPECT_TRUE(DataBaseModified());
      EXPECT_TRUE(fs::exists(addedImage));
    }
  }
}

// The import's question tells its caller whether "Yes" wrote the changes; "No", "Cancel" and nothing to
// save do not.
TEST_F(LifeCycle, SaveQuestionSaysWhetherTheChangesWereWritten) {
  const std::string question = W("Текущая база будет закрыта. Желаете сохранить ее?"_w);
  const struct {
    int answer;  // 0: nothing modified, no question
    bool goesOn, saved;
  } cases[] = {{IDYES, true, true}, {IDNO, true, false}, {IDCANCEL, false, false}, {0, true, false}};
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const fs::path current = temp / ("told" + std::to_string(++round)) / "current.kxb";
    OpenModified(current);
    // To get a catalogue with nothing to save, the changes are saved first, and the modified flag
    // must then be clear.
    if (c.answer == 0) {
      Run([&](TDone done) { life.SaveDatabase(done); });
      ASSERT_FALSE(DataBaseModified());
    }
    services->messages.clear();
    services->messageAnswers = {c.answer};
    int saved = 0;
    // The third argument is called only when "Yes" wrote the changes, so saved reaches 1 in the
    // first case alone.
    const std::optional<bool> result = Run([&](TDone done) { life.QuerySaveChanges(done, question, [&] { ++saved; }); });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.goesOn);
    EXPECT_EQ(saved, c.saved ? 1 : 0);
    // No message at all means the question was skipped because nothing was modified.
    EXPECT_EQ(services->messages.empty(), c.answer == 0);
  }
}

// "No" drops nothing until another catalogue really takes the place.
TEST_F(LifeCycle, DeclinedSaveKeepsTheChangesWhileTheReplacementIsNotCertain) {
  const fs::path current = temp / "current.kxb";
  const fs::path image = OpenModified(current);
  // The baseline of CatalogueClosed calls; any replacement that went through would add one.
  const auto closes = std::count(views.calls.begin(), views.calls.end(), "CatalogueClosed");
  const fs::path incompatible = temp / "notes.kxb";
  // Plain text instead of catalogue bytes, so the compatibility check must refuse it.
  WriteBytes(incompatible, "just some text, not a catalogue at all, long enough for a header peek");
  const fs::path locked = temp / "locked" / "locked.kxb";
  MakeCatalogue(locked, Locked("Admin", "secret"));
  const fs::path damaged = temp / "damaged" / "damaged.kxb";
  MakeTruncatedCatalogue(damaged);

  struct TCase {
    std::string name;
    std::function<void(TDone)> run;
  };
  // The two "cancelled" cases queue no file choice. The others pick a file that cannot take the
  // place: an incompatible one, a locked one with a wrong password, or a damaged one.
  const TCase cases[] = {
      {"open cancelled", [&](TDone done) { life.actLoadDBExecute(done); }},
      {"open incompatible",
       [&](TDone done) {
         services->fileAnswers = {incompatible};
         life.actLoadDBExecute(done);
       }},
      {"open refused login",
       [&](TDone done) {
         services->fileAnswers = {locked};
         dialogs.typedLogins = {{"Admin", "wrong"}};
         life.actLoadDBExecute(done);
       }},
      {"recent refused login",
       [&](TDone done) {
         settings->Main.LastLoadedDbs = {PathText(locked)};
         life.RecentDatabaseClick(0, done);
       }},
      {"new cancelled", [&](TDone done) { life.actNewDBExecute(done); }},
      {"open damaged",
       [&](TDone done) {
         services->fileAnswers = {damaged};
         life.actLoadDBExecute(done);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    services->messages.clear();
    // Every case answers "No" to the save question, which may come before the replacement is known
    // to work.
    services->messageAnswers = {IDNO};
    EXPECT_EQ(Run(c.run), false);
    // After each refusal the current catalogue is exactly as before: the same file, still
    // modified, four records, the added image on disk and still listed, and the views never
    // emptied.
    EXPECT_EQ(MainDataBase()->FileName, current);
    EXPECT_TRUE(DataBaseModified());
    EXPECT_EQ(MainDataBase()->RecordCount(), 4);
    EXPECT_TRUE(fs::exists(image));
    EXPECT_EQ(PendingNewImages().size(), 1u);
    EXPECT_EQ(std::count(views.calls.begin(), views.calls.end(), "CatalogueClosed"), closes);
  }
}

TEST_F(LifeCycle, IncompatibleFileIsRefusedWithItsMessage) {
  const fs::path current = temp / "current.kxb";
  MakeCatalogue(current);
  ASSERT_TRUE(Open(current));
  const fs::path newer = temp / "newer.kxb";
  // A file with version "2.6.0" is refused with the incompatibility message, while the open
  // catalogue stays; the version of Outdated, by contrast, gets upgraded.
  MakeCatalogue(newer, OfVersion("2.6.0"));
  services->fileAnswers = {newer};
  EXPECT_EQ(Run([&](TDone done) { life.actLoadDBExecute(done); }), false);
  EXPECT_TRUE(MessageShown(W("Не удалось загрузить базу, т.к. она не соответствует приложению."_w)));
  EXPECT_EQ(MainDataBase()->FileName, current);
}

TEST_F(LifeCycle, NewCatalogueAsksAboutCategoryAndFilterEditsToo) {
  // Two rounds, each in its own folder. In each, only the category tree or only the filter store
  // is modified, the catalogue itself not, and the question must still come.
  for (const bool categories : {true, false}) {
    SCOPED_TRACE(categories);
    const fs::path current = temp / (categories ? "a" : "b") / "current.kxb";
    MakeCatalogue(current);
    ASSERT_TRUE(Open(current));
    if (categories) {
      CatTree()->AddCategory("Drama", &CatTree()->Root(), false, nullptr, 0);
      CatTree()->SetModified(true);
    } else {
      FilterStore()->Add(1, "Old", {"Year=>1990"}, 0, 0, false);
      FilterStore()->SetModified(true);
    }
    services->messages.clear();
    services->messageAnswers = {IDYES};
    services->fileAnswers = {current.parent_path() / "next" / "next.kxb"};
    EXPECT_EQ(Run([&](TDone done) { life.actNewDBExecute(done); }), true);
    ASSERT_FALSE(services->messages.empty());
    EXPECT_EQ(services->messages[0].text, W("Желаете сохранить изменения в базе, перед созданием новой?"_w));
    // "Yes" saved the modified store into the Data folder beside the catalogue, so the file there
    // holds the added name.
    const std::string saved = ReadBytes(current.parent_path() / "Data" / (categories ? "Categories.ini" : "Filter.ini"));
    EXPECT_NE(saved.find(categories ? "Drama" : "Old"), std::string::npos);
  }
}

// ---- Failed open, failed save -----------------------------------------------------------------------------

// A catalogue whose folder holds a letter the code page lacks takes its place in the recent list like any
// other, and opens from it.
TEST_F(LifeCycle, TheRecentListKeepsACatalogueInAnyAlphabet) {
  // Opened in this order, the recent list ends with the last one first: two, brucke, one.
  const fs::path one = temp / "one.kxb", brucke = temp / "Die Brücke" / "films.kxb", two = temp / "two.kxb";
  for (const fs::path& file : {one, brucke, two}) {
    MakeCatalogue(file);
    ASSERT_TRUE(Open(file)) << file;
  }
  ASSERT_EQ(settings->Main.LastLoadedDbs.size(), 3u);
  EXPECT_EQ(codepage::PathOfStoredText(settings->Main.LastLoadedDbs[0]), two);
  EXPECT_EQ(codepage::PathOfStoredText(settings->Main.LastLoadedDbs[1]), brucke);
  EXPECT_EQ(codepage::PathOfStoredText(settings->Main.LastLoadedDbs[2]), one);
  // Clicking entry 1 opens brucke and moves it to the front of the list.
  EXPECT_EQ(Run([&](TDone done) { life.RecentDatabaseClick(1, done); }), true);
  EXPECT_EQ(MainDataBase()->FileName, brucke);
  EXPECT_EQ(codepage::PathOfStoredText(settings->Main.LastLoadedDbs[0]), brucke);
}

TEST_F(LifeCycle, FailedOpenKeepsTheOpenCatalogueSaysSoAndNeverWritesTheFile) {
  const fs::path current = temp / "current.kxb";
  MakeCatalogue(current);
  ASSERT_TRUE(Open(current));
  const auto closes = std::count(views.calls.begin(), views.calls.end(), "CatalogueClosed");
  const fs::path bad = temp / "bad" / "bad.kxb";
  MakeTruncatedCatalogue(bad);
  const std::string before = ReadBytes(bad);
  // The recent list is set to the current file alone, so it can be shown unchanged after the
  // failed open.
  settings->Main.LastLoadedDbs = {PathText(current)};
  services->fileAnswers = {bad};

  EXPECT_EQ(Run([&](TDone done) { life.actLoadDBExecute(done); }), false);
  EXPECT_TRUE(MessageShown(W("Ошибка во время чтения базы"_w)));
  // The message names the catalogue that stayed open by its path text.
  EXPECT_TRUE(MessageShown(W("Открытой осталась прежняя база "_w) + PathText(current)));
  ASSERT_TRUE(MainDataBase());
  EXPECT_EQ(MainDataBase()->FileName, current);
  EXPECT_EQ(MainDataBase()->RecordCount(), 3);
  // The trees and the data set of the current catalogue survive as well; the data set still has
  // its 3 rows.
  EXPECT_TRUE(CatTree() && FilterStore() && MainDataSet());
  EXPECT_EQ(MainDataSet()->Count(), 3);
  EXPECT_EQ(std::count(views.calls.begin(), views.calls.end(), "CatalogueClosed"), closes);  // never emptied
  EXPECT_EQ(settings->Main.LastLoadedDbs, std::vector<std::string>{PathText(current)});
  DataBaseModified() = true;
  // Once marked modified, a save succeeds and writes the current file, while the damaged file
  // keeps its bytes.
  EXPECT_EQ(Run([&](TDone done) { life.actSaveDBExecute(done); }), true);  // the save goes to the open one
  EXPECT_EQ(ReadBytes(bad), before);

  // A file that is gone changes nothing at all.
  EXPECT_FALSE(Open(temp / "missing.kxb"));
  EXPECT_EQ(MainDataBase()->FileName, current);
}

// Without a catalogue file open, a failed open leaves the unnamed empty catalogue and says so.
TEST_F(LifeCycle, FailedOpenWithoutAnOpenCatalogueGoesOnWithTheEmptyOne) {
  // Start-up with no arguments and no default leaves the unnamed empty catalogue and answers
  // false.
  ASSERT_EQ(Run([&](TDone done) { life.OpenStartupDatabase({}, done); }), false);
  const fs::path bad = temp / "bad.kxb";
  MakeTruncatedCatalogue(bad);
  services->fileAnswers = {bad};
  EXPECT_EQ(Run([&](TDone done) { life.actLoadDBExecute(done); }), false);
  EXPECT_TRUE(MessageShown(W("Программа продолжит работу с пустой базой."_w)));
  ASSERT_TRUE(MainDataBase());
  EXPECT_TRUE(MainDataBase()->FileName.empty());
}

TEST_F(LifeCycle, FailedSaveIsReportedAndChangesNothingElse) {
  const fs::path current = temp / "current.kxb";
  OpenModified(current);
  // An image of record 1 is listed for deletion; a save may delete it only after the catalogue
  // file has been written.
  const fs::path removed = GetRecordFolder(1) / "000.jpg";
  WriteBytes(removed, "jpeg");
  PendingImageDeletions().push_back(removed);
  CatTree()->AddCategory("Drama", &CatTree()->Root(), false, nullptr, 0);
  // The modification date is taken before the failing save, so it can be shown unchanged
  // afterwards.
  const std::string date = MainDataBase()->ModificationDate;
  BlockFile(current);
  // Cleared so that the last call recorded afterwards is the one the failed save made: an update
  // of the controls.
  window.calls.clear();

  EXPECT_EQ(Run([&](TDone done) { life.actSaveDBExecute(done); }), false);
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].caption, W("Сохранение базы"_w));
  EXPECT_NE(services->messages[0].text.find(W("Не удалось сохранить базу в файл"_w)), std::string::npos);
  // Nothing of the save took effect: the flag, the image meant for deletion, both pending lists,
  // the date and the modified tree all stay as they were.
  EXPECT_TRUE(DataBaseModified());
  EXPECT_TRUE(fs::exists(removed));
  EXPECT_EQ(PendingImageDeletions().size(), 1u);
  EXPECT_EQ(PendingNewImages().size(), 1u);
  EXPECT_EQ(MainDataBase()->ModificationDate, date);
  EXPECT_TRUE(CatTree()->IsModified());
  EXPECT_EQ(window.calls.back(), "UpdateControls");

  // Closing: "Yes" with a save that fails keeps the window open.
  services->messageAnswers = {IDYES};
  // The close question's "Yes" runs the same failing save, so closing answers false and the
  // changes stay.
  EXPECT_EQ(Run([&](TDone done) { life.QuerySaveChanges(done); }), false);
  EXPECT_TRUE(DataBaseModified());
  EXPECT_TRUE(fs::exists(removed));

  // Once the file can be written, the same save commits the deletion after writing.
  fs::remove_all(current);
  // With the blocking folder gone, the same save succeeds: 4 records are written, and only then is
  // the deletion carried out and its list emptied.
  EXPECT_EQ(Run([&](TDone done) { life.actSaveDBExecute(done); }), true);
  EXPECT_FALSE(DataBaseModified());
  EXPECT_FALSE(fs::exists(removed));
  EXPECT_TRUE(PendingImageDeletions().empty());
  EXPECT_EQ(RecordsInFile(current), 4);
}

// Old images whose replacements are still being downloaded stay through a save, listed for the next one;
// other removed images go as ever. Once a replacement is stored, the next save deletes them.
TEST_F(LifeCycle, ASaveKeepsOldImagesWhileTheirReplacementsAreDownloaded) {
  OpenModified(temp / "current.kxb");
  // One image each in the folders of records 1 and 2; only removed is listed for deletion.
  const fs::path replaced = GetRecordFolder(1) / "000.jpg", removed = GetRecordFolder(2) / "000.jpg";
  WriteBytes(replaced, "jpeg");
  WriteBytes(removed, "jpeg");
  PendingImageDeletions() = {removed};
  const std::uint64_t hold = NewReplacementId();
  // replaced is held under a new id while its replacement downloads.
  HoldForReplacement(OpenCatalogue().Pending, hold, 1, {replaced});

  // The save deletes removed and keeps replaced, and the hold outlives the save.
  EXPECT_EQ(Run([&](TDone done) { life.actSaveDBExecute(done); }), true);
  EXPECT_TRUE(fs::exists(replaced));
  EXPECT_FALSE(fs::exists(removed));
  EXPECT_TRUE(PendingImageDeletions().empty());
  EXPECT_TRUE(AwaitsReplacement(OpenCatalogue().Pending, hold));

  // Ending the hold with true moves replaced into the deletion list. The next save, with the flag
  // set so that there is something to save, then deletes the file and empties the list.
  EndReplacement(OpenCatalogue().Pending, hold, true);
  EXPECT_EQ(PendingImageDeletions(), TPathList{replaced});
  DataBaseModified() = true;
  EXPECT_EQ(Run([&](TDone done) { life.actSaveDBExecute(done); }), true);
  EXPECT_FALSE(fs::exists(replaced));
  EXPECT_TRUE(PendingImageDeletions().empty());
}

// While the save job writes the engine, every editing road refuses with the reason; a change that comes
// in all the same (a window that does not ask) never reaches the file being written and is not lost: the
// catalogue stays modified and the next save writes it. The pending file changes listed when the save
// began are made final by a job of their own after the file was written; one listed later waits.
TEST_F(LifeCycle, AChangeWhileTheSaveRunsIsRefusedOrKeptForTheNextSave) {
  const fs::path current = temp / "current.kxb";
  OpenModified(current);
  const fs::path removed = GetRecordFolder(1) / "000.jpg";
  WriteBytes(removed, "jpeg");
  PendingImageDeletions().push_back(removed);
  const int jobsBefore = dialogs.jobsWatched;
  const std::string waitText = W("Дождитесь окончания загрузки или сохранения базы."_w);

  std::optional<bool> saved;
  // The callback only stores the result. Right after this call it has not run yet, because the
  // save goes on in a background job.
  life.actSaveDBExecute([&](bool ok) { saved = ok; });
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(OpenCatalogue().Saving);
  // CanEdit refuses and shows the wait text as a message, and EnsureNotSaving must throw an
  // Exception carrying that very text.
  EXPECT_FALSE(life.CanEdit());
  EXPECT_TRUE(MessageShown(waitText));
  try {
    OpenCatalogue().EnsureNotSaving();
    ADD_FAILURE() << "an edit was let through while the save runs";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), waitText);
  }

  // Once the new file is in place (the job no longer reads the engine), a change that did not ask.
  const auto recordsNow = [&] {
    // Reads the file from disk; it answers -1 whenever the file cannot be loaded.
    TSDataBase db;
    std::string error;
    return db.LoadFromFile(current, &error) ? db.RecordCount() : -1;
  };
  // Polls up to 4000 times at 5 ms, about 20 seconds, until the file on disk holds the 4 records.
  for (int i = 0; i < 4000 && recordsNow() != 4; ++i) QThread::msleep(5);
  ASSERT_EQ(recordsNow(), 4);
  // The test requires that the file be written while done has not been called yet, so the change
  // below comes while the save is still running.
  ASSERT_FALSE(saved.has_value());
  // Changes made without asking: a new record name and a new description for record 2.
  MainDataBase()->SetValue(0, "Name", W("Изменено во время сохранения"_w));
  SetDescription(W("Позднее описание"_w), 2);
  DataBaseModified() = true;

  ASSERT_TRUE(WaitFor([&] { return saved.has_value(); }));
  EXPECT_TRUE(*saved);
  // Two jobs, each handed to the dialogs: the write first, then the file changes.
  EXPECT_EQ(dialogs.jobsWatched, jobsBefore + 2);  // the write, then the file changes
  EXPECT_TRUE(dialogs.Showed(W("Обработка изображений и описаний"_w)));
  EXPECT_FALSE(OpenCatalogue().Saving);
  EXPECT_TRUE(life.CanEdit());
  {
    TSDataBase written;
    std::string error;
    ASSERT_TRUE(written.LoadFromFile(current, &error)) << error;
    // The file holds the name as it was when the save began, and the flag stays set for the late
    // change.
    EXPECT_EQ(written.GetValue(0, "Name").AsString(), "Film 0");
  }
  EXPECT_TRUE(DataBaseModified());
  // The deletion listed when the save began was carried out, and the new image from OpenModified
  // was made final. Only the late description stays pending, as Description.tmp in record 2's
  // folder.
  EXPECT_FALSE(fs::exists(removed));
  EXPECT_TRUE(PendingImageDeletions().empty());
  EXPECT_TRUE(PendingNewImages().empty());
  EXPECT_EQ(PendingDescriptions(), TPathList{GetRecordFolder(2) / "Description.tmp"});
  // The journal holds what stays pending, and nothing of what the save made final or of its mark.
  const fs::path journalFile = current.parent_path() / "Data" / kJournalFileName;
  const std::string lines = ReadBytes(journalFile);
  // The journal lists the pending description by a path ending in "/2/Description.tmp", but not
  // the image the save made final, nor any line starting with "M".
  EXPECT_NE(lines.find("/2/Description.tmp\n"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("005.jpg"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("\nM\t"), std::string::npos) << lines;

  // The next save writes what came in meanwhile.
  EXPECT_EQ(Run([&](TDone done) { life.actSaveDBExecute(done); }), true);
  EXPECT_FALSE(DataBaseModified());
  TSDataBase written;
  std::string error;
  ASSERT_TRUE(written.LoadFromFile(current, &error)) << error;
  EXPECT_EQ(written.GetValue(0, "Name").AsString(), W("Изменено во время сохранения"_w));
  // The next save wrote the late name and turned the staged text into Description.txt with a CRLF
  // ending. With nothing left pending, the journal file is gone.
  EXPECT_EQ(LoadTextFromFile(GetRecordFolder(2) / "Description.txt"), W("Позднее описание\r\n"_w));
  EXPECT_TRUE(PendingDescriptions().empty());
  EXPECT_FALSE(fs::exists(journalFile)) << ReadBytes(journalFile);
}

// The save puts the category file it wrote aside in place with the images and descriptions, before the
// journal lets its mark go; the file ends as the tree is when the save ends, also when the tree changed
// while the save ran.
TEST_F(LifeCycle, TheCategoryFileEndsAsTheTreeIsWhenTheSaveEnds) {
  // Two rounds: the tree as it was when the save began, or with a category added while the save
  // job runs.
  for (const bool editMeanwhile : {false, true}) {
    SCOPED_TRACE(editMeanwhile ? "a category added while the save runs" : "the tree as the save began");
    const fs::path file = temp / (editMeanwhile ? "edited" : "kept") / "films.kxb";
    OpenModified(file);
    CatTree()->AddCategory("Drama", &CatTree()->Root(), false, nullptr, 0);
    CatTree()->SetModified(true);
    std::optional<bool> saved;
    life.actSaveDBExecute([&](bool ok) { saved = ok; });
    // Added right after the save started, while its job still runs.
    if (editMeanwhile) CatTree()->AddCategory("Comedy", &CatTree()->Root(), false, nullptr, 0);
    ASSERT_TRUE(WaitFor([&] { return saved.has_value(); }));
    EXPECT_TRUE(*saved);
    const fs::path data = file.parent_path() / "Data";
    // The written file equals the tree's own file text at the end, so it holds the late category
    // in the second round only. The tree ends unmodified, and neither the .saving file nor the
    // journal is left behind.
    EXPECT_EQ(ReadBytes(data / "Categories.ini"), CatTree()->FileText());
    EXPECT_EQ(ReadBytes(data / "Categories.ini").find("Text=Comedy") != std::string::npos, editMeanwhile);
    EXPECT_FALSE(CatTree()->IsModified());
    EXPECT_FALSE(fs::exists(data / "Categories.ini.saving"));
    EXPECT_FALSE(fs::exists(data / kJournalFileName)) << ReadBytes(data / kJournalFileName);
  }
}

// A save whose description cannot be written after the catalogue file was replaced (the disk full) says so and
// that the description is not saved yet; the change stays pending (in the lists, the journal and the
// modified flag), closing asks about it, and the next save, with room on the disk, finishes it.
TEST_F(LifeCycle, AFileChangeTheSaveCouldNotCarryOutStaysPendingForTheNextSave) {
  const fs::path file = temp / "films.kxb";
  MakeCatalogue(file);
  ASSERT_TRUE(Open(file));
  const fs::path saved = GetRecordFolder(1) / "Description.txt", staged = GetRecordFolder(1) / "Description.tmp";
  const fs::path journalFile = file.parent_path() / "Data" / kJournalFileName;
  WriteBytes(saved, "Old\r\n");
  SetDescription(W("Новое описание"_w), 1);
  DataBaseModified() = true;
  {
    // While full lives, writing saved fails as on a full disk. The save replaces the catalogue
    // file but cannot write the description.
    TFullDiskFor full(saved);
    EXPECT_EQ(Run([&](TDone done) { life.actSaveDBExecute(done); }), false);
    ASSERT_EQ(services->messages.size(), 1u);
    EXPECT_EQ(services->messages[0].caption, W("Сохранение базы"_w));
    // The message names the file by its path text, then lists the record whose description is not
    // saved, by its name "Film 1".
    EXPECT_NE(services->messages[0].text.find(W("Не удалось записать файл \""_w) + PathText(saved) +
                                              W("\": нет места на диске."_w)),
              std::string::npos)
        << services->messages[0].text;
    EXPECT_NE(services->messages[0].text.find(W("\r\nОписание этой записи ещё не сохранено:\r\n - Film 1\r\n"_w)),
              std::string::npos)
        << services->messages[0].text;
    EXPECT_TRUE(DataBaseModified());
    // The staged .tmp stays listed, the text in memory is the new one with CRLF, the old
    // Description.txt is untouched, and the journal still holds its "N" line.
    EXPECT_EQ(PendingDescriptions(), TPathList{staged});
    EXPECT_EQ(GetDescription(1), W("Новое описание\r\n"_w));
    EXPECT_EQ(ReadBytes(saved), "Old\r\n");
    EXPECT_NE(ReadBytes(journalFile).find("\nN\tData/1/Description.tmp\n"), std::string::npos)
        << ReadBytes(journalFile);

    services->messages.clear();
    // Because the flag stayed set, the close question still comes; "Cancel" keeps the window open,
    // and the question is the only message.
    services->messageAnswers = {IDCANCEL};
    EXPECT_EQ(Run([&](TDone done) { life.QuerySaveChanges(done); }), false);
    EXPECT_EQ(services->messages.size(), 1u);
  }
  // With full gone, the next save finishes the job: the description is written, and the staged
  // file and the journal are removed.
  EXPECT_EQ(Run([&](TDone done) { life.actSaveDBExecute(done); }), true);
  EXPECT_FALSE(DataBaseModified());
  EXPECT_EQ(ReadBytes(saved), W("Новое описание\r\n"_w));
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_FALSE(fs::exists(journalFile)) << ReadBytes(journalFile);

  // Closing and opening again shows that the description now comes from disk.
  life.CloseCatalogue();
  ASSERT_TRUE(Open(file));
  EXPECT_EQ(GetDescription(1), W("Новое описание\r\n"_w));
}

// A save cut after its replace whose description cannot be written at the next start (the disk full): that
// run says so, only reads the catalogue, and neither its close nor a save nor an unlock while the disk is full
// writes over the journal or anything beside it; once there is room, the unlock (or the next start) carries
// the save out and the saved description is shown.
TEST_F(LifeCycle, AJournalThatCouldNotBeFinishedKeepsTheCatalogueReadOnlyUntilARunFinishesIt) {
  // Both rounds start from a hand-made journal, as a save cut off after its replace would leave
  // it, with the staged description lying beside the old one.
  for (const bool unlock : {true, false}) {
    SCOPED_TRACE(unlock ? "unlocked once there is room" : "opened again once there is room");
    const fs::path file = temp / (unlock ? "unlocked" : "reopened") / "films.kxb";
    const fs::path data = file.parent_path() / "Data", journalFile = data / kJournalFileName;
    MakeCatalogue(file);
    const fs::path saved = data / "1" / "Description.txt";
    WriteBytes(saved, "Old\r\n");
    WriteBytes(data / "1" / "Description.tmp", W("Сохранённое описание\r\n"_w));
    // The journal lines carry catalogue identities: one of a file that does not exist, and one of
    // the catalogue file as it now stands.
    const std::string journal = "B\t" + CatalogueFileIdentity(file.parent_path() / "none") +
                                "\nN\tData/1/Description.tmp\nKS\tData/1/Description.tmp\nM\t" +
                                CatalogueFileIdentity(file) + "\n";
    WriteBytes(journalFile, journal);
    const std::string notFinished =
        W("Предыдущее сохранение было прервано: его не удалось довести до конца, изменения оставлены как есть."_w);

    // The folder as it stands, but for the hold this run takes while the catalogue is open.
    const auto folderNow = [&] {
      // The snapshot leaves out every ".lock" entry, because this run's own hold on the open
      // catalogue adds one.
      auto files = FolderSnapshot(file.parent_path());
      std::erase_if(files, [](const auto& entry) { return entry.first.ends_with(".lock"); });
      return files;
    };
    const auto untouched = folderNow();

    services->messages.clear();
    // The full disk is kept in an optional, so that it can be lifted mid-round with reset instead
    // of by leaving a scope.
    std::optional<TFullDiskFor> full(std::in_place, saved);
    ASSERT_TRUE(Open(file));
    ASSERT_EQ(services->messages.size(), 1u);
    // The first message begins with the not-finished text and says the catalogue is read-only; the
    // description shown is still the old one.
    EXPECT_EQ(services->messages[0].text.find(notFinished), 0u) << services->messages[0].text;
    EXPECT_NE(services->messages[0].text.find(W("База открыта только для чтения"_w)), std::string::npos);
    EXPECT_TRUE(life.ReadOnlyMode());
    EXPECT_FALSE(life.EditingAllowed());
    EXPECT_EQ(GetDescription(1), "Old\r\n");

    // A change that did not ask, a save, the question at closing, and an unlock while the disk is still full.
    MainDataBase()->SetValue(0, "Name", std::string("Changed"));
    DataBaseModified() = true;
    // The save is refused, and the close question answers true without writing. The unlock answers
    // true but stays read-only, again saying the journal could not be finished, so only
    // ReadOnlyMode tells the two unlocks apart.
    EXPECT_EQ(Run([&](TDone done) { life.actSaveDBExecute(done); }), false);
    EXPECT_EQ(Run([&](TDone done) { life.QuerySaveChanges(done); }), true);
    services->messages.clear();
    EXPECT_EQ(Run([&](TDone done) { life.actDBReadOnlyModeExecute(done); }), true);
    ASSERT_EQ(services->messages.size(), 1u);
    EXPECT_EQ(services->messages[0].text.find(notFinished), 0u) << services->messages[0].text;
    EXPECT_TRUE(life.ReadOnlyMode());
    // In the second round the catalogue is closed here, with the disk still full. In either round
    // the folder and the journal must stay byte for byte as they were made.
    if (!unlock) life.CloseCatalogue();
    EXPECT_EQ(folderNow(), untouched) << testing::PrintToString(SnapshotChanges(untouched, folderNow()));
    EXPECT_EQ(ReadBytes(journalFile), journal);

    // Room on the disk again.
    full.reset();
    services->messages.clear();
    if (unlock) {
      // The unlock now finishes the journal first, which gives two messages: the finished note,
      // then the unlock's own.
      EXPECT_EQ(Run([&](TDone done) { life.actDBReadOnlyModeExecute(done); }), true);
      ASSERT_EQ(services->messages.size(), 2u);
      EXPECT_EQ(services->messages[1].text, W("Защита редактирования снята."_w));
    } else {
      // The second round opens the catalogue again instead, and the finished note is its only
      // message.
      ASSERT_TRUE(Open(file));
      ASSERT_EQ(services->messages.size(), 1u);
    }
    EXPECT_EQ(services->messages[0].text,
              W("Предыдущее сохранение было прервано: оно доведено до конца, изменения сохранены."_w));
    // In both rounds the catalogue ends editable, the staged description is shown as saved, and
    // the journal is gone.
    EXPECT_FALSE(life.ReadOnlyMode());
    EXPECT_TRUE(life.CanEdit());
    EXPECT_EQ(GetDescription(1), W("Сохранённое описание\r\n"_w));
    EXPECT_FALSE(fs::exists(journalFile));
    life.CloseCatalogue();
  }
}

// ---- Image queue ----------------------------------------------------------------------------------------------

TEST_F(LifeCycle, ImageQueueIsAskedAboutAndClearedWheneverTheCatalogueGoes) {
  life.SetImageQueue(&queue);
  const fs::path first = temp / "first.kxb", second = temp / "second" / "second.kxb";
  MakeCatalogue(second);
  OpenModified(first);
  // Three images are queued. Every road that lets the catalogue go must ask about them and, when
  // it goes on, clear them.
  queue.items = 3;
  const int clearedBefore = queue.cleared;

  services->messageAnswers = {IDNO};  // do not go on with images queued
  // "No" to going on with images queued stops the closing, and the queue keeps its items.
  EXPECT_EQ(Run([&](TDone done) { life.QuerySaveChanges(done); }), false);
  EXPECT_EQ(services->messages.back().caption, W("Очередь загрузки изображений не пуста."_w));
  EXPECT_EQ(queue.items, 3);

  services->messageAnswers = {IDNO};
  // The save asks as well; "No" stops it, and the catalogue stays modified.
  EXPECT_EQ(Run([&](TDone done) { life.actSaveDBExecute(done); }), false);
  EXPECT_EQ(services->messages.back().caption, W("Продолжить сохранение?"_w));
  EXPECT_TRUE(DataBaseModified());

  services->messageAnswers = {IDYES, IDNO};  // go on, do not save
  services->fileAnswers = {second};
  // The first answer goes on despite the queue and the second declines the save; the queue is
  // cleared exactly once.
  EXPECT_EQ(Run([&](TDone done) { life.actLoadDBExecute(done); }), true);
  EXPECT_EQ(queue.items, 0);
  EXPECT_EQ(queue.cleared, clearedBefore + 1);

  // Creating a new catalogue and closing clear the queue as well, each being refilled to 2
  // beforehand.
  for (const auto& road : std::vector<std::function<void()>>{
           [&] {
             services->fileAnswers = {temp / "third.kxb"};
             Run([&](TDone done) { life.actNewDBExecute(done); });
           },
           [&] { life.CloseCatalogue(); }}) {
    queue.items = 2;
    road();
    EXPECT_EQ(queue.items, 0);
  }
}

// ---- New catalogue over an existing file ----------------------------------------------------------------

TEST_F(LifeCycle, NewCatalogueOverACatalogueRemovesOnlyThatCataloguesContent) {
  const fs::path dir = temp / "films";
  const fs::path old = dir / "films.kxb";
  MakeCatalogue(old, Records(5));
  // Numbered record folders, the trees' files and the category backup belong to the catalogue.
  // notes.txt, Photos and "12a", a folder whose name only begins with a record number, do not.
  for (const char* file : {"Data/0/000.jpg", "Data/12/Description.txt", "Data/Categories.ini", "Data/Filter.ini",
                           "Data/Categories.ini.bak", "Data/notes.txt", "Data/Photos/holiday.jpg", "Data/12a/x.txt"})
    WriteBytes(dir / file, "x");
  services->fileAnswers = {old};
  // "Yes" to overwriting the existing file, a question asked under the creation caption.
  services->messageAnswers = {IDYES};

  EXPECT_EQ(Run([&](TDone done) { life.actNewDBExecute(done); }), true);
  EXPECT_EQ(services->messages.back().caption, W("Создание базы"_w));
  EXPECT_EQ(MainDataBase()->FileName, old);
  // The new catalogue takes the same path, empty, with empty trees and nothing to save.
  EXPECT_EQ(RecordsInFile(old), 0);
  for (const char* gone : {"Data/0", "Data/12", "Data/Categories.ini.bak"}) EXPECT_FALSE(fs::exists(dir / gone)) << gone;
  for (const char* kept : {"Data/notes.txt", "Data/Photos/holiday.jpg", "Data/12a/x.txt"})
    EXPECT_TRUE(fs::exists(dir / kept)) << kept;
  EXPECT_EQ(CatTree()->Root().Children().Count(), 0);
  EXPECT_TRUE(FilterStore()->Filters.empty());
  EXPECT_FALSE(DataBaseModified());

  // Over a file that is no catalogue, the folder beside it is not touched.
  const fs::path other = temp / "other";
  // Over a file that is no catalogue, the new catalogue is still made, but the Data folder beside
  // it is left alone.
  WriteBytes(other / "list.kxb", "a list of films");
  WriteBytes(other / "Data" / "3" / "000.jpg", "x");
  services->fileAnswers = {other / "list.kxb"};
  services->messageAnswers = {IDYES};
  EXPECT_EQ(Run([&](TDone done) { life.actNewDBExecute(done); }), true);
  EXPECT_TRUE(fs::exists(other / "Data" / "3" / "000.jpg"));
  EXPECT_TRUE(IsCatalogueFile(other / "list.kxb"));

  // "No" to the overwrite question stops before anything is written.
  const std::string before = ReadBytes(old);
  // "No" to the overwrite question answers false: the file keeps its bytes, and the catalogue made
  // in the step before stays open.
  services->fileAnswers = {old};
  services->messageAnswers = {IDNO};
  EXPECT_EQ(Run([&](TDone done) { life.actNewDBExecute(done); }), false);
  EXPECT_EQ(ReadBytes(old), before);
  EXPECT_EQ(MainDataBase()->FileName, other / "list.kxb");
}

// ---- Upgrade and progress -----------------------------------------------------------------------------------

TEST_F(LifeCycle, OlderCatalogueIsUpgradedAndSavedAtOnceWithProgressOnTheLoadingWindow) {
  const fs::path file = temp / "old.kxb";
  // Thirty records of an older version without Premiere; the queued "Yes" accepts the backup
  // offer.
  MakeCatalogue(file, Outdated(30));
  services->messageAnswers = {IDYES};  // make a backup first

  // The open upgrades the catalogue and saves it at once, so it ends unmodified, after the upgrade
  // message and one showing of the backup window.
  ASSERT_TRUE(Open(file));
  EXPECT_EQ(services->messages.at(0).caption, W("Kadrolix: Обновление базы"_w));
  EXPECT_EQ(dialogs.backupShown, 1);
  EXPECT_FALSE(DataBaseModified());
  EXPECT_TRUE(MainDataBase()->FieldExists("Premiere"));
  TSDataBase written;
  std::string error;
  // Read back from disk: the current version, the Premiere field, and all 30 records kept.
  ASSERT_TRUE(written.LoadFromFile(file, &error)) << error;
  EXPECT_EQ(written.Version, kCurrentCatalogueVersion);
  EXPECT_TRUE(written.FieldExists("Premiere"));
  EXPECT_EQ(written.RecordCount(), 30);

  EXPECT_EQ(dialogs.jobsWatched, 4);  // load, upgrade, save, the file changes after the save
  for (std::string_view text : {"Загрузка дерева категорий"_w, "Создание дерева фильтров"_w,
                                "Создание дерева категорий"_w, "Обновление структуры базы"_w,
                                "Сохранение обновленний базы"_w, "Сохранение базы"_w, "Подготовка таблицы"_w})
    EXPECT_TRUE(dialogs.Showed(text)) << codepage::ToUtf8(text);
  // The progress reports carried both the upgrade's message code and the save's.
  EXPECT_TRUE(dialogs.Reported(WM_DBUPDATEPROGRESS));
  EXPECT_TRUE(dialogs.Reported(WM_DBSAVEPROGRESS));
  // Gives the index of a text in texts, or texts.size() when it never showed. The Showed checks
  // above ensure that all three texts are present, so the order checks compare real positions.
  const auto order = [&](std::string_view text) {
    return std::find(dialogs.texts.begin(), dialogs.texts.end(), text) - dialogs.texts.begin();
  };
  EXPECT_LT(order("Обновление структуры базы"_w), order("Сохранение обновленний базы"_w));
  EXPECT_LT(order("Сохранение обновленний базы"_w), order("Подготовка таблицы"_w));
}

TEST_F(LifeCycle, DemoCatalogueIsUpgradedWithoutTheBackupOffer) {
  // The demo catalogue, at its place under the program folder, is upgraded without the backup
  // question.
  const fs::path file = program / "DemoDatabase" / "DemoDataBase.kxb";
  MakeCatalogue(file, Outdated(3));
  ASSERT_TRUE(Open(file));
  EXPECT_FALSE(CaptionShown(W("Kadrolix: Обновление базы"_w)));
  EXPECT_EQ(dialogs.backupShown, 0);
  EXPECT_FALSE(DataBaseModified());
}

TEST_F(LifeCycle, UpgradeWhoseSaveFailedStaysModified) {
  const fs::path file = temp / "old.kxb";
  MakeCatalogue(file, Outdated(3));
  services->messageAnswers = {IDYES};
  // The backup window, which comes first, blocks the catalogue file, so the upgrade's save fails.
  dialogs.onBackup = [&] { BlockFile(file); };

  // The open still succeeds with the upgraded catalogue in memory. The failure is shown, and the
  // flag stays set so that the upgrade can be saved later.
  ASSERT_TRUE(Open(file));
  EXPECT_TRUE(MessageShown(W("Не удалось сохранить базу в файл"_w)));
  EXPECT_TRUE(DataBaseModified());
  EXPECT_TRUE(MainDataBase()->FieldExists("Premiere"));
  EXPECT_EQ(MainDataBase()->FileName, file);
}

// The load job hands over the view already refreshed and sorted by the table's field, so the UI thread has
// no rows to sort after a large load (the fake window's PrepareTable sorts nothing).
TEST_F(LifeCycle, LoadedViewArrivesSortedByTheTablesField) {
  const fs::path file = temp / "sorted.kxb";
  MakeCatalogue(file, Records(12));
  // Sorting by Name as text gives "Film 0", "Film 1", "Film 10", "Film 11", "Film 2" and so on.
  // "Film 10" thus stands third, at index 2, where key order would put "Film 2".
  settings->Main.SortFieldName = "Name";
  ASSERT_TRUE(Open(file));
  ASSERT_EQ(MainDataSet()->Count(), 12);
  std::vector<std::string> names;
  for (int row = 0; row < MainDataSet()->Count(); ++row)
    names.push_back(MainDataSet()->GetValue(row, "Name").AsString());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(names[2], "Film 10");  // text order, not key order
}

TEST_F(LifeCycle, LoadAndSaveProgressReachTheLoadingWindow) {
  const fs::path file = temp / "big.kxb";
  // Two hundred records, so that the load reports progress.
  MakeCatalogue(file, Records(200));
  ASSERT_TRUE(Open(file));
  EXPECT_TRUE(dialogs.Showed(W("Загрузка дерева категорий"_w)));
  EXPECT_TRUE(dialogs.Reported(WM_DBLOADPROGRESS));

  // Cleared so that only the save's texts are checked next. The database, the category tree and
  // the filter store are all marked modified, so every step of the save runs.
  dialogs.texts.clear();
  MainDataBase()->SetValue(0, "Name", std::string("Renamed"));
  DataBaseModified() = true;
  CatTree()->SetModified(true);
  FilterStore()->SetModified(true);
  EXPECT_EQ(Run([&](TDone done) { life.actSaveDBExecute(done); }), true);
  EXPECT_TRUE(dialogs.Reported(WM_DBSAVEPROGRESS));
  const std::vector<std::string> steps{W("Сохранение базы"_w), W("Обработка изображений и описаний"_w),
                                       W("Сохранение категорий"_w), W("Сохранение фильтров"_w)};
  // Every other text is dropped and the order kept, so the four steps must appear in exactly this
  // sequence. The last view call is the filter tree's expansion store.
  std::vector<std::string> shown;
  for (const std::string& text : dialogs.texts)
    if (std::find(steps.begin(), steps.end(), text) != steps.end()) shown.push_back(text);
  EXPECT_EQ(shown, steps);
  EXPECT_EQ(views.calls.back(), "StoreFilterExpansion");
  EXPECT_FALSE(DataBaseModified());
  EXPECT_FALSE(CatTree()->IsModified());
}

// The trees' stores report a failed write; the life cycle shows it under the tree's caption and the save
// answers false, the tree staying modified.
TEST_F(LifeCycle, AFailedTreeSaveIsShownByTheLifeCycleUnderItsCaption) {
  const fs::path file = temp / "films.kxb";
  MakeCatalogue(file);
  ASSERT_TRUE(Open(file));
  const fs::path data = file.parent_path() / "Data";
  // Each tree file is replaced by a folder of the same name, so writing it fails.
  for (const char* name : {"Categories.ini", "Filter.ini"}) {
    fs::remove(data / name);
    WriteBytes(data / name / "keep.txt", "x");
  }
  CatTree()->SetModified(true);
  FilterStore()->SetModified(true);
  services->messages.clear();

  EXPECT_EQ(Run([&](TDone done) { life.actSaveDBExecute(done); }), false);
  ASSERT_EQ(services->messages.size(), 2u);
  EXPECT_EQ(services->messages[0].caption, W("Сохранение категорий"_w));
  // rfind from position 0 checks that the text starts with the failure message followed by the
  // file's path.
  EXPECT_EQ(services->messages[0].text.rfind(W("Не удалось сохранить категории в файл "_w) + (data / "Categories.ini").string(), 0), 0u);
  EXPECT_EQ(services->messages[1].caption, W("Сохранение фильтров"_w));
  EXPECT_EQ(services->messages[1].text.rfind(W("Не удалось сохранить фильтры в файл "_w) + (data / "Filter.ini").string(), 0), 0u);
  // Both stores stay modified, so that a later save tries again.
  EXPECT_TRUE(CatTree()->IsModified());
  EXPECT_TRUE(FilterStore()->IsModified());
}

// While a job has the catalogue, nothing else starts and nothing edits.
TEST_F(LifeCycle, NothingStartsOrEditsWhileAJobRuns) {
  const fs::path file = temp / "films.kxb";
  OpenModified(file);
  std::optional<bool> saved;
  // A local event loop waits for the save's callback, which quits it.
  QEventLoop loop;
  life.actSaveDBExecute([&](bool value) {
    saved = value;
    loop.quit();
  });
  // Right after the start, the life cycle is busy and refuses edits.
  ASSERT_TRUE(life.IsBusy());
  EXPECT_FALSE(life.EditingAllowed());
  EXPECT_FALSE(life.CanEdit());
  std::vector<bool> refused;
  // Each refused operation calls back false, recorded here as true. All five must call back at
  // once, before the loop below turns.
  const auto record = [&](bool value) { refused.push_back(!value); };
  life.SaveDatabase(record);
  life.QuerySaveChanges(record);
  life.actLoadDBExecute(record);
  life.actNewDBExecute(record);
  life.LoadDatabase(file, record);
  EXPECT_EQ(refused, std::vector<bool>(5, true));
  // If the save has not finished yet, the loop spins until done quits it, with a 20-second timer
  // as an upper bound.
  if (!saved) {
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
  }
  EXPECT_EQ(saved, true);
  EXPECT_FALSE(life.IsBusy());
  EXPECT_TRUE(life.CanEdit());
  // The save, undisturbed by the refused calls, wrote 4 records.
  EXPECT_EQ(RecordsInFile(file), 4);
}

// ---- Read-only lock ---------------------------------------------------------------------------------------

TEST_F(LifeCycle, ReadOnlyLockHasOneGuardAndNeedsTheSamePasswordToUnlock) {
  const fs::path file = temp / "films.kxb";
  MakeCatalogue(file);
  // Before anything is open, CanEdit refuses and shows a message asking to create or load a
  // catalogue first.
  EXPECT_FALSE(life.CanEdit());  // nothing open yet
  EXPECT_EQ(services->messages.back().text, W("Сначала создайте новую базу или загрузите существующую."_w));
  ASSERT_TRUE(Open(file));
  EXPECT_TRUE(life.CanEdit());

  dialogs.readOnlyAnswers = {std::nullopt};  // cancelled: nothing changes
  // Called without a callback; the queued nullopt cancels the password dialog.
  life.actDBReadOnlyModeExecute();
  EXPECT_FALSE(life.ReadOnlyMode());

  // Giving a password locks the catalogue, and a confirmation message is shown.
  dialogs.readOnlyAnswers = {std::string("pw")};
  life.actDBReadOnlyModeExecute();
  EXPECT_TRUE(life.ReadOnlyMode());
  EXPECT_EQ(services->messages.back().text, W("База защищена от редактирования"_w));

  services->messages.clear();
  // Each refusal by CanEdit shows exactly one message. While the lock is on, the login editor is
  // not shown, and opening or a click in the recent list answers false.
  EXPECT_FALSE(life.CanEdit());
  EXPECT_FALSE(life.EditingAllowed());
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].text, W("База защищена от редактирования"_w));
  life.actSetPasswordDBExecute();
  EXPECT_EQ(dialogs.loginEditShown, 0);
  EXPECT_EQ(Run([&](TDone done) { life.actLoadDBExecute(done); }), false);
  settings->Main.LastLoadedDbs = {PathText(file)};
  EXPECT_EQ(Run([&](TDone done) { life.RecentDatabaseClick(0, done); }), false);

  // The lock belongs to the window: a new catalogue may be made and stays locked.
  services->fileAnswers = {temp / "second.kxb"};
  EXPECT_EQ(Run([&](TDone done) { life.actNewDBExecute(done); }), true);
  EXPECT_TRUE(life.ReadOnlyMode());

  // Unlocking needs the exact password. A different letter case, empty text and a trailing space
  // are all refused, each with the wrong-password message.
  for (const std::string wrong : {"PW", "", "pw "}) {
    dialogs.readOnlyAnswers = {wrong};
    life.actDBReadOnlyModeExecute();
    EXPECT_TRUE(life.ReadOnlyMode()) << wrong;
    EXPECT_EQ(services->messages.back().text, W("Не верно введен пароль. Защита редактирования не была снята."_w));
  }
  dialogs.readOnlyAnswers = {std::string("pw")};
  life.actDBReadOnlyModeExecute();
  EXPECT_FALSE(life.ReadOnlyMode());
  EXPECT_EQ(services->messages.back().text, W("Защита редактирования снята."_w));
  EXPECT_TRUE(life.CanEdit());
  // Once unlocked, the login editor opens.
  life.actSetPasswordDBExecute();
  EXPECT_EQ(dialogs.loginEditShown, 1);
}

// ---- Another copy of the program on the same catalogue --------------------------------------------------------

// Each road to a catalogue holds it, so that another copy of the program is told; closing lets it go. Where
// no lock can be made, the catalogue opens and saves as before.
TEST_F(LifeCycle, EveryRoadThatOpensACatalogueHoldsItUntilItIsClosed) {
  enum class TRoad { Argument, Default, Menu, Recent, New, SameAgain };
  int round = 0;
  for (const TRoad road : {TRoad::Argument, TRoad::Default, TRoad::Menu, TRoad::Recent, TRoad::New, TRoad::SameAgain}) {
    SCOPED_TRACE(static_cast<int>(road));
    const fs::path file = program / ("road" + std::to_string(++round)) / "films.kxb";
    // The New road makes the file itself, so only the other roads have it made beforehand.
    if (road != TRoad::New) MakeCatalogue(file);
    // SameAgain first opens the file, then opens it again from the recent list.
    if (road == TRoad::SameAgain) {
      ASSERT_TRUE(Open(file));
    }
    // Only the Default road switches the default on. Every road aims at the same file, through the
    // default setting, the recent list and the file answer.
    settings->IsLoadDefaultDB = road == TRoad::Default;
    settings->DefaultDBPath = PathText(file);
    settings->Main.LastLoadedDbs = {PathText(file)};
    services->fileAnswers = {file};
    services->messages.clear();
    std::optional<bool> opened;
    switch (road) {
      case TRoad::Argument: opened = Run([&](TDone done) { life.OpenStartupDatabase({"-db:" + file.string()}, done); }); break;
      case TRoad::Default: opened = Run([&](TDone done) { life.OpenStartupDatabase({}, done); }); break;
      case TRoad::Menu: opened = Run([&](TDone done) { life.actLoadDBExecute(done); }); break;
      case TRoad::Recent:
      case TRoad::SameAgain: opened = Run([&](TDone done) { life.RecentDatabaseClick(0, done); }); break;
      case TRoad::New: opened = Run([&](TDone done) { life.actNewDBExecute(done); }); break;
    }
    EXPECT_EQ(opened, true);
    EXPECT_EQ(MainDataBase()->FileName, file);
    EXPECT_FALSE(life.ReadOnlyMode());
    EXPECT_TRUE(services->messages.empty());
    {
      // While this run has the catalogue open, a TOtherCopy of the same file does not hold it;
      // after closing, a new TOtherCopy does.
      TOtherCopy other(file);
      EXPECT_FALSE(other.Holds());
    }
    life.CloseCatalogue();
    TOtherCopy other(file);
    EXPECT_TRUE(other.Holds());
  }

  const fs::path bare = program / "bare" / "films.kxb";
  MakeCatalogue(bare);
  // A folder named like the file plus ".lock" stands in the way, so no lock can be made there.
  // Opening and saving still work, without any message.
  fs::create_directories(bare.string() + ".lock");
  services->messages.clear();
  ASSERT_TRUE(Open(bare));
  EXPECT_FALSE(life.ReadOnlyMode());
  EXPECT_TRUE(life.CanEdit());
  MainDataBase()->SetValue(MainDataBase()->AppendRecord(), "Name", std::string("New"));
  DataBaseModified() = true;
  EXPECT_EQ(Run([&](TDone done) { life.actSaveDBExecute(done); }), true);
  EXPECT_EQ(RecordsInFile(bare), 4);
  EXPECT_TRUE(services->messages.empty());
}

// The first copy has the catalogue open; this one is told, and reads it only when the user wants that,
// writing nothing of it. Once the first copy ends, closed or killed, the catalogue is this copy's to edit,
// as the first copy left it.
TEST_F(LifeCycle, ACatalogueOpenInAnotherCopyIsOnlyReadHereUntilThatCopyEnds) {
  const struct {
    bool killed;
    bool closedHere;  // the user closes it here rather than waiting for the other copy
  } cases[] = {{false, false}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.killed ? "killed" : "ended");
    const fs::path file = program / (c.killed ? "killed" : "ended") / "films.kxb";
    MakeCatalogue(file, Records(3));
    // The first copy holds the file before this run tries to open it.
    auto first = std::make_unique<TOtherCopy>(file);
    ASSERT_TRUE(first->Holds());
    // The expected question is the held-elsewhere text followed by the question's own lines.
    const std::string question = HeldElsewhereText(file) +
                                 W("\r\nСохранять изменения в неё может только та копия.\r\n"
                                   "Открыть базу здесь только для чтения?"_w);

    services->messages.clear();
    services->messageAnswers = {IDNO};
    // "No": nothing opens, and read-only mode stays off.
    EXPECT_EQ(Run([&](TDone done) { life.OpenStartupDatabase({"-db:" + file.string()}, done); }), false);
    ASSERT_EQ(services->messages.size(), 1u);
    EXPECT_EQ(services->messages[0].text, question);
    EXPECT_TRUE(MainDataBase()->FileName.empty());
    EXPECT_FALSE(life.ReadOnlyMode());

    services->messageAnswers = {IDYES};
    // "Yes" opens the catalogue read-only with its three records. The save is refused, the close
    // question passes, and the folder snapshot proves nothing was written.
    EXPECT_EQ(Run([&](TDone done) { life.OpenStartupDatabase({"-db:" + file.string()}, done); }), true);
    EXPECT_EQ(MainDataBase()->FileName, file);
    EXPECT_EQ(MainDataBase()->RecordCount(), 3);
    EXPECT_TRUE(life.ReadOnlyMode());
    EXPECT_FALSE(life.EditingAllowed());
    const auto untouched = FolderSnapshot(file.parent_path());
    EXPECT_EQ(Run([&](TDone done) { life.actSaveDBExecute(done); }), false);
    EXPECT_EQ(Run([&](TDone done) { life.QuerySaveChanges(done); }), true);
    EXPECT_EQ(FolderSnapshot(file.parent_path()), untouched);

    // Meanwhile the first copy saves five records.
    MakeCatalogue(file, Records(5));  // what the first copy saves meanwhile
    services->messages.clear();
    services->messageAnswers = {c.closedHere ? IDYES : IDNO};
    // Unlocking while the other copy still holds the file shows the held-elsewhere text and asks.
    // "Yes" closes the catalogue here and answers true; "No" keeps it read-only and answers false.
    EXPECT_EQ(Run([&](TDone done) { life.actDBReadOnlyModeExecute(done); }), c.closedHere);
    ASSERT_EQ(services->messages.size(), 1u);
    EXPECT_EQ(services->messages[0].text.find(HeldElsewhereText(file)), 0u);
    EXPECT_EQ(life.ReadOnlyMode(), !c.closedHere);
    EXPECT_EQ(MainDataBase()->FileName.empty(), c.closedHere);

    // The first copy either ends or is killed, and in both cases its hold goes.
    if (c.killed)
      first->Kill();
    else
      first->End();
    services->messages.clear();
    // If the catalogue was closed here, it is opened again from the menu with no message;
    // otherwise the unlock succeeds. Either way the five records the first copy saved are shown,
    // and this run now holds the file.
    if (c.closedHere) {
      services->fileAnswers = {file};
      EXPECT_EQ(Run([&](TDone done) { life.actLoadDBExecute(done); }), true);
      EXPECT_TRUE(services->messages.empty());
    } else {
      EXPECT_EQ(Run([&](TDone done) { life.actDBReadOnlyModeExecute(done); }), true);
      ASSERT_EQ(services->messages.size(), 1u);
      EXPECT_EQ(services->messages[0].text, W("Защита редактирования снята."_w));
    }
    EXPECT_FALSE(life.ReadOnlyMode());
    EXPECT_EQ(MainDataBase()->RecordCount(), 5);
    EXPECT_TRUE(life.CanEdit());
    {
      TOtherCopy next(file);
      EXPECT_FALSE(next.Holds());
    }
    MainDataBase()->SetValue(MainDataBase()->AppendRecord(), "Name", std::string("New"));
    DataBaseModified() = true;
    EXPECT_EQ(Run([&](TDone done) { life.actSaveDBExecute(done); }), true);
    // This run's own save adds a record, making 6.
    EXPECT_EQ(RecordsInFile(file), 6);
    life.CloseCatalogue();
  }
}

// A catalogue that another copy has open is not made anew over, nor upgraded (which writes it) here.
TEST_F(LifeCycle, ACatalogueOpenInAnotherCopyIsNeitherMadeAnewNorUpgradedHere) {
  const fs::path file = program / "films.kxb";
  MakeCatalogue(file);
  const fs::path older = program / "old" / "films.kxb";
  MakeCatalogue(older, Outdated(2));
  // Both catalogues are held by another copy.
  TOtherCopy first(file), firstOfOlder(older);
  ASSERT_TRUE(first.Holds() && firstOfOlder.Holds());
  const std::string bytes = ReadBytes(file);
  const auto olderFolder = FolderSnapshot(older.parent_path());

  services->fileAnswers = {file};
  // Making a new catalogue over the held file is refused with one message.
  EXPECT_EQ(Run([&](TDone done) { life.actNewDBExecute(done); }), false);
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].text, HeldElsewhereText(file) + W("\r\nСоздать новую базу на её месте нельзя."_w));

  services->messages.clear();
  services->messageAnswers = {IDYES};  // read-only, please
  // For the outdated catalogue, "Yes" asks for reading only. A second message says its structure
  // must be upgraded, and because the upgrade writes, nothing opens; both folders stay unchanged.
  EXPECT_EQ(Run([&](TDone done) { life.OpenStartupDatabase({"-db:" + older.string()}, done); }), false);
  ASSERT_EQ(services->messages.size(), 2u);
  EXPECT_NE(services->messages[1].text.find(W("Её структуру нужно обновить"_w)), std::string::npos);
  EXPECT_TRUE(MainDataBase()->FileName.empty());
  EXPECT_FALSE(life.ReadOnlyMode());
  EXPECT_EQ(ReadBytes(file), bytes);
  EXPECT_EQ(FolderSnapshot(older.parent_path()), olderFolder);
}

// Every catalogue file of a folder shares its "Data": while another copy has one of them open, a second
// catalogue of that folder (a copy of the file, or a new one) is only read here, or not made, and the other
// copy's staged changes and journal stay as they are.
TEST_F(LifeCycle, AnotherCopyHoldsTheDataFolderOfEveryCatalogueInItsFolder) {
  const fs::path held = program / "shared" / "films.kxb", other = program / "shared" / "other.kxb";
  MakeCatalogue(held, Records(3));
  // A byte-for-byte copy, so other is a second catalogue of the same folder and shares its Data.
  fs::copy_file(held, other);
  TOtherCopy first(held);
  ASSERT_TRUE(first.Holds());
  // What the first copy has staged and noted.
  WriteBytes(program / "shared" / "Data" / "2" / "Description.tmp", "edited");
  // A staged description and a journal line in the shared Data folder, as the first copy has left
  // them.
  WriteBytes(program / "shared" / "Data" / "Changes.journal", "N\tData/2/Description.tmp\n");
  const auto untouched = FolderSnapshot(held.parent_path());

  services->messages.clear();
  services->messageAnswers = {IDNO};
  // "No": the message starts with the held-elsewhere text for other, which names the Data folder,
  // and the folder stays untouched.
  EXPECT_EQ(Run([&](TDone done) { life.OpenStartupDatabase({"-db:" + other.string()}, done); }), false);
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].text.find(HeldElsewhereText(other)), 0u);
  EXPECT_NE(HeldElsewhereText(other).find(W("Папка Data"_w)), std::string::npos);
  EXPECT_EQ(FolderSnapshot(held.parent_path()), untouched);

  services->messages.clear();
  services->messageAnswers = {IDYES};
  // "Yes" opens read-only with the question as the only message, so the staged change and the
  // journal were neither carried out nor removed.
  EXPECT_EQ(Run([&](TDone done) { life.OpenStartupDatabase({"-db:" + other.string()}, done); }), true);
  EXPECT_TRUE(life.ReadOnlyMode());
  EXPECT_EQ(services->messages.size(), 1u);  // the question only: nothing was recovered
  EXPECT_EQ(FolderSnapshot(held.parent_path()), untouched);
  life.CloseCatalogue();

  services->messages.clear();
  services->fileAnswers = {program / "shared" / "new.kxb"};
  // A new catalogue in the same folder is refused as well.
  EXPECT_EQ(Run([&](TDone done) { life.actNewDBExecute(done); }), false);
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_NE(services->messages[0].text.find(W("Создать новую базу на её месте нельзя."_w)), std::string::npos);
  EXPECT_EQ(FolderSnapshot(held.parent_path()), untouched);

  // Once the first copy is gone, the folder is this run's.
  first.Kill();
  services->messages.clear();
  // After the kill, other opens editable.
  ASSERT_TRUE(Open(other));
  EXPECT_FALSE(life.ReadOnlyMode());
  life.CloseCatalogue();
}

// ---- Expired debts, backup reminder ---------------------------------------------------------------------------

TEST(ExpiredDebts, OverdueLentRecordsInKeyOrderAtMostTwentyLines) {
  TSDataBase db;
  AddDefaultFields(db, fs::path());
  const auto lend = [&](const std::string& debtor, const std::string& due, const std::string& name) {
    const int key = db.AppendRecord();
    db.SetValue(key, "Name", name);
    db.SetValue(key, "Debtor", debtor);
    db.SetValue(key, "DebtToDate", due);
    return key;
  };
  // Today is passed in as text in day.month.year form, so the message does not depend on the
  // clock.
  const std::string today = "14.12.2026";
  // An empty catalogue gives empty text.
  EXPECT_EQ(ExpiredDebtsMessage(db, today), "");
  // Of the six records, only Ann's (due the day before today) and Eve's (due over a year earlier)
  // are overdue. A debt due today is not; an empty debtor or the blank date never counts; the
  // deleted record is skipped.
  lend("Ann", "13.12.2026", "Alpha");
  lend("Bob", "14.12.2026", "Due today");
  lend("", "01.01.2020", "Nobody");
  lend("Cid", std::string(TSDataBase::kBlankDate), "No date");
  const int deleted = lend("Dan", "01.01.2020", "Deleted");
  db.DeleteRecord(deleted);
  lend("Eve", "30.11.2025", "Beta");
  // A header with the count 2, then one "\r\n  debtor:   name" line for each, in key order: Ann,
  // then Eve.
  EXPECT_EQ(ExpiredDebtsMessage(db, today),
            W("Обнаружены истекшие долги (2):"_w) + "\r\n  Ann:   Alpha\r\n  Eve:   Beta");

  // Twenty-three more overdue debts make 25. The header counts all 25, but only 20 lines follow.
  // The header, 20 lines each opened by CRLF, and a closing CRLF with "..." give 21 newlines.
  for (int i = 0; i < 23; ++i) lend("Lender", "01.06.2026", "Film " + std::to_string(i));
  const std::string text = ExpiredDebtsMessage(db, today);
  EXPECT_EQ(text.find(W("Обнаружены истекшие долги (25):"_w)), 0u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21);
  EXPECT_TRUE(text.ends_with("\r\n..."));
}

TEST_F(LifeCycle, ExpiredDebtsShownOnOpenWhenSwitchedOn) {
  // Six records lent to Ann with the same due date, which the round with the check on needs to be
  // past.
  const fs::path file = temp / "lent.kxb";
  {
    TSDataBase db;
    AddDefaultFields(db, file);
    db.Signature = kCatalogueSignature;
    for (int i = 0; i < 6; ++i) {
      const int key = db.AppendRecord();
      db.SetValue(key, "Name", "Film " + std::to_string(i));
      db.SetValue(key, "Debtor", std::string("Ann"));
      db.SetValue(key, "DebtToDate", std::string("01.12.2026"));
    }
    std::string error;
    ASSERT_TRUE(db.SaveToFile(file, &error)) << error;
  }
  // Both rounds open the same file; only the setting decides whether the message comes.
  for (const bool on : {false, true}) {
    settings->Main.IsCheckDebtsOnLoad = on;
    services->messages.clear();
    ASSERT_TRUE(Open(file));
    EXPECT_EQ(MessageShown(W("Обнаружены истекшие долги (6):"_w)), on);
  }
}

TEST_F(LifeCycle, BackupReminderWhenDueSavesFirstWhenAskedAndMovesTheNextDate) {
  const fs::path file = temp / "films.kxb";
  OpenModified(file);
  // A next date the first reminder must find due.
  settings->Backup.NextUpdateDate = "01.12.2026";
  // "Yes" to making a backup and "Yes" to saving first. The save writes 4 records, the flag
  // clears, and the next date moves on, so the backup is no longer due.
  services->messageAnswers = {IDYES, IDYES};  // make a backup, save first
  EXPECT_EQ(Run([&](TDone done) { life.RemindAboutBackup(true, done); }), true);
  EXPECT_EQ(dialogs.backupShown, 1);
  EXPECT_FALSE(DataBaseModified());
  EXPECT_EQ(RecordsInFile(file), 4);
  EXPECT_FALSE(settings->Backup.IsBackupDue());

  // Not due any more, or switched off: nothing is asked.
  services->messages.clear();
  // The second reminder asks nothing because the backup is not due. With the date set back, the
  // false argument keeps the reminder quiet as well.
  EXPECT_EQ(Run([&](TDone done) { life.RemindAboutBackup(true, done); }), true);
  settings->Backup.NextUpdateDate = "01.12.2026";
  EXPECT_EQ(Run([&](TDone done) { life.RemindAboutBackup(false, done); }), true);
  EXPECT_TRUE(services->messages.empty());
  EXPECT_EQ(dialogs.backupShown, 1);
}

// ---- With the program's own dialogs --------------------------------------------------------------------------

namespace {
// Drives the modal dialog that opens next, once it is up.
template <class Dialog>
void WhenShown(std::function<void(Dialog&)> drive) {
  // singleShot(0) fires once the event loop turns, which happens inside the modal dialog's own
  // loop. drive is copied into the lambda because WhenShown returns before it runs, and the ASSERT
  // leaves only the lambda.
  QTimer::singleShot(0, [drive] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    drive(*dialog);
  });
}
}  // namespace

// Uses the program's real widget dialogs on a plain parent widget, with the objects declared
// locally in the fixture's order.
TEST(LifeCycleWindows, LoginReadOnlyAndLoadingWindowsServeTheLifeCycle) {
  TTempFolder temp;
  TProgramFolderScope programScope(temp / "program");
  TScopedSettings settings(temp / "program");
  TScopedOpenCatalogue openScope;
  TScopedScriptedServices services;
  QWidget mainWindow;
  TFakeWindow window;
  TFakeViews views;
  TWidgetLifeCycleDialogs dialogs(&mainWindow);
  TCatalogueLifeCycle life(window, views, dialogs, *settings);
  const fs::path file = temp / "locked.kxb";
  MakeCatalogue(file, Locked("Admin", "secret"));

  const auto open = [&] {
    return RunToEnd([&](TDone done) { life.OpenStartupDatabase({"-db:" + file.string()}, done); });
  };
  // Wrong password: the test waits until the form has stopped checking, reads the status, then
  // cancels, so the open fails.
  WhenShown<TfmLogin>([](TfmLogin& form) {
    form.edLogin->setText("Admin");
    form.edPassword->setText("wrong");
    form.btnApply->click();
    ASSERT_TRUE(WaitFor([&] { return !form.Checking(); }));
    EXPECT_EQ(form.lblStatus->text(), QString::fromUtf8("Не верно введен пароль"));
    form.btnCancel->click();
  });
  EXPECT_EQ(open(), false);
  EXPECT_TRUE(MainDataBase()->FileName.empty());

  // The right pair closes the form by itself after the check, and the catalogue opens.
  WhenShown<TfmLogin>([](TfmLogin& form) {
    form.edLogin->setText("Admin");
    form.edPassword->setText("secret");
    form.btnApply->click();
  });
  EXPECT_EQ(open(), true);
  EXPECT_EQ(MainDataBase()->FileName, file);
  // After the open the loading window is hidden, and its label keeps the last text it showed.
  EXPECT_FALSE(dialogs.LoadingWindow()->isVisible());
  EXPECT_EQ(dialogs.LoadingWindow()->lblProgress->text(), QString::fromUtf8("Подготовка таблицы"));

  // Typing a password and applying it locks the catalogue.
  WhenShown<TfmReadOnlyPassword>([](TfmReadOnlyPassword& form) {
    form.edPassword->setText("lock");
    form.btnApply->click();
  });
  life.actDBReadOnlyModeExecute();
  EXPECT_TRUE(life.ReadOnlyMode());
  // Closing the form instead of answering leaves the lock on.
  WhenShown<TfmReadOnlyPassword>([](TfmReadOnlyPassword& form) { form.btnClose->click(); });
  life.actDBReadOnlyModeExecute();
  EXPECT_TRUE(life.ReadOnlyMode());
}
