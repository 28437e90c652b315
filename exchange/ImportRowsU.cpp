/*
 * Turns rows of a cell grid into catalogue records. TRowColumns looks up, once per import, each
 * field's grid column and catalogue column by the names in NameOf. TimeCellMinutes,
 * RatingCellValue, SeparatedCell and RowDescription shape the cell values, and ImportRow reads the
 * cells in a fixed order and stores them. TFreeNumbers hands out film numbers. It is built from
 * the catalogue's live records, then TakeRowFilmNumbers feeds it the numbers that rows bring,
 * before any row is imported. ImportRow then asks it for a number for each row that has none.
 */
#include "ImportRowsU.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include "ErrorsU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "TextFormsU.h"
#include "TextU.h"
#include "VariantU.h"

namespace {
// Separates the paragraphs of a description.
constexpr std::string_view kBreaks = "\r\n\r\n";

// Replaces left to right, without overlaps, for example "Drama,Comedy" with "," and "/" gives
// "Drama/Comedy".
std::string ReplaceEvery(std::string_view text, std::string_view what, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(what, from)) != std::string_view::npos; from = at + what.size())
    out.append(text.substr(from, at - from)).append(with);
  return out.append(text.substr(from));
}
}  // namespace

// The form is chosen by the first test that matches: a comma means a fraction of a day, a colon
// means hours and minutes, and anything else means whole minutes.
int TimeCellMinutes(std::string_view cell) {
  const std::string_view text = TrimText(cell);
  constexpr std::int64_t kMaxMinutes = std::numeric_limits<std::int32_t>::max();
  const auto outOfRange = [&text]() {
    return EConvertError(FormatWithText("Время \"%s\" вне допустимого диапазона."_w, text));
  };
  if (text.find(',') != std::string::npos) {
    double days = 0;
    // The negated comparison also rejects NaN. For example, 0.0625 days gives 0.0625 × 1440 = 90
    // minutes.
    if (!TryStrToFloat(text, days) || !(days > 0)) return 0;
    const double minutes = days * 24 * 60;
    // Written negated, so an infinite value also counts as out of range.
    if (!(minutes < static_cast<double>(kMaxMinutes))) throw outOfRange();
    return static_cast<int>(std::lround(minutes));
  }
  if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
    int hours = 0, minutes = 0, seconds = 0;
    const std::string_view rest = std::string_view(text).substr(colon + 1);
    const std::size_t second = rest.find(':');
    // Hours, minutes and optional seconds must each read as whole numbers. For example "1:30:45"
    // gives 60 + 30 + 1 = 91, and "1:75" gives 0.
    if (!TryStrToInt(std::string_view(text).substr(0, colon), hours) ||
        !TryStrToInt(rest.substr(0, second), minutes) ||
        (second != std::string_view::npos && !TryStrToInt(rest.substr(second + 1), seconds)))
      return 0;
    if (hours < 0 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) return 0;
    // Hours have no upper limit, so the sum is made in 64 bits before it is compared with the
    // field's range.
    const std::int64_t total = std::int64_t{hours} * 60 + minutes + (seconds >= 30 ? 1 : 0);
    if (total > kMaxMinutes) throw outOfRange();
    return static_cast<int>(total);
  }
  // A negative whole number is no running time, as in the other forms, however large it is.
  int minutes = 0;
  // For example "-5" gives 0 and "120" gives 120.
  if (TryStrToInt(text, minutes)) return std::max(minutes, 0);
  // A whole number too large for the field is out of range, not unreadable.
  const std::string_view digits = text.substr(!text.empty() && text[0] == '+');
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) throw outOfRange();
  return 0;
}

// For example 75 gives 7, 10 stays 10, 11 gives 1, and 101 or -1 give 0.
int RatingCellValue(std::string_view cell) {
  const int value = IntegerOrZero(cell);
  if (value < 0 || value > 100) return 0;
  return value > 10 ? value / 10 : value;
}

std::string SeparatedCell(std::string_view cell, std::string_view separator) {
  if (Trim(separator).empty()) return std::string(cell);
  return ReplaceEvery(cell, separator, "/");
}

std::string_view TRowColumns::NameOf(TField field) {
  // The order must follow TField; the assertion checks only the count.
  static constexpr std::string_view kNames[] = {
      "Name",       "OrigName",   "Genre",      "Lang",       "Subtitles",  "NFilm",          "NDisc",
      "FrameHeight", "FrameWidth", "Size",      "Year",       "VideoCodec", "Medium",         "Debtor",
      "Group",      "Quality",    "VideoContainer", "Time",   "Rating",     "AudioCodec",     "AudioChannels",
      "AudioBitrate", "AudioTracks", "Date",    "Producer",   "Actors",     "ProducedBy",     "UserField1",
      "UserField2", "UserField3", "UserField4", "UserField5", "UserField6", "Descr",          "AddToDescr1",
      "AddToDescr2", "AddToDescr3", "IsDescr"};
  static_assert(std::size(kNames) == kCount);
  return kNames[field];
}

