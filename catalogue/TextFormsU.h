#pragma once
// The fixed text forms in which record values travel: dates "dd.mm.yyyy", running times "hh:mm", long
// durations, sizes, series with their episodes and audio-track lists; plus two converters for web text.
// All texts are Windows-1251.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CalendarU.h"

using TTextList = std::vector<std::string>;

// The lines of a text: CR LF, LF and CR each end a line; a line end at the very end adds no empty line.
TTextList TextLines(std::string_view text);

// ---- Dates -------------------------------------------------------------------------------------------

// The empty date: two blanks, point, two blanks, point, four blanks.
inline constexpr std::string_view kBlankDateText = "  .  .    ";

// "dd.mm.yyyy"; the blank date for 0 or a day outside the years 1..9999.
std::string DateToDateText(TDate date);
std::string TodayDateText();
// Separators "-", ",", "\" and "/" become "."; a one- or two-digit year gets "20" (below "40" as text) or
// "19"; day and month stay as typed. Anything that is not three digit groups gives the blank date.
std::string NormalizeDateText(std::string_view text);
// The calendar date of a (normalised) date text; 0 when it forms no valid date.
TDate DateTextToDate(std::string_view text);
// -1, 0, 1 comparing the texts rearranged as yyyymmdd.
int DateTextCompare(std::string_view a, std::string_view b);
// "05 мая 2007"; '' for an empty or blank date; EConvertError when the text is not a full date text.
std::string DateTextToMonthNameDate(std::string_view text);
// "05.05.2007" from "5 мая 2007" (month name exactly as written in the genitive list); '' otherwise.
std::string MonthNameDateToDateText(std::string_view text);
// The genitive month names, January first.
const TTextList& MonthNames();

// True when the text (trimmed) is day.month.year in digits and forms a valid date; a blank text is no date.
bool IsValidDateText(std::string_view text);
// True when the text is a time of day: h[:m[:s]] with hours below 24, minutes and seconds below 60.
bool IsValidTimeText(std::string_view text);

// ---- Times and sizes ---------------------------------------------------------------------------------

// "hh:mm" with at least two hour digits: 95 -> 01:35, 6000 -> 100:00. Negative minutes give "00:00".
std::string MinutesToTimeText(std::int64_t minutes);
// Minutes of "h:mm" (a seconds part is ignored); '' and ":" give 0; EConvertError otherwise.
int TimeTextToMinutes(std::string_view text);
// "hh:mm:ss" with at least two hour digits.
std::string SecondsToTimeText(std::int64_t seconds);
// "[d д. ]hh ч. mm м." from minutes; negative minutes (a sum over damaged records) give "00 ч. 00 м.".
std::string MinutesToDurationText(std::int64_t minutes);
// '' for 0, "n МБ" below 1024, otherwise gigabytes "x,xx ГБ".
std::string SizeToText(std::int64_t megabytes);
// The decimal text left-padded with "0" to at least width characters (the sign stays in front).
std::string IntToZeroPaddedText(std::int64_t number, int width);

// ---- Series ------------------------------------------------------------------------------------------

// The most episodes a series may hold; an entry of a series text that would take the list past it is
// left out of the list (a range whole).
inline constexpr int kMaxEpisodes = 2000;

// "s" + season + "t" + total + "e" + entry per run of episodes.
std::string BuildSeriesText(std::string_view season, std::string_view total, const TTextList& episodes);
// Season, total and every single episode number of a series text, as far as kMaxEpisodes allows.
void ParseSeriesText(std::string_view text, std::string& season, std::string& total, TTextList& episodes);

// A series text taken apart for editing. A text whose list passes kMaxEpisodes (from an import, a file
// made by hand, or typed) gives the episodes that fit and is marked cut; SeriesText then writes the stored
// text back rather than the shortened list, so saving the record again loses no episode.
class TSeriesParts {
 public:
  std::string season;
  std::string total;
  TTextList episodes;

