// TfmMain: the auto-fill window, and the main window brought up to date with the records it added.
#include "CategoryTreeU.h"
#include "OpenCatalogueU.h"
#include "SettingsU.h"
#include "bsqMIwrapper.h"
#include "fmAutoU.h"
#include "fmMainU.h"

void TfmMain::SetUpAuto() { Handle("actAuto", [this] { Auto(); }); }

void TfmMain::Auto() {
  if (!CanEditRecords()) return;
  // The category the tree has active: for a selected record link, the category that holds it.
  const int categoryId = CatTree() ? CatTree()->ActiveCategoryId : 0;
  int lastAdded = -1;
  {
    TfmAuto window(this);
    window.Prepare(categoryId);
    window.exec();
    lastAdded = window.LastAddedKey();
  }
  // The scan may have loaded the technical-data library; it is not kept past the window.
  UnloadMediaInfo();
  SetSaveButtonEnabled(DataBaseModified());
  if (lastAdded >= 0 && Settings) Settings->Main.ActiveRecordKey = lastAdded;
  RefreshGrid();
  RebuildCategoryTree();
}