// Both columns are looked up by the same name: the grid's through the map, the catalogue's through
// FieldIndex.
TRowColumns::TRowColumns(const TSDataBase& db, const TColumnMap& map) {
  for (int field = 0; field < kCount; ++field) {
    const std::string_view name = NameOf(static_cast<TField>(field));
    grid_[field] = map.ColumnOf(name);
    fields_[field] = db.FieldIndex(name);
  }
}

// A title of spaces only counts as none.
bool RowHasTitle(const TCellGrid& grid, const TRowColumns& columns, int row) {
  return !TrimText(columns.Cell(grid, TRowColumns::Name, row)).empty() ||
         !TrimText(columns.Cell(grid, TRowColumns::OrigName, row)).empty();
}

// A row outside the grid gives empty text. Each cell is followed by CR LF, then the whole text is
// trimmed, which drops the last line break.
std::string RowText(const TCellGrid& grid, int row) {
  std::string text;
  if (row < 0 || row >= static_cast<int>(grid.size())) return text;
  for (const std::string& cell : grid[static_cast<std::size_t>(row)]) text.append(cell).append("\r\n");
  return Trim(text);
}

// For example, Descr "Plot" and AddToDescr1 "Bonus" with the prefix "Extra: " give
// "Plot\r\n\r\nExtra: Bonus". With Descr blank, the trim in the loop drops the leading break.
std::string RowDescription(const TCellGrid& grid, const TRowColumns& columns, int row, const TRowOptions& options) {
  using F = TRowColumns;
  // Without any of its columns the description is blank.
  if (!columns.IsMapped(F::Descr) && !columns.IsMapped(F::AddToDescr1) && !columns.IsMapped(F::AddToDescr2) &&
      !columns.IsMapped(F::AddToDescr3))
    return {};
  std::string text = Trim(columns.Cell(grid, F::Descr, row)) + std::string(kBreaks);
  const TRowColumns::TField extras[] = {F::AddToDescr1, F::AddToDescr2, F::AddToDescr3};
  for (int k = 0; k < 3; ++k) {
    const std::string extra = Trim(columns.Cell(grid, extras[k], row));
    if (!extra.empty()) text = Trim(text + options.DescriptionPrefixes[k] + extra) + std::string(kBreaks);
  }
  return Trim(text);
}

// When the catalogue lacks the field, nothing is held, and Next gives 1, 2, 3 and so on.
TFreeNumbers::TFreeNumbers(const TSDataBase& db, std::string_view fieldName) {
  const int column = db.FieldIndex(fieldName);
  if (column < 0) return;
  for (int key = 0; key < db.SlotCount(); ++key)
    if (!db.IsDeleted(key)) Take(db.GetValueAt(key, column).ToInteger());
}

void TFreeNumbers::Take(int number) {
  // Every number below next_ is held already.
  if (number <= 0 || number < next_) return;
  held_.insert(number);
}

// For example, with {1, 2, 4} held and next_ = 1, 1 and 2 are erased and 3 is returned. The next
// call erases 4 and returns 5.
int TFreeNumbers::Next() {
  // Each step passes a held number, which no later call passes again.
  while (held_.erase(next_) != 0) ++next_;
  return next_++;
}

void TakeRowFilmNumbers(const TCellGrid& grid, const TRowColumns& columns, TFreeNumbers& filmNumbers) {
  // Row 0 is the header and is skipped. Untitled rows bring no numbers.
  for (int row = 1; row < static_cast<int>(grid.size()); ++row)
    if (RowHasTitle(grid, columns, row)) filmNumbers.Take(IntegerOrZero(columns.Cell(grid, TRowColumns::NFilm, row)));
}

// Builds the columns for this row alone and a TStagedList over Staged. The field name is copied
// out both on success and before a rethrow.
void ImportRow(TSDataBase& db, int key, const TCellGrid& grid, const TColumnMap& map, int row,
               const TRowOptions& options, TFreeNumbers& filmNumbers, TPathList& staged, std::string* current) {
  std::string_view field;
  TStagedList list(staged);
  try {
    // The view points into NameOf's static table, so it stays valid after the call.
    ImportRow(db, key, grid, TRowColumns(db, map), row, options, filmNumbers, list, &field);
  } catch (...) {
    if (current) *current = field;
    throw;
  }
  if (current) *current = field;
}

