// TfmMain: the import wizard, and the main window showing the catalogue it filled.
#include <memory>

#include "CatalogueCommandsU.h"
#include "CodePageU.h"
#include "MainTreesU.h"
#include "OpenCatalogueU.h"
#include "fmImportU.h"
#include "fmMainU.h"

void TfmMain::SetUpImport() { Handle("actDBImport", [this] { Import(); }); }

void TfmMain::Import() {
  if (commands_ && (commands_->IsBusy() || commands_->ReadOnlyMode())) return;
  TImportHost host;
  host.CheckLogin = [this](const std::filesystem::path& file) { return !commands_ || commands_->CheckDatabaseLogin(file); };
  host.QuerySave = [this](std::function<void(bool, bool)> done) {
    if (!commands_ || !commands_->HasUnsavedChanges()) return done(true, false);
    auto saved = std::make_shared<bool>(false);
    commands_->QuerySaveChanges([done, saved](bool proceed) { done(proceed, *saved); },
                                std::string("Текущая база будет закрыта. Желаете сохранить ее?"_w),
                                [saved] { *saved = true; });
  };
  host.ReleaseCatalogue = [this] { CatalogueClosed(); };
  host.ShowCatalogue = [this] {
    // The imported records join the view only as the active category takes them.
    if (const auto& dataSet = MainDataSet()) trees_->ApplyCategoryMask(*dataSet);
    PrepareTable(false);
    RefreshGrid();
    UpdateControls();
    UpdateCaption();
    RebuildFilterTree();
    RebuildCategoryTree();
    SetSaveButtonEnabled(DataBaseModified());
  };
  TfmImport window(this, std::move(host));
  window.Prepare();
  window.exec();
}
