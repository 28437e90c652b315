#include "ImportRowsU.h"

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
constexpr std::string_view kBreaks = "\r\n\r\n";

std::string ReplaceEvery(std::string_view text, std::string_view what, std::string_view with) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(what, from)) != std::string_view::npos; from = at + what.size())
    out.append(text.substr(from, at - from)).append(with);
  return out.append(text.substr(from));
}

void SetIfField(TSDataBase& db, int key, std::string_view field, const Variant& value) {
  if (const int column = db.FieldIndex(field); column >= 0) db.SetValueAt(key, column, value);
}
}  // namespace

int TimeCellMinutes(std::string_view cell) {
  const std::string text = Trim(cell);
  constexpr std::int64_t kMaxMinutes = std::numeric_limits<std::int32_t>::max();
  const auto outOfRange = [&text]() {
    return EConvertError(FormatWithText("Время \"%s\" вне допустимого диапазона."_w, text));
  };
  if (text.find(',') != std::string::npos) {
    double days = 0;
    if (!TryStrToFloat(text, days) || !(days > 0)) return 0;
    const double minutes = days * 24 * 60;
    if (!(minutes < static_cast<double>(kMaxMinutes))) throw outOfRange();
    return static_cast<int>(std::lround(minutes));
  }
  if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
    int hours = 0, minutes = 0, seconds = 0;
    const std::string_view rest = std::string_view(text).substr(colon + 1);
    const std::size_t second = rest.find(':');
    if (!TryStrToInt(std::string_view(text).substr(0, colon), hours) ||
        !TryStrToInt(rest.substr(0, second), minutes) ||
        (second != std::string_view::npos && !TryStrToInt(rest.substr(second + 1), seconds)))
      return 0;
    if (hours < 0 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) return 0;
    const std::int64_t total = std::int64_t{hours} * 60 + minutes + (seconds >= 30 ? 1 : 0);
    if (total > kMaxMinutes) throw outOfRange();
    return static_cast<int>(total);
  }
  int minutes = 0;
  if (TryStrToInt(text, minutes)) return minutes;
  // A whole number too large for the field is out of range, not unreadable.
  const std::string_view digits = std::string_view(text).substr(!text.empty() && (text[0] == '+' || text[0] == '-'));
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) throw outOfRange();
  return 0;
}

int RatingCellValue(std::string_view cell) {
  const int value = IntegerOrZero(cell);
  if (value < 0 || value > 100) return 0;
  return value > 10 ? value / 10 : value;
}

std::string SeparatedCell(std::string_view cell, std::string_view separator) {
  if (Trim(separator).empty()) return std::string(cell);
  return ReplaceEvery(cell, separator, "/");
}

bool RowHasTitle(const TCellGrid& grid, const TColumnMap& map, int row) {
  return !Trim(map.GetCell(grid, "Name", row)).empty() || !Trim(map.GetCell(grid, "OrigName", row)).empty();
}

std::string RowText(const TCellGrid& grid, int row) {
  std::string text;
  if (row < 0 || row >= static_cast<int>(grid.size())) return text;
  for (const std::string& cell : grid[static_cast<std::size_t>(row)]) text.append(cell).append("\r\n");
  return Trim(text);
}

std::string RowDescription(const TCellGrid& grid, const TColumnMap& map, int row, const TRowOptions& options) {
  std::string text = Trim(map.GetCell(grid, "Descr", row)) + std::string(kBreaks);
  for (int k = 0; k < 3; ++k) {
    const std::string extra = Trim(map.GetCell(grid, "AddToDescr" + std::to_string(k + 1), row));
    if (!extra.empty()) text = Trim(text + options.DescriptionPrefixes[k] + extra) + std::string(kBreaks);
  }
  return Trim(text);
}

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

int TFreeNumbers::Next() {
  // Each step passes a held number, which no later call passes again.
  while (held_.erase(next_) != 0) ++next_;
  return next_++;
}

void ImportRow(TSDataBase& db, int key, const TCellGrid& grid, const TColumnMap& map, int row,
               const TRowOptions& options, TFreeNumbers& filmNumbers, TPathList& staged, std::string* current) {
  const auto cell = [&](std::string_view field) -> const std::string& {
    if (current) *current = field;
    return map.GetCell(grid, field, row);
  };
  // A fresh record holds empty values already: only the mapped fields are stored.
  const auto text = [&](std::string_view field, const std::string& value) {
    if (map.IsMapped(field)) SetIfField(db, key, field, Variant(value));
  };
  const auto number = [&](std::string_view field, int value) {
    if (map.IsMapped(field)) SetIfField(db, key, field, Variant(static_cast<std::int32_t>(value)));
  };
  text("Name", cell("Name"));
  text("OrigName", cell("OrigName"));
  text("Genre", SeparatedCell(cell("Genre"), options.GenreSeparator));
  text("Lang", SeparatedCell(cell("Lang"), options.LangSeparator));
  text("Subtitles", SeparatedCell(cell("Subtitles"), options.SubtitlesSeparator));
  int film = IntegerOrZero(cell("NFilm"));
  if (film > 0)
    filmNumbers.Take(film);
  else
    film = filmNumbers.Next();
  SetIfField(db, key, "NFilm", Variant(static_cast<std::int32_t>(film)));
  for (std::string_view field : {"NDisc", "FrameHeight", "FrameWidth", "Size", "Year"})
    number(field, IntegerOrZero(cell(field)));
  for (std::string_view field : {"VideoCodec", "Medium", "Debtor", "Group", "Quality", "VideoContainer"})
    text(field, cell(field));
  number("Time", TimeCellMinutes(cell("Time")));
  number("Rating", RatingCellValue(cell("Rating")));
  if (!Trim(cell("AudioCodec")).empty()) {
    SetIfField(db, key, "AudioCodec",
               Variant(PackTrackList({PackAudioTrack(cell("AudioCodec"), IntegerOrZero(cell("AudioChannels")), "",
                                                     IntegerOrZero(cell("AudioBitrate")))})));
    SetIfField(db, key, "AudioTracks", Variant(std::int32_t{1}));
  }
  SetIfField(db, key, "Date", Variant(options.Today));
  for (std::string_view field : {"Producer", "Actors", "ProducedBy", "UserField1", "UserField2", "UserField3",
                                 "UserField4", "UserField5", "UserField6"})
    text(field, Trim(cell(field)));
  const std::string description = RowDescription(grid, map, row, options);
  if (current) *current = map.IsMapped("Descr") ? "Descr" : "AddToDescr1";
  if (!description.empty()) {
    SetDescriptionOf(db, description, key, staged);
    SetIfField(db, key, "IsDescr", Variant(std::int32_t{1}));
  }
}
