#pragma once
// The sort of the record grids: a primary field, the field that was primary before it (the secondary),
// and the direction. A header click on the primary column flips the direction; on another column it
// makes that field primary and ascending, and the old primary the secondary.

#include <functional>
#include <string>
#include <string_view>

class TGridSortState {
 public:
  // The field the grids fall back to when the catalogue lacks the primary field.
  static constexpr std::string_view kFallbackField = "NFilm";

  std::string Primary = "Name";
  std::string Secondary = "NFilm";
  bool Descending = false;

  // A new primary field, or the same one again with Toggle: the direction flips. Without Toggle the
  // order always becomes ascending, and the secondary the primary before.
  void SetSortField(std::string_view field, bool toggle);
  // The primary becomes kFallbackField when HasField does not know it; true when it changed.
  bool FallBack(const std::function<bool(std::string_view)>& hasField);

  // "Сортировка: <primary>+<secondary>" with the fields' captions ('' for a field the catalogue lacks),
  // the hint of the sort button and of the status bar's sort label.
  std::string HintText(const std::function<std::string(std::string_view field)>& captionOf) const;

  bool operator==(const TGridSortState&) const = default;
};
