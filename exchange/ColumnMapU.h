#pragma once
// The workbook grid and the map from its columns to catalogue fields that the import wizard edits. A field
// is mapped to at most one column; a column names at most one field (the first mapping that names it
// counts). Texts are Windows-1251.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Rows of cells; row 0 is the sheet's own heading and is never imported.
using TCellGrid = std::vector<std::vector<std::string>>;

class TColumnMap {
 public:
  // Maps the field to Column, in place of the column it had.
  void SetColumn(int column, std::string_view name);
  // Drops the first mapping of Column.
  void RemoveColumn(int column);
  // Column drops its mapping, then takes Name ('' leaves it unmapped); another column holding Name loses it.
  void Map(int column, std::string_view name);
  // -1 when the field is not mapped.
  int ColumnOf(std::string_view name) const;
  // '' when the column is not mapped.
  std::string FieldOfColumn(int column) const;
  bool IsMapped(std::string_view name) const { return ColumnOf(name) >= 0; }
  bool IsColumnMapped(int column) const { return !FieldOfColumn(column).empty(); }
  bool Empty() const { return lines_.empty(); }
  // The cell of the field's column in Row; '' when the field is not mapped or the cell lies outside the grid.
  const std::string& GetCell(const TCellGrid& grid, std::string_view name, int row) const;
  // Column leaves the map; the mappings of later columns move one column to the left.
  void DeleteColumn(int column);

 private:
  std::vector<std::pair<std::string, int>> lines_;  // field name, column
};

// Removes the column from the grid and from the map: later columns and their mappings move left.
void DeleteGridColumn(TCellGrid& grid, TColumnMap& map, int column);
// Removes the row; nothing for a row outside the grid.
void DeleteGridRow(TCellGrid& grid, int row);
// The grid's column count: the longest row's length.
int GridColumnCount(const TCellGrid& grid);
