#pragma once
// TCatalogueLifeCycle: the rules by which the main window opens, creates, saves, replaces and closes the
// open catalogue, asks about unsaved changes, keeps the recent list, reminds about backups and holds the
// read-only lock. Widget-free: it talks to the window through TMainWindow, TLifeCycleViews and
// TLifeCycleDialogs, and to the user through Services(), so tests drive it with fakes and scripted answers.
//
// Loading, saving and the schema upgrade run as jobs (JobU.h) off the UI thread, so every operation that
// may involve one finishes later and reports through its Done callback (true/false as named below; the
// callback may also run before the call returns). While a job runs the life cycle is busy: every
// operation refuses (Done(false)), CanEdit() says no, and the loading window is application-modal.
//  - Load: the job reads the file into a fresh open-catalogue object it owns, with its saved filters and
//    category tree; on the UI thread that object replaces the open one whole.
//  - Save: the job writes the open catalogue's engine to its file. The catalogue stays in place and is
//    only read meanwhile: its Saving flag is set, so every editing road refuses (TOpenCatalogue::
//    EnsureNotSaving, CanEdit). A change that comes in all the same is kept for the next save (the
//    catalogue stays modified) rather than lost. After the file was written, a second job makes the
//    pending file changes that were listed when the save began final and puts the category file, written
//    aside by the first, in place; Saving is cleared after it.
//  - Upgrade: runs on the newly opened catalogue before the window shows it (the grids were emptied
//    through CatalogueClosed), staging its description moves in that catalogue's pending lists.
// So while IsBusy() the window reads nothing of the open catalogue beyond what its views paint, and
// changes nothing of it.
// Used on the user-interface thread only. Texts are Windows-1251.

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CategoryTreeU.h"

class TCatalogueLock;
class TJob;
struct TLinkTitles;
class TMainWindow;
class TOpenCatalogue;
struct TPendingFileChanges;
struct TPendingTexts;
struct TAsideFile;
class TSDataBase;
class TSettings;

// ---- Pure rules ------------------------------------------------------------------------------------------

// The catalogue named on the command line: the first parameter that begins with "-db:" (letter case
// counts; later ones are not looked at) gives the text after "-db:", with one leading and then one trailing
// double quote removed. A relative path is taken from ProgramFolder (backslashes become "/"); an absolute
// one, or one with ":\" or a leading "\\", stays as it is. Nothing when no parameter begins with "-db:";
// an empty path when the text is empty. Parameters are the command line without the program name, in the
// file system's encoding.
std::optional<std::filesystem::path> DatabasePathFromArguments(const std::vector<std::string>& parameters,
                                                               const std::filesystem::path& programFolder);

// The demonstration catalogue is known by its bare file name (exact letter case).
bool IsDemoDataBase(const std::filesystem::path& fileName);

// Whether the file starts like a catalogue of this program, of any version.
bool IsCatalogueFile(const std::filesystem::path& fileName);

// Removes what a catalogue keeps in its data folder: the tree files (with their backups) and the record
// folders (named by digits only). Anything else in the folder stays. A file that cannot be deleted raises
// after the rest was tried.
void DeleteCatalogueContent(const std::filesystem::path& dataFolder);

// "Обнаружены истекшие долги (n):" with one line per lent record whose return date is before Today (at
// most 20 lines, then "..."), in key order; '' when there is none. Today is a DateText.
std::string ExpiredDebtsMessage(const TSDataBase& dataBase, std::string_view today);

// ---- What the life cycle needs from the window ---------------------------------------------------------

// The dialogs and the loading window. The main window implements them with TfmLogin, TfmReadOnlyPassword,
// TfmLoginEdit, the backup window and TfmLoading; tests with fakes.
class TLifeCycleDialogs {
 public:
  virtual ~TLifeCycleDialogs() = default;
  // TfmLogin, modal: whether the user typed the stored login and a password that the stored text
  // verifies (PasswordHashU, through TLoginCheck).
  virtual bool AskDatabaseLogin(const std::filesystem::path& fileName, const std::string& login,
                                const std::string& storedPassword) = 0;
  // TfmReadOnlyPassword, modal: false when cancelled, else the typed password.
  virtual bool AskReadOnlyPassword(bool isProtected, std::string& password) = 0;
  // TfmLoginEdit on the open catalogue, modal.
  virtual void ShowLoginEdit() = 0;
  // The backup window, modal.
  virtual void ShowBackupWindow() = 0;
  // The loading window shows over the job's run and its progress (TfmLoading::Watch).
  virtual void WatchJob(TJob& job) = 0;
  // The job has finished: the loading window closes before its result or its failure is shown.
  virtual void EndWatch() = 0;
  // A step's text on the loading window (TfmLoading::SetProgressText).
  virtual void SetLoadingText(const std::string& text) = 0;
};

