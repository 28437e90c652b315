// TfmMain: the import wizard, and the main window showing the catalogue it filled.
#include <memory>

#include "CatalogueCommandsU.h"
#include "CategoryTreeModelU.h"
#include "CategoryTreeU.h"
#include "CodePageU.h"
#include "MainTreesU.h"
#include "OpenCatalogueU.h"
#include "RecordOperationsU.h"
#include "SDataBaseU.h"
#include "SettingsU.h"
#include "fmImportU.h"
#include "fmMainU.h"

void TfmMain::SetUpImport() { Handle("actDBImport", [this] { Import(); }); }

void TfmMain::Import() {
  // No import while a command is running or the catalogue is read-only.
  if (commands_ && (commands_->IsBusy() || commands_->ReadOnlyMode())) return;
  TImportHost host;
  // Without commands_, every file passes the login check.
  host.CheckLogin = [this](const std::filesystem::path& file) { return !commands_ || commands_->CheckDatabaseLogin(file); };
  host.QuerySave = [this](std::function<void(bool, bool)> done) {
    // With nothing to save, the import goes on at once: proceed, and nothing saved.
    if (!commands_ || !commands_->HasUnsavedChanges()) return done(true, false);
    // The flag is shared by two callbacks: the third one sets it when a save happens, and the
    // completion reports it as the second value of done.
    auto saved = std::make_shared<bool>(false);
    commands_->QuerySaveChanges([done, saved](bool proceed) { done(proceed, *saved); },
                                std::string("Текущая база будет закрыта. Желаете сохранить ее?"_w),
                                [saved] { *saved = true; });
  };
  // The import releases the open catalogue through CatalogueClosed before it fills a new one.
  host.ReleaseCatalogue = [this] { CatalogueClosed(); };
  // ahead is filled by the read-ahead callback and read when the catalogue is shown; the shared
  // pointer keeps it alive for both.
  auto ahead = std::make_shared<TImportAhead>();
  host.ReadAhead = ImportReadAhead(ahead);
  host.ShowCatalogue = [this, ahead] { ShowImportedCatalogue(ahead.get()); };
  TfmImport window(this, std::move(host));
  window.Prepare();
  window.exec();
}

std::function<void(const TOpenCatalogue&, const std::vector<int>&, bool)> TfmMain::ImportReadAhead(
    std::shared_ptr<TImportAhead> into) const {
  // No Settings or the setting off gives an empty function, so nothing is read ahead and ahead
  // stays as created.
  if (!Settings || !Settings->Main.IsDisplayRecordsInCatTree) return {};
  return [into](const TOpenCatalogue& target, const std::vector<int>& keys, bool linked) {
    if (!target.CatTree || !target.DataBase) return;
    const TSDataBase& db = *target.DataBase;
    // Record titles are read only for linked imports; otherwise an empty key list is passed.
    into->linkTitles = ReadLinkTitles(*target.CatTree, [&db](int key) { return GetRecordTitle(db, key); },
                                      linked ? keys : std::vector<int>{});
  };
}

void TfmMain::ShowImportedCatalogue(TImportAhead* ahead) {
  // The imported records join the view only as the active category takes them.
  if (const auto& dataSet = MainDataSet()) trees_->ApplyCategoryMask(*dataSet);
  // The table is prepared before the grid is refreshed and the trees are rebuilt, so they all show
  // the imported catalogue.
  PrepareTable(false);
  RefreshGrid();
  UpdateControls();
  UpdateCaption();
  RebuildFilterTree();
  // The titles read during the import, if any, are handed to the rebuilt category tree.
  trees_->RebuildCategoryTree(ahead ? ahead->linkTitles.get() : nullptr);
  SetSaveButtonEnabled(DataBaseModified());
}
