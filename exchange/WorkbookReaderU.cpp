/*
 * Reads the first worksheet of an .xls file through FreeXL into a grid of texts, converting each
 * cell by its type in CellText and noting the rows where text lost characters to the code page.
 * ReadWorkbook checks the file, opens it, tells a password-protected book apart from a damaged
 * one, then reads row by row, asking Cancelled between rows. It drops trailing blank rows before
 * returning. Every failure goes through Fail as an Exception naming the file, and THandle closes
 * the FreeXL handle on every exit. LostLettersNotice turns the noted rows into a message.
 */
#include "WorkbookReaderU.h"

#include <freexl.h>

#include <cstdio>
#include <memory>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "TextU.h"
#include "VariantU.h"

namespace fs = std::filesystem;
using codepage::PathText;
using codepage::FromUtf8;

namespace {
// Turns a literal's view into a std::string so message pieces can be joined with +.
std::string S(std::string_view text) { return std::string(text); }

// Lets unique_ptr close the FreeXL handle on every way out, including the throws from Fail.
struct TCloser {
  void operator()(const void* handle) const { freexl_close(handle); }
};
using THandle = std::unique_ptr<const void, TCloser>;

// Never returns: the message is the fixed lead, the path as text, a line break, then the reason.
[[noreturn]] void Fail(const fs::path& file, std::string_view reason) {
  throw Exception(S("Не удалось считать информацию из файла "_w) + PathText(file) + ":\r\n" + std::string(reason));
}

// "yyyy-mm-dd..." as "dd.mm.yyyy..."; anything else as it is.
std::string DateTextOf(std::string_view iso) {
  // Texts shorter than ten characters, or without dashes at positions 4 and 7, pass unchanged;
  // "abcd-ef-gh rest" becomes "gh.ef.abcd rest".
  if (iso.size() < 10 || iso[4] != '-' || iso[7] != '-') return std::string(iso);
  std::string text = std::string(iso.substr(8, 2)) + "." + std::string(iso.substr(5, 2)) + "." +
                     std::string(iso.substr(0, 4));
  if (iso.size() > 10) text += std::string(iso.substr(10));
  return text;
}

// *Kept turns false when a text lost characters the code page lacks.
std::string CellText(const FreeXL_CellValue& cell, bool& kept) {
  // Any cell type not listed gives an empty text.
  switch (cell.type) {
    case FREEXL_CELL_INT:
      return std::to_string(cell.value.int_value);
    case FREEXL_CELL_DOUBLE:
      return FloatToText(cell.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT: {
      bool lossless = true;
      std::string text = FromUtf8(cell.value.text_value ? cell.value.text_value : "", &lossless);
      // Kept only ever goes from true to false, so one lossy cell marks the whole row.
      kept = kept && lossless;
      // Most cells have nothing to trim: they keep their text rather than take a copy.
      const std::string_view kept = TrimText(text);
      // The trimmed view is compared by length, so an untrimmed text is returned without a copy.
      if (kept.size() != text.size()) return std::string(kept);
      return text;
    }
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
      return DateTextOf(cell.value.text_value ? cell.value.text_value : "");
    case FREEXL_CELL_TIME:
      return cell.value.text_value ? cell.value.text_value : "";
    default:
      return {};
  }
}

// A row counts as blank only when every cell is empty text.
bool IsBlankRow(const std::vector<std::string>& row) {
  for (const std::string& cell : row)
    if (!cell.empty()) return false;
  return true;
}

// Opens for metadata only; the handle is closed when the function returns.
bool OpensForMetadata(const fs::path& file) {
  const void* raw = nullptr;
  const int opened = freexl_open_info(file.c_str(), &raw);
  THandle handle(raw);
  return opened == FREEXL_OK && raw;
}

}  // namespace

// Bijective base 26: column 26 gives n = 27, hence 'A', then n = 1, hence 'A', making "AA"; column
// 27 gives "AB".
std::string ColumnLetters(int column) {
  std::string letters;
  for (int n = column + 1; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return letters;
}

// The row is shown 1-based; a negative column leaves the column part out.
std::string CellPlace(std::string_view sheet, int row, int column) {
  std::string text = S("лист \""_w) + std::string(sheet) + S("\", строка "_w) + std::to_string(row + 1);
  if (column >= 0) text += S(", столбец "_w) + ColumnLetters(column);
  return text;
}

TWorkbook ReadWorkbook(const fs::path& file, const std::function<bool()>& cancelled) {
  std::error_code error;
  // The error_code overloads do not throw, so a missing file fails here with its own reason.
  if (!fs::is_regular_file(file, error)) Fail(file, S("файл не найден."_w));
  if (fs::file_size(file, error) == 0) Fail(file, S("файл пуст."_w));
  const void* raw = nullptr;
  const int opened = freexl_open(file.c_str(), &raw);
  THandle handle(raw);
  // FreeXL answers both a workbook it cannot decrypt and one whose strings it cannot read with success and
  // no handle. Opened for its metadata only, the damaged one gives a handle; the encrypted one still none.
  unsigned int info = 0;
  // The password check runs before the generic failure, so a protected book gets its own message
  // rather than "not a workbook".
  if ((opened == FREEXL_OK && !raw && !OpensForMetadata(file)) ||
      (raw && freexl_get_info(raw, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED))
    Fail(file, S("книга защищена паролем."_w));
  if (opened != FREEXL_OK || !raw)
    Fail(file, S("файл не является книгой Excel (*.xls) или поврежден."_w));
  // Only sheet 0 is ever read; if it cannot be selected, the book is taken to have no sheets.
  if (freexl_select_active_worksheet(raw, 0) != FREEXL_OK) Fail(file, S("в книге нет листов."_w));
  const char* utf8Name = nullptr;
  freexl_get_worksheet_name(raw, 0, &utf8Name);
  const std::string sheet = FromUtf8(utf8Name ? utf8Name : "");
  unsigned int rows = 0;
  unsigned short columns = 0;
  if (freexl_worksheet_dimensions(raw, &rows, &columns) != FREEXL_OK)
    Fail(file, S("не удалось определить размер листа \""_w) + sheet + "\".");
  if (rows == 0 || columns == 0) Fail(file, S("лист \""_w) + sheet + S("\" не содержит данных."_w));
  // The grid is sized rows by columns up front, so every cell index in the loop is valid.
  TCellGrid grid(rows, std::vector<std::string>(columns));
  std::vector<int> lostLetterRows;
  for (unsigned int r = 0; r < rows; ++r) {
    if (cancelled && cancelled()) throw Exception(S("Чтение файла прервано."_w));
    // Reset for each row, so LostLetterRows names only the rows that lost characters.
    bool kept = true;
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue cell;
      if (freexl_get_cell_value(raw, r, c, &cell) != FREEXL_OK)
        Fail(file, S("ячейка не читается: "_w) + CellPlace(sheet, static_cast<int>(r), c) + ".");
      grid[r][c] = CellText(cell, kept);
    }
    if (!kept) lostLetterRows.push_back(static_cast<int>(r));
  }
  while (grid.size() > 1 && IsBlankRow(grid.back())) grid.pop_back();
  return {sheet, std::move(grid), std::move(lostLetterRows)};
}

std::string LostLettersNotice(const TWorkbook& book) {
  constexpr std::size_t kNamed = 30;  // a longer list would not fit the message; the rest is counted
  std::string rows;
  std::size_t count = 0;
  for (const int row : book.LostLetterRows) {
    // Counting stops naming rows after 30: with 35 affected rows below the heading, 30 row numbers
    // are listed and the remaining 5 are counted.
    if (row == 0) continue;  // the heading, never imported
    if (++count <= kNamed) rows += (rows.empty() ? "" : ", ") + std::to_string(row + 1);
  }
  if (count == 0) return {};
  if (count > kNamed) rows += S(" и ещё "_w) + std::to_string(count - kNamed);
  return S("В ячейках строк "_w) + rows + S(" листа \""_w) + book.Sheet +
         S("\" есть знаки, которых нет в кодировке Windows-1251. Они заменены знаком \"?\" и так будут "
           "импортированы; исправьте их в таблице или в книге."_w);
}
