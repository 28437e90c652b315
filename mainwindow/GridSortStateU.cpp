/*
 * Keeps a grid's primary and secondary sort fields and their direction, with a fixed field to fall
 * back on.
 */
#include "GridSortStateU.h"

void TGridSortState::SetSortField(std::string_view field, bool toggle) {
  // A new field, or any call without toggle, moves the old primary to secondary and sorts
  // ascending.
  if (field != Primary || !toggle) {
    Descending = false;
    Secondary = Primary;
  } else {
    Descending = !Descending;
  }
  Primary = std::string(field);
}

bool TGridSortState::FallBack(const std::function<bool(std::string_view)>& hasField) {
  if (hasField && hasField(Primary)) return false;
  Primary = std::string(kFallbackField);
  return true;
}
