/*
 * Adapts the real main window to the refresh interface that the options window calls after an
 * apply, and hands it out through MakeOptionsMainWindow. Most calls go straight to TfmMain. The
 * grid and data-set calls do nothing without an open data set. The skin and internet calls do
 * nothing when their objects are missing.
 */
#include "OptionsRefreshU.h"

#include "MainTreesU.h"
#include "OpenCatalogueU.h"
#include "OptionsRulesU.h"
#include "RecordGridsU.h"
#include "SDataSetU.h"
#include "SettingsU.h"
#include "ToolbarSkinsU.h"
#include "dmWebU.h"
#include "fmMainU.h"

namespace {

// The refresh calls of an apply, made on the real main window.
class TMainWindowRefresh : public TOptionsMainWindow {
 public:
  explicit TMainWindowRefresh(TfmMain& main) : main_(main) {}
  bool ApplySkin(const std::string& skinName) override {
    if (!main_.ToolbarSkins) return false;
    const bool found = main_.ToolbarSkins->ApplySkin(skinName);
    // The tree panel is refitted after every skin attempt, even when the skin was not found.
    main_.FitTreePanelToBars();
    return found;
  }
  void ApplyColumnSettings() override {
    if (MainDataSet()) main_.Grids().ApplyColumnSettings();
  }
  void BuildGridHeader() override {
    if (MainDataSet()) main_.Grids().BuildGridHeader();
  }
  void RefreshDataSet() override {
    const auto& dataSet = MainDataSet();
    if (!dataSet) return;
    // The category filter's options may have changed: the view takes them at once.
    main_.Trees().ApplyCategoryMask(*dataSet);
    dataSet->Refresh();
  }
  void SetSortField(const std::string& field) override {
    // Without an attached grid the sort field is left as it was.
    if (MainDataSet() && main_.Grids().IsAttached()) main_.Grids().SetSortField(field, false);
  }
  void RefreshGrid() override { main_.RefreshGrid(); }
  void UpdateControls() override { main_.UpdateControls(); }
  void UpdateCaption() override { main_.UpdateCaption(); }
  void RebuildFilterTree() override { main_.RebuildFilterTree(); }
  void RebuildCategoryTree() override { main_.RebuildCategoryTree(); }
  std::vector<std::string> ListSkins() override {
    return main_.ToolbarSkins ? main_.ToolbarSkins->ListSkins() : std::vector<std::string>{};
  }
  void ApplyInetSettings() override {
    if (dmWeb && Settings) dmWeb->ApplySettings(*Settings);
  }

 private:
  TfmMain& main_;
};

}  // namespace

std::unique_ptr<TOptionsMainWindow> MakeOptionsMainWindow(TfmMain& main) {
  return std::make_unique<TMainWindowRefresh>(main);
}
