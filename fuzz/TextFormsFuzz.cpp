// Record values in their text forms come from catalogue files and imports: every reader must stay within
// the text, end quickly and keep its inverses exact.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "CommonU.h"
#include "ErrorsU.h"
#include "TextFormsU.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string season, total;
  TTextList episodes;
  ParseSeriesText(text, season, total, episodes);
  if (episodes.size() > static_cast<std::size_t>(kMaxEpisodes)) std::abort();
  // A list cut at the maximum is written back exactly as it came.
  const TSeriesParts parts = ParseSeries(text);
  if (parts.episodes != episodes) std::abort();
  if (parts.Cut() && (SeriesText(parts) != text || SeriesCutWarning(parts).empty())) std::abort();
  try {
    SerialToText(text, true);
    BuildSeriesText(season, total, episodes);
    SeriesText(parts);
  } catch (const EConvertError&) {
  }

  TTextList tracks;
  UnpackTrackList(text, size > 0 ? data[0] : 0, tracks);
  for (const auto& track : tracks) AudioTrackToText(track);

  NormalizeDateText(text);
  DateTextToDate(text);
  MonthNameDateToDateText(text);
  IsValidDateText(text);
  IsValidTimeText(text);
  try {
    DateTextToMonthNameDate(text);
  } catch (const EConvertError&) {
  }
  try {
    TimeTextToMinutes(text);
  } catch (const EConvertError&) {
  }

  HtmlToPlainText(text);
  const std::size_t half = size / 2;
  std::string piece, rest;
  SplitAtMarkers(text.substr(half), text.substr(0, half / 2), text.substr(half / 2, half - half / 2), piece, rest);
  ShellOpen(text);  // the console services open nothing

  if (UnscrambleText(ScrambleText(text)) != text) std::abort();
  return 0;
}