void ImportRow(TSDataBase& db, int key, const TCellGrid& grid, const TRowColumns& columns, int row,
               const TRowOptions& options, TFreeNumbers& filmNumbers, TStagedList& staged, std::string_view* current) {
  using F = TRowColumns;
  // Current gets the field whose cell was taken last, so that a failure names the cell's column; it is
  // written once, when the row is stored or given up. The title's cell is the first taken.
  F::TField taken = F::Name;
  // The destructor writes Current on a normal return and during an exception alike.
  struct TNameOnExit {
    std::string_view* current;
    // Held by reference, so the destructor sees the last field taken.
    const F::TField& taken;
    ~TNameOnExit() {
      if (current) *current = F::NameOf(taken);
    }
  } nameOnExit{current, taken};
  const auto cell = [&](F::TField field) -> const std::string& {
    taken = field;
    return columns.Cell(grid, field, row);
  };
  // Fields the catalogue lacks are skipped, while NFilm, Date and the audio fields are stored even
  // when their cells are unmapped.
  const auto set = [&](F::TField field, const Variant& value) {
    if (const int column = columns.FieldColumn(field); column >= 0) db.SetValueAt(key, column, value);
  };
  // A fresh record holds empty values already: only the mapped fields are stored, and an unmapped field's
  // empty cell is not converted.
  const auto text = [&](F::TField field, const auto& convert) {
    const std::string& value = cell(field);
    if (columns.IsMapped(field)) set(field, Variant(convert(value)));
  };
  // Passes the cell through as a reference, without a copy.
  const auto plain = [](const std::string& value) -> const std::string& { return value; };
  const auto trimmed = [](const std::string& value) { return TrimText(value); };
  const auto number = [&](F::TField field, int (*convert)(std::string_view)) {
    const std::string& value = cell(field);
    if (columns.IsMapped(field)) set(field, Variant(static_cast<std::int32_t>(convert(value))));
  };
  text(F::Name, plain);
  text(F::OrigName, plain);
  text(F::Genre, [&](const std::string& value) { return SeparatedCell(value, options.GenreSeparator); });
  text(F::Lang, [&](const std::string& value) { return SeparatedCell(value, options.LangSeparator); });
  text(F::Subtitles, [&](const std::string& value) { return SeparatedCell(value, options.SubtitlesSeparator); });
  // A row's own positive number is marked as held. Otherwise the next free number is given, and it
  // is stored even when NFilm is unmapped.
  int film = IntegerOrZero(cell(F::NFilm));
  if (film > 0)
    filmNumbers.Take(film);
  else
    film = filmNumbers.Next();
  set(F::NFilm, Variant(static_cast<std::int32_t>(film)));
  for (F::TField field : {F::NDisc, F::FrameHeight, F::FrameWidth, F::Size, F::Year}) number(field, IntegerOrZero);
  for (F::TField field : {F::VideoCodec, F::Medium, F::Debtor, F::Group, F::Quality, F::VideoContainer})
    text(field, plain);
  // TimeCellMinutes may throw; taken is Time by then, so the failure names the Time column.
  number(F::Time, TimeCellMinutes);
  number(F::Rating, RatingCellValue);
  // A single track is packed only when the codec cell is not blank. Channels or bitrate on their
  // own are dropped.
  if (!TrimText(cell(F::AudioCodec)).empty()) {
    set(F::AudioCodec, Variant(PackTrackList({PackAudioTrack(cell(F::AudioCodec), IntegerOrZero(cell(F::AudioChannels)),
                                                             "", IntegerOrZero(cell(F::AudioBitrate)))})));
    set(F::AudioTracks, Variant(std::int32_t{1}));
  }
  set(F::Date, Variant(options.Today));
  for (F::TField field : {F::Producer, F::Actors, F::ProducedBy, F::UserField1, F::UserField2, F::UserField3,
                          F::UserField4, F::UserField5, F::UserField6})
    text(field, trimmed);
  const std::string description = RowDescription(grid, columns, row, options);
  // RowDescription reads its cells without the cell helper, so taken is set by hand. A failure
  // while staging then names Descr, or AddToDescr1 when Descr is unmapped.
  taken = columns.IsMapped(F::Descr) ? F::Descr : F::AddToDescr1;
  if (!description.empty()) {
    // IsDescr is set only when a description was staged.
    SetDescriptionOf(db.GetFileDir(), description, key, staged);
    set(F::IsDescr, Variant(std::int32_t{1}));
  }
}
