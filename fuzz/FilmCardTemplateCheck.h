#pragma once
// The property the film-card template fuzz target checks and the corpus test replays: a theme template
// with any record values builds a page without failing, and the page stays within a bound that grows
// with the template times the values (every placeholder of the template stands for one value's markup),
// never with the values' own placeholders.
//
// Input: pieces separated by byte 0x01: the template, then the texts of kFields in order, then the
// description (its lines at LF). Missing pieces are empty.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "DefaultSchemaU.h"
#include "FilmCardU.h"
#include "SDataBaseU.h"

namespace filmcard_check {

inline constexpr std::array<std::string_view, 22> kFields = {
    "Name",     "OrigName",   "Genre",      "Lang",       "Medium",     "Quality",        "Debtor", "Subtitles",
    "Producer", "Actors",     "ProducedBy", "UserField1", "UserField2", "UserField3",     "UserField4",
    "UserField5", "UserField6", "Group",    "Serial",     "VideoCodec", "VideoContainer", "AudioCodec"};

inline std::vector<std::string_view> Pieces(std::string_view bytes) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t end = bytes.find('\x01', start);
    pieces.push_back(bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

inline std::string CheckFilmCardTemplate(std::string_view bytes) {
  const std::vector<std::string_view> pieces = Pieces(bytes);
  TSDataBase db;
  AddDefaultFields(db, "/srv/films/Films.kxb");
  const int key = db.AppendRecord();
  std::size_t valuesSize = 0;
  for (std::size_t i = 0; i < kFields.size() && i + 1 < pieces.size(); ++i) {
    try {
      db.SetValue(key, kFields[i], std::string(pieces[i + 1]));
      valuesSize += pieces[i + 1].size();
    } catch (const std::exception&) {
      // a value the field cannot hold stays empty
    }
  }
  TTextList description;
  if (pieces.size() > kFields.size() + 1) {
    const std::string_view text = pieces[kFields.size() + 1];
    valuesSize += text.size();
    for (std::size_t start = 0; start <= text.size();) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      description.emplace_back(text.substr(start, end - start));
      start = end + 1;
    }
  }
  TFilmCardOptions options;
  options.ProgramFolder = "/opt/kadrolix";
  options.FilmCard.ThemeTemplate = std::string(pieces[0]);
  const TPathList images = {"/srv/films/Data/0/000.jpg", "/srv/films/Data/0/001.jpg"};
  std::string page;
  try {
    page = BuildTemplateFilmCardHtml(db, key, images, description, {}, nullptr, true, "FilmCard.css", options);
  } catch (const std::exception& e) {
    return std::string("the builder raised: ") + e.what();
  }
  // Escaping and links take a value to a few dozen times its size; fixed pieces (stars, frames, the style
  // link) add some kilobytes.
  const std::size_t bound = (pieces[0].size() + 1) * (64 * valuesSize + 16384);
  if (page.size() > bound) return "the page is " + std::to_string(page.size()) + " bytes";
  return {};
}

}  // namespace filmcard_check
