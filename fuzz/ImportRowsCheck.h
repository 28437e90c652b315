#pragma once
// What the workbook row rules promise for any cell values; shared by the corpus test and the fuzz target.
// The input is a sheet as text: rows split at "\n", cells at "\t", the first row the header. Every field
// of the import has a column, and the rows are appended to a catalogue in a scratch folder that already
// holds the smallest and the largest film number. Returns "" when the promises hold, else what is wrong.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "CatalogueImportU.h"
#include "DefaultSchemaU.h"
#include "ErrorsU.h"
#include "ImportRowsU.h"
#include "SDataBaseU.h"
#include "TextU.h"

namespace import_rows_check {

inline TCellGrid GridOf(std::string_view text) {
  TCellGrid grid(1);
  for (char c : text) {
    if (c == '\n') {
      grid.emplace_back();
      continue;
    }
    if (grid.back().empty()) grid.back().emplace_back();
    if (c == '\t')
      grid.back().emplace_back();
    else
      grid.back().back() += c;
  }
  return grid;
}

inline const std::vector<std::string>& MappedFields() {
  static const std::vector<std::string> fields = {
      "Name",     "OrigName",   "Genre",      "Lang",          "Subtitles",  "NFilm",       "NDisc",
      "FrameHeight", "FrameWidth", "Size",    "Year",          "VideoCodec", "Medium",      "Debtor",
      "Group",    "Quality",    "VideoContainer", "Time",      "Rating",     "AudioCodec",  "AudioChannels",
      "AudioBitrate", "Producer", "Actors",   "ProducedBy",    "UserField1", "UserField2",  "UserField3",
      "UserField4", "UserField5", "UserField6", "Descr",       "AddToDescr1", "AddToDescr2", "AddToDescr3"};
  return fields;
}

inline std::string CheckRows(std::string_view text, const std::filesystem::path& folder) {
  const TCellGrid grid = GridOf(text);
  TColumnMap map;
  for (std::size_t c = 0; c < MappedFields().size(); ++c) map.Map(static_cast<int>(c), MappedFields()[c]);

  // The cell rules alone: a time is refused or read as no negative number, a rating lands in 0..10.
  for (const auto& row : grid) {
    for (const std::string& cell : row) {
      try {
        if (TimeCellMinutes(cell) < 0) return "a negative running time from \"" + cell + "\"";
      } catch (const EConvertError&) {
      }
      const int rating = RatingCellValue(cell);
      if (rating < 0 || rating > 10) return "a rating outside 0..10 from \"" + cell + "\"";
    }
  }

  TOpenCatalogue target;
  target.DataBase = std::make_unique<TSDataBase>();
  TSDataBase& db = *target.DataBase;
  AddDefaultFields(db, folder / "target.kxb");
  for (std::int32_t film : {1, 2147483647}) {
    const int key = db.AppendRecord();
    db.SetValue(key, "NFilm", Variant(film));
  }
  TImportOptions options;
  options.Today = options.Rows.Today = "15.12.2026";
  options.Rows.GenreSeparator = ";";
  options.Rows.DescriptionPrefixes[0] = "Режиссер: "_w;
  TImportLog log;
  std::vector<int> keys;
  bool refused = false;
  try {
    AppendWorkbookRows("Лист1"_w, grid, map, target, options, log, keys);
  } catch (const Exception& e) {
    // A refusal names where it lies.
    if (std::string_view(e.what()).find("строка"_w) == std::string_view::npos) return "a refusal without its row";
    refused = true;
  }
  int titled = 0;
  const TRowColumns columns(db, map);
  for (int row = 1; row < static_cast<int>(grid.size()); ++row) titled += RowHasTitle(grid, columns, row) ? 1 : 0;
  if (!refused && static_cast<int>(keys.size()) != titled) return "a titled row was lost";
  if (static_cast<int>(keys.size()) > titled) return "more records than titled rows";
  for (int key : keys) {
    if (db.IsDeleted(key)) return "an imported record is deleted";
    if (db.GetValue(key, "NFilm").ToInteger() <= 0) return "an imported record without a film number";
    if (db.GetValue(key, "Time").ToInteger() < 0) return "a stored negative running time";
    const int rating = db.GetValue(key, "Rating").ToInteger();
    if (rating < 0 || rating > 10) return "a stored rating outside 0..10";
  }
  return {};
}

}  // namespace import_rows_check
