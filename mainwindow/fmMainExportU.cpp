// TfmMain: the export wizard over the marked records.
#include "IntegerListU.h"
#include "OpenCatalogueU.h"
#include "RecordGridsU.h"
#include "SelectedKeysU.h"
#include "fmExportU.h"
#include "fmMainU.h"

void TfmMain::SetUpExport() { Handle("actExport", [this] { Export(); }); }

void TfmMain::Export() {
  // Nothing is exported without an open database.
  if (!MainDataBase()) return;
  TExportSelection selection;
  const TSelectedKeys& selected = grids_->SelectedKeys();
  TIntegerList keys;
  // The selected keys are copied from the TIntegerList into the selection, along with the
  // selection's total size and time.
  selected.GetKeys(keys);
  for (int i = 0; i < keys.Count(); ++i) selection.Keys.push_back(keys.Get(i));
  selection.TotalSize = selected.TotalSize();
  selection.TotalTime = selected.TotalTime();
  // The selection is moved into the wizard, which runs as a modal dialog.
  TfmExport window(this, std::move(selection));
  window.Prepare();
  window.exec();
}
