#pragma once
// What the main window asks of the catalogue life cycle: opening the start-up catalogue, new, open, save,
// the recent list, the question about unsaved changes, the backup reminder at closing, the catalogue
// password and the read-only lock. The main window owns one implementation and routes its actions to it;
// without one, those actions stay disabled and the window starts with no catalogue.
//
// Loading and saving run off the user-interface thread, so the questions asked at closing answer through
// a callback (it may also run before the call returns). While IsBusy() the window enables nothing that
// reads or changes the catalogue.
//
// The life cycle reaches the window back through TMainWindow (MainWindowU.h) and TCatalogueShell below.
// Used on the user-interface thread only; a failure is raised as an Exception and shown by the slot guard.

#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>

#include "CatalogueLifeCycleU.h"
#include "MainWindowU.h"

class QWidget;

class TCatalogueCommands {
 public:
  using TDone = std::function<void(bool)>;
  virtual ~TCatalogueCommands() = default;

  // At start-up, inside the window's creation: the catalogue named by "-db:" in arguments (the program's
  // arguments without the program itself) or the default one, else an unnamed empty catalogue.
  virtual void OpenStartupDatabase(const QStringList& arguments) = 0;
  virtual void NewCatalogue() = 0;                    // actNewDB
  virtual void LoadCatalogue() = 0;                   // actLoadDB
  virtual void SaveCatalogue() = 0;                   // actSaveDB
  virtual void RecentDatabaseClick(int index) = 0;    // item Index of miLoadRecentDB ([Main] LastLoadedDbs)
  // Done(true): the catalogue in memory may be closed or replaced; false: stay. Question replaces the usual
  // save question when not empty. Saved (when given) is called before Done when "Yes" wrote the changes.
  virtual void QuerySaveChanges(TDone done, std::string question, std::function<void()> saved = {}) = 0;
  // At closing, before QuerySaveChanges, when the catalogue holds a record. Done when it is over.
  virtual void RemindAboutBackup(bool enabled, TDone done) = 0;
  virtual void ShowBackupWindow() = 0;                // actShowBackupWindow
  // True when no login is needed or the user got in.
  virtual bool CheckDatabaseLogin(const std::filesystem::path& fileName) = 0;
  virtual void SetPasswordDB() = 0;                   // actSetPasswordDB
  virtual void SwitchReadOnlyMode() = 0;              // actDBReadOnlyMode
  // Frees the open catalogue for good, dropping what was not saved (the window closes).
  virtual void CloseCatalogue() = 0;

  // The read-only lock of the run.
  virtual bool ReadOnlyMode() const = 0;
  // A load or save holds the catalogue.
  virtual bool IsBusy() const = 0;
  // The catalogue, its category tree or its filters hold changes not written yet.
  virtual bool HasUnsavedChanges() const = 0;
};

// What the life cycle needs of the main window beyond TMainWindow: the views it empties and prepares, and
// the pieces below.
class TCatalogueShell : public TMainWindow, public TLifeCycleViews {
 public:
  // The owner of modal windows and of the progress window.
  virtual QWidget* OwnerWindow() = 0;
  // The save button mirrors unsaved changes; the save action keeps the enabling of UpdateControls.
  virtual void SetSaveButtonEnabled(bool enabled) = 0;
  // The on state of actDBReadOnlyMode.
  virtual void SetReadOnlyChecked(bool checked) = 0;
  // The menu of recent catalogues is built again from [Main] LastLoadedDbs.
  virtual void BuildRecentMenu() = 0;
  // After an opening (also a failed one), once the loading window and the messages are gone: the window
  // is active and the grid that shows the catalogue holds the keyboard.
  virtual void FocusGrid() = 0;
};

// Makes the life cycle of a main window; the window calls it once, before it opens the start-up catalogue.
using TCatalogueCommandsFactory = std::function<std::unique_ptr<TCatalogueCommands>(TCatalogueShell& shell)>;
