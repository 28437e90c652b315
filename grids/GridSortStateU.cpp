/*
 * Keeps the grids' sort as a primary field, a secondary field and a direction, falls back to a
 * fixed field when the primary is unknown, and builds the hint text from both fields' captions.
 */
#include "GridSortStateU.h"

#include "CodePageU.h"

void TGridSortState::SetSortField(std::string_view field, bool toggle) {
  // A click on the primary again without toggle also copies it into Secondary, so both can name
  // the same field.
  if (field != Primary || !toggle) {
    Descending = false;
    Secondary = Primary;
  } else {
    Descending = !Descending;
  }
  Primary = std::string(field);
}

bool TGridSortState::FallBack(const std::function<bool(std::string_view)>& hasField) {
  // A null hasField counts as not knowing the field.
  if (hasField && hasField(Primary)) return false;
  Primary = std::string(kFallbackField);
  return true;
}

std::string TGridSortState::HintText(const std::function<std::string(std::string_view field)>& captionOf) const {
  const auto caption = [&captionOf](const std::string& field) { return captionOf ? captionOf(field) : std::string(); };
  return std::string("Сортировка: "_w) + caption(Primary) + "+" + caption(Secondary);
}
