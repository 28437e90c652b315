/*
 * Keeps the mapping as a vector of (field name, column) pairs searched in order. The grid is
 * edited alongside the map, so deleting a column shifts both the cells and the later mappings
 * left. Map is the entry point: it clears the column, then SetColumn moves the field onto it.
 */
#include "ColumnMapU.h"

#include <algorithm>

// Each field keeps one line: an existing line gets the new column, otherwise a line is appended.
void TColumnMap::SetColumn(int column, std::string_view name) {
  for (auto& line : lines_)
    if (line.first == name) {
      line.second = column;
      return;
    }
  lines_.emplace_back(std::string(name), column);
}

// Only the first line holding the column is erased.
void TColumnMap::RemoveColumn(int column) {
  const auto it = std::find_if(lines_.begin(), lines_.end(), [column](const auto& line) { return line.second == column; });
  if (it != lines_.end()) lines_.erase(it);
}

void TColumnMap::Map(int column, std::string_view name) {
  RemoveColumn(column);
  if (!name.empty()) SetColumn(column, name);
}

int TColumnMap::ColumnOf(std::string_view name) const {
  // Asked for every field of every row, mostly for fields not mapped: the lengths settle most lines.
  for (const auto& line : lines_)
    if (line.first.size() == name.size() && line.first == name) return line.second;
  return -1;
}

std::string TColumnMap::FieldOfColumn(int column) const {
  for (const auto& line : lines_)
    if (line.second == column) return line.first;
  return {};
}

const std::string& TColumnMap::GetCell(const TCellGrid& grid, std::string_view name, int row) const {
  // The static empty string keeps the returned reference valid. A row out of range, an unmapped
  // field or a short row gives it; column 4 on a row of 3 cells, for example.
  static const std::string kNone;
  const int column = ColumnOf(name);
  if (column < 0 || row < 0 || row >= static_cast<int>(grid.size())) return kNone;
  const auto& cells = grid[static_cast<std::size_t>(row)];
  return column < static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(column)] : kNone;
}

// Deleting column 2 removes its mapping, column 5 becomes 4 and column 1 stays.
void TColumnMap::DeleteColumn(int column) {
  RemoveColumn(column);
  for (auto& line : lines_)
    if (line.second > column) --line.second;
}

void DeleteGridColumn(TCellGrid& grid, TColumnMap& map, int column) {
  // Rows shorter than the column are left as they are.
  if (column < 0) return;
  for (auto& row : grid)
    if (column < static_cast<int>(row.size())) row.erase(row.begin() + column);
  map.DeleteColumn(column);
}

void DeleteGridRow(TCellGrid& grid, int row) {
  if (row >= 0 && row < static_cast<int>(grid.size())) grid.erase(grid.begin() + row);
}

int GridColumnCount(const TCellGrid& grid) {
  std::size_t count = 0;
  for (const auto& row : grid) count = std::max(count, row.size());
  return static_cast<int>(count);
}
