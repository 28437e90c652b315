#pragma once
// TLifeCycleCommands: the main window's catalogue commands carried out by TCatalogueLifeCycle. The window's
// enabling follows the life cycle's busy state: it is refreshed when an operation starts a job and again
// when the operation is over.

#include <memory>

#include "CatalogueCommandsU.h"
#include "CatalogueLifeCycleU.h"

class TSettings;

class TLifeCycleCommands final : public TCatalogueCommands {
 public:
  // The dialogs are the program's windows in the program and scripted fakes in tests.
  TLifeCycleCommands(TCatalogueShell& shell, std::unique_ptr<TLifeCycleDialogs> dialogs, TSettings& settings);
  ~TLifeCycleCommands() override;

  void OpenStartupDatabase(const QStringList& arguments) override;
  void NewCatalogue() override;
  void LoadCatalogue() override;
  void SaveCatalogue() override;
  void RecentDatabaseClick(int index) override;
  void QuerySaveChanges(TDone done, std::string question, std::function<void()> saved = {}) override;
  void RemindAboutBackup(bool enabled, TDone done) override;
  void ShowBackupWindow() override;
  bool CheckDatabaseLogin(const std::filesystem::path& fileName) override;
  void SetPasswordDB() override;
  void SwitchReadOnlyMode() override;
  void CloseCatalogue() override;
  bool ReadOnlyMode() const override;
  bool IsBusy() const override;
  bool HasUnsavedChanges() const override;

  TCatalogueLifeCycle& LifeCycle() { return *lifeCycle_; }

 private:
  // Runs an operation that may finish later; done (may be empty) gets its result. An opening gives the
  // grid the keyboard when it is over.
  void Run(const std::function<void(TDone)>& operation, TDone done = {}, bool opening = false);

  TCatalogueShell& shell_;
  std::unique_ptr<TLifeCycleDialogs> dialogs_;
  // Declared last: freed first, so a job still running is cancelled while the dialogs still exist.
  std::unique_ptr<TCatalogueLifeCycle> lifeCycle_;
};