  // The list of the text passed kMaxEpisodes; episodes holds only its first part.
  bool Cut() const { return cut_; }
  // The text the parts were taken from.
  const std::string& SourceText() const { return sourceText_; }

 private:
  friend TSeriesParts ParseSeries(std::string_view text);
  friend std::string SeriesText(const TSeriesParts& parts);
  bool cut_ = false;
  std::string sourceText_;
  // For a cut list: the parts as parsed, and the text's episode entries from their first "e" on.
  std::string parsedSeason_;
  std::string parsedTotal_;
  TTextList parsedEpisodes_;
  std::string sourceEntries_;
};

// The parts of a series text, as ParseSeriesText takes them, with the cut mark.
TSeriesParts ParseSeries(std::string_view text);
// The series text of the parts: BuildSeriesText of them, except for a cut list whose episodes were not
// changed: then the source text itself, or, when only the season or the total changed, those with the
// source's own episode entries. A cut list that was edited is built from the edited list.
std::string SeriesText(const TSeriesParts& parts);
// For a cut list, the warning the record window shows when the text is loaded or entered: how many
// episodes are shown, and that the stored list stays whole until the list is changed. Empty otherwise.
std::string SeriesCutWarning(const TSeriesParts& parts);
// The readable form "Cезон 2: 1-3, 5 (4 из 24)"; the count in brackets only with displayEpisodesCount.
std::string SerialToText(std::string_view text, bool displayEpisodesCount);
// The same with the count as the setting [Main] IsDisplayEpisodesCountInSerialString says (on without
// a settings store).
std::string SerialToText(std::string_view text);
// Runs of consecutive numbers "1-3<sep>5"; EConvertError for an entry that is no number.
std::string CompressNumberRuns(const TTextList& list, std::string_view separator);
// Index of the entry with the smallest numeric value (first of equals); -1 for an empty list;
// EConvertError for an entry that is no number.
int IndexOfSmallestNumber(const TTextList& list);
// "-" after the first character and nothing but digits and "-".
bool IsNumberRangeText(std::string_view text);
// Adds a single episode number, or every number of a range "a-b"; other items are ignored. False when
// the item names episodes but was left out because the list would pass kMaxEpisodes.
bool AddEpisodeItem(std::string_view item, TTextList& list);

// ---- Audio tracks ------------------------------------------------------------------------------------

std::string PackAudioTrack(std::string_view codec, int channels, std::string_view comment, int bitrate);
void UnpackAudioTrack(std::string_view text, std::string& codec, int& channels, std::string& comment, int& bitrate);
// "AC3, 6 каналов, 448 kbps [рус]".
std::string AudioTrackToText(std::string_view text);
// "<tr1>item</tr1><tr2>item</tr2>...".
std::string PackTrackList(const TTextList& list);
// The packed track list of as many whole items, from the first, as fit in Capacity characters; *Kept (when
// given) tells how many. An item is never cut in the middle.
std::string PackTrackListWithin(const TTextList& items, std::size_t capacity, int* kept = nullptr);
// The most audio tracks read from a record.
inline constexpr int kMaxAudioTracks = 255;
// Whether text holds a track marker "<trN>" (any case, N a decimal number): the track-list form. A text
// without one is plain text, written out by hand or by an import.
bool IsTrackListText(std::string_view text);
// Appends count items (at most kMaxAudioTracks); a missing item appends ''. Plain text that is not blank is
// one item holding that text, whatever the count.
void UnpackTrackList(std::string_view text, int count, TTextList& list);
// Sorts the all-digit entries among themselves by value; other entries keep their places.
void SortNumberLines(TTextList& list);

// ---- Web text ----------------------------------------------------------------------------------------

// Every byte as "%" and two upper-case hex digits.
std::string UrlEncodeAll(std::string_view text);
// Tags removed, a few entities decoded, trimmed.
std::string HtmlToPlainText(std::string_view html);
