#pragma once
// Reading the first worksheet of an Excel workbook (.xls) into a grid of texts, through FreeXL. Sheet row i
// (from 0) lands in grid row i; every cell as Windows-1251 text, trimmed: integers and dates as the program
// writes them (a double with ",", a date "dd.mm.yyyy"), a time of day as "hh:mm:ss". Rows at the end whose
// cells are all blank are dropped, keeping at least one row.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ColumnMapU.h"

struct TWorkbook {
  std::string Sheet;  // the first worksheet's name
  TCellGrid Grid;
  // Grid rows (from 0) with a cell that had characters the code page lacks, now '?', in row order.
  std::vector<int> LostLetterRows;
};

// The message that names the rows below the heading (as the spreadsheet numbers them) whose cells had
// characters the code page lacks; '' when there are none.
std::string LostLettersNotice(const TWorkbook& book);

// Raises Exception with a message that names the file and the reason: missing, empty, not a workbook or
// damaged, protected by a password, a sheet without cells, or the sheet, row and column of a cell that
// could not be read. Cancelled, when given, is asked between rows; a cancel raises too.
TWorkbook ReadWorkbook(const std::filesystem::path& file, const std::function<bool()>& cancelled = {});
// 'лист "Sheet", строка Row + 1, столбец <letters>' for a 0-based grid row and column (no column when
// Column is below 0): where a failure lies, as the spreadsheet shows it.
std::string CellPlace(std::string_view sheet, int row, int column);
// The spreadsheet's name of a 0-based column: A, B, ..., Z, AA, ...
std::string ColumnLetters(int column);