// Window operations of the life cycle beyond TMainWindow.
class TLifeCycleViews {
 public:
  virtual ~TLifeCycleViews() = default;
  // The open catalogue is about to be freed or replaced: the grids drop their rows and columns and
  // nothing keeps a pointer into it.
  virtual void CatalogueClosed() = 0;
  // The table for a newly opened catalogue: ApplyColumnSettings, BuildGridHeader, the view refreshed and
  // sorted by [Main] SortFieldName ascending (SetSortField without toggling), BuildSortMenu. RowsReady: the
  // load job has refreshed and sorted the view so already, off the UI thread.
  virtual void PrepareTable(bool rowsReady) = 0;
  // The expanded state of every tree node is written into the category tree and the filter store.
  virtual void StoreCategoryExpansion() = 0;
  virtual void StoreFilterExpansion() = 0;
};

// The background image downloader's queue of the open catalogue.
class TImageQueue {
 public:
  virtual ~TImageQueue() = default;
  virtual bool IsEmpty() const = 0;
  virtual void Clear() = 0;
};

// ---- The life cycle --------------------------------------------------------------------------------------

class TCatalogueLifeCycle : public QObject {
  Q_OBJECT

 public:
  using TDone = std::function<void(bool)>;

  TCatalogueLifeCycle(TMainWindow& window, TLifeCycleViews& views, TLifeCycleDialogs& dialogs, TSettings& settings,
                      QObject* parent = nullptr);
  ~TCatalogueLifeCycle() override;

  // The downloader's queue once it exists (null for none): asked before a save or a replacement and
  // cleared whenever the open catalogue is closed or replaced.
  void SetImageQueue(TImageQueue* queue) { imageQueue_ = queue; }

  // At start: the catalogue of "-db:" or, when [Common] IsLoadDefaultDB is on, [Common] DefaultDBPath,
  // opened when it is a compatible catalogue and its login passes; otherwise, or when reading it fails
  // (the failure is shown), the unnamed empty catalogue. Done(true) when a catalogue was opened.
  void OpenStartupDatabase(const std::vector<std::string>& parameters, TDone done = {});
  // Reads the file and puts it in place of the open catalogue (whose changes the caller has settled),
  // upgrading an older schema (with the backup offer) and saving the upgrade, then adds it to the recent
  // list. Done(false) and nothing changed when the file does not exist; when reading fails the failure is
  // shown with what stays open: the catalogue that was open stays as it was (at start, or with none, the
  // unnamed empty catalogue takes the place), and the recent list stays.
  // The catalogue is held by its lock (CatalogueLockU.h) while it is open. When another copy of the
  // program has it open, the user is told and chooses: it opens read-only (ReadOnlyMode, without a
  // password; nothing of it is written, not even the trees' options), or it is not opened (Done(false)).
  // It opens read-only so too, with the reason told, when the journal of a run that ended without finishing
  // could not be finished now: that journal stays, and every later opening tries it again.
  void LoadDatabase(const std::filesystem::path& fileName, TDone done = {});
  // Writes the catalogue (when modified), commits the pending file changes after the file was written,
  // and writes the category tree and the filters (when modified) and their options. Done(true) when
  // everything that had to be written was; a failure is shown and leaves the catalogue marked modified.
  void SaveDatabase(TDone done = {});
  // At closing: asks to save unsaved changes. Done(true) to go on (saved, or dropped by "No" with the
  // pending file changes rolled back); false to stay (Cancel, or the save did not happen).
  // Question, when not empty, is asked in place of the usual one. Saved (when given) is called before
  // Done when the user's "Yes" wrote the changes.
  void QuerySaveChanges(TDone done = {}, std::string question = {}, std::function<void()> saved = {});
  // True when the file has no login, or the user got in.
  bool CheckDatabaseLogin(const std::filesystem::path& fileName);
  // At closing, when [BackUp] says a backup is due (not for the demonstration catalogue).
  void RemindAboutBackup(bool Enabled, TDone done = {});
  void ShowExpiredDebts();
  // The recent catalogues for miLoadRecentDB, most recent first (captions: the full paths).
  std::vector<std::string> RecentDatabases() const;
  void RecentDatabaseClick(int index, TDone done = {});
  // Frees the open catalogue for good (the window closes after QuerySaveChanges went on).
  void CloseCatalogue();

