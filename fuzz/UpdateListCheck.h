#pragma once
// Checks that hold for every update list read from any text; shared by the corpus test and the fuzz target.
// Returns "" when they hold, else what is wrong.

#include <string>
#include <string_view>

#include "SettingsU.h"
#include "UpdateListU.h"

namespace update_list_check {

inline std::string CheckRead(std::string_view text) {
  TUpdateList list;
  auto kept = std::make_unique<TUpdateItem>();
  kept->Name = "kept";
  list.AddItem(std::move(kept));
  const std::string before = list.BuildXml();
  const std::string error = list.LoadFromText(text, true);
  if (!error.empty()) return list.BuildXml() == before ? "" : "a refused list changed the list";
  if (list.Items.size() > TUpdateList::kMaxItems) return "more items than the cap";
  for (const auto& item : list.Items)
    for (const auto& a : item->Versions)
      for (const auto& b : item->Versions)
        if (CompareVersions(a->Version, b->Version) != -CompareVersions(b->Version, a->Version))
          return "version order not antisymmetric: " + a->Version + " / " + b->Version;
  TUpdateSettValues settings;
  settings.IsDisplayNotCertifiedPlugins = false;
  list.FilterNewVersions({{"p", "a", "1.0", "p.kpw"}}, settings);
  for (const auto& item : list.Items) {
    if (item->Versions.empty()) return "an item without versions stayed: " + item->Name;
    if (item->Kind == ukPluginWeb && !IsPluginFileName(item->FileName)) return "a bad plug-in file name stayed";
  }
  return {};
}

}  // namespace update_list_check
