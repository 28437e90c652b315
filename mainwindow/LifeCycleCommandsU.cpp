/*
 * Passes the main window's catalogue commands to a TCatalogueLifeCycle built over the shell and
 * the owned dialogs, and refreshes the window around each operation. Commands that take a
 * completion callback go through Run. Run lets the window take its actions away while a job holds
 * the catalogue. When the operation reports its result, Run restores those actions, updates the
 * read-only check and, after an opening, gives the grid the focus. Login checks, setting a
 * password and closing go straight to the life cycle, with no refresh around them.
 */
#include "LifeCycleCommandsU.h"

#include <string>
#include <vector>

#include "CategoryTreeU.h"
#include "CodePageQtU.h"
#include "FilterU.h"
#include "dmMainU.h"

// The life cycle gets the shell in two roles and the dialogs by reference. dialogs_ is declared
// before lifeCycle_, so it is already set when *dialogs_ is read here.
TLifeCycleCommands::TLifeCycleCommands(TCatalogueShell& shell, std::unique_ptr<TLifeCycleDialogs> dialogs,
                                       TSettings& settings)
    : shell_(shell),
      dialogs_(std::move(dialogs)),
      lifeCycle_(std::make_unique<TCatalogueLifeCycle>(shell, shell, *dialogs_, settings)) {}

TLifeCycleCommands::~TLifeCycleCommands() = default;

void TLifeCycleCommands::Run(const std::function<void(TDone)>& operation, TDone done, bool opening) {
  // The shared flag records whether the operation called back before returning. It is shared
  // because the callback may run after Run has returned. If the callback already ran, it refreshed
  // the controls itself, so the refresh after the call is skipped.
  auto over = std::make_shared<bool>(false);
  operation([this, over, opening, done = std::move(done)](bool result) {
    *over = true;
    // An opening may bring the read-only mode of a catalogue that another copy has open, or end it.
    shell_.SetReadOnlyChecked(lifeCycle_->ReadOnlyMode());
    shell_.UpdateControls();
    if (opening) shell_.FocusGrid();
    if (done) done(result);
  });
  // A job holds the catalogue now: the window takes its actions away until Done.
  if (!*over) shell_.UpdateControls();
}

void TLifeCycleCommands::OpenStartupDatabase(const QStringList& arguments) {
  std::vector<std::string> parameters;
  for (const QString& argument : arguments) parameters.push_back(codepage::PathFromQString(argument).native());
  // The operation is called inside Run, so capturing the local parameter list by reference holds
  // for that call.
  Run([&](TDone done) { lifeCycle_->OpenStartupDatabase(parameters, std::move(done)); }, {}, true);
}

void TLifeCycleCommands::NewCatalogue() {
  Run([this](TDone done) { lifeCycle_->actNewDBExecute(std::move(done)); }, {}, true);
}

void TLifeCycleCommands::LoadCatalogue() {
  Run([this](TDone done) { lifeCycle_->actLoadDBExecute(std::move(done)); }, {}, true);
}

void TLifeCycleCommands::SaveCatalogue() {
  Run([this](TDone done) { lifeCycle_->actSaveDBExecute(std::move(done)); });
}

void TLifeCycleCommands::RecentDatabaseClick(int index) {
  Run([this, index](TDone done) { lifeCycle_->RecentDatabaseClick(index, std::move(done)); }, {}, true);
}

void TLifeCycleCommands::QuerySaveChanges(TDone done, std::string question, std::function<void()> saved) {
  // The caller's done goes to Run, while the life cycle gets Run's wrapper. Done therefore sees
  // the result only after the window has been refreshed.
  Run([this, question, saved](TDone finished) { lifeCycle_->QuerySaveChanges(std::move(finished), question, saved); },
      std::move(done));
}

void TLifeCycleCommands::RemindAboutBackup(bool enabled, TDone done) {
  Run([this, enabled](TDone finished) { lifeCycle_->RemindAboutBackup(enabled, std::move(finished)); },
      std::move(done));
}

void TLifeCycleCommands::ShowBackupWindow() {
  Run([this](TDone done) { lifeCycle_->actShowBackupWindowExecute(std::move(done)); });
}

bool TLifeCycleCommands::CheckDatabaseLogin(const std::filesystem::path& fileName) {
  return lifeCycle_->CheckDatabaseLogin(fileName);
}

// No completion callback and no control refresh here, unlike the Run commands.
void TLifeCycleCommands::SetPasswordDB() { lifeCycle_->actSetPasswordDBExecute(); }

void TLifeCycleCommands::SwitchReadOnlyMode() {
  Run([this](TDone done) { lifeCycle_->actDBReadOnlyModeExecute(std::move(done)); }, {}, true);
}

void TLifeCycleCommands::CloseCatalogue() { lifeCycle_->CloseCatalogue(); }

bool TLifeCycleCommands::ReadOnlyMode() const { return lifeCycle_->ReadOnlyMode(); }

bool TLifeCycleCommands::IsBusy() const { return lifeCycle_->IsBusy(); }

// Any one of three sources counts: the database's modified flag, the category tree or the filter
// store. A missing tree or store counts as unmodified.
bool TLifeCycleCommands::HasUnsavedChanges() const {
  return DataBaseModified() || (CatTree() && CatTree()->IsModified()) ||
         (FilterStore() && FilterStore()->IsModified());
}
