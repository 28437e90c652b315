// TfmMain: the web search over the marked records, asked as a batch or for the first of them.
#include <vector>

#include "OpenCatalogueU.h"
#include "SDataSetU.h"
#include "SettingsU.h"
#include "dmWebU.h"
#include "fmMainU.h"
#include "fmWebSearchTypeU.h"
#include "fmWebSearchU.h"

void TfmMain::SetUpWebSearch() {
  if (dmWeb) Handle("actWebSearch", [this] { WebSearch(); });
}

void TfmMain::WebSearch() {
  if (!CanEditRecords() || !dmWeb || !Settings) return;
  std::vector<int> keys;  // none for an empty view: the window works on no record
  if (MainDataSet()->Count() > 0) {
    const std::vector<int> marked = MarkedKeys();
    bool batch = false;
    if (marked.size() >= 2) {
      TfmWebSearchType question(this, Settings->WebSearch);
      question.SetRecordCount(static_cast<int>(marked.size()));
      question.exec();
      if (!question.Accepted()) return;
      batch = question.BatchChosen();
    }
    if (batch)
      keys = marked;
    else if (!marked.empty())
      keys.push_back(marked.front());
  }
  {
    TfmWebSearch window(this, ProgramWebSearchContext());
    window.PrepareForRecords(keys);
    window.exec();
  }
  const int key = dmWeb->GetSearchRecordKey();
  RefreshGrid();
  if (key != -1) {
    SelectRecordByKey(key);
    if (MainDataSet() && MainDataSet()->Count() == 1) SelectRow(0);
  }
  SetSaveButtonEnabled(DataBaseModified());
}