  // Actions.
  void actNewDBExecute(TDone done = {});
  void actLoadDBExecute(TDone done = {});
  void actSaveDBExecute(TDone done = {});
  void actShowBackupWindowExecute(TDone done = {});
  void actSetPasswordDBExecute();
  // Done(true) when the lock changed. A catalogue read while another copy had it open is made editable
  // only under its own lock and read again, since that copy may have saved it meanwhile; while the other
  // copy still has it, the user may close it here instead.
  void actDBReadOnlyModeExecute(TDone done = {});

  // The read-only lock of the run, also on while the open catalogue is one that another copy has open.
  bool ReadOnlyMode() const { return readOnlyMode_; }
  // The one guard of every editing road: false, with the reason shown, while the catalogue is locked,
  // while no catalogue file is open, or while a job runs.
  bool CanEdit();
  // The same without a message (for enabling actions).
  bool EditingAllowed() const;
  bool IsBusy() const { return busy_; }
  // Whether a catalogue with a file is open.
  static bool IsCatalogueOpen();

 private:
  // Lock: the file's lock when the caller has taken it already.
  void LoadDatabaseAs(const std::filesystem::path& fileName, bool atStartup, TDone done,
                      std::shared_ptr<TCatalogueLock> lock = {});
  bool LockForOpening(const std::filesystem::path& fileName, std::shared_ptr<TCatalogueLock>& lock, bool& readOnly);
  void ReopenForEditing(TDone done);
  void SaveTreeOptions();
  void AfterLoad(const std::filesystem::path& fileName, TDone done, std::shared_ptr<TLinkTitles> linkTitles);
  void UpgradeOpenCatalogue(const std::filesystem::path& fileName, std::function<void()> then);
  void FinishOpen(const std::filesystem::path& fileName, bool rowsReady, TDone done);
  void FinishFileChangesAfterSave(std::shared_ptr<const TPendingTexts> taken,
                                  std::shared_ptr<TPendingFileChanges> written,
                                  std::shared_ptr<TPendingFileChanges> commit,
                                  std::shared_ptr<const std::vector<TAsideFile>> aside,
                                  std::optional<TCatTree::TOptions> asideTree, bool changedMeanwhile,
                                  std::function<void(bool)> alongside, TDone done);
  // PlacedTree: a save of the catalogue has put the category file in place, the tree's text with these
  // options, and the tree has not changed since.
  void SaveTrees(TDone done, std::optional<TCatTree::TOptions> placedTree = std::nullopt);
  void AskBeforeReplace(TDone proceed, std::string question = {});
  void OpenChosen(const std::filesystem::path& fileName, TDone done);
  void CreateChosen(TDone done);
  void InstallUnnamed();
  void Replace(std::unique_ptr<TOpenCatalogue> next);
  void ClearImageQueue();
  bool ImageQueueEmpty() const;
  void StartJob(std::unique_ptr<TJob> job, std::function<void(const std::string&)> finished);

  TMainWindow& window_;
  TLifeCycleViews& views_;
  TLifeCycleDialogs& dialogs_;
  TSettings& settings_;
  TImageQueue* imageQueue_ = nullptr;
  bool busy_ = false;
  bool readOnlyMode_ = false;
  std::string readOnlyPassword_;
  // ReadOnlyMode is on because of the open catalogue itself: it is open in another copy of the program, or
  // the journal a killed run left beside it could not be finished and stays for a later run. Either way
  // nothing of it is written, and unlocking reads it again.
  bool heldElsewhere_ = false;
};
