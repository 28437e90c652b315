/*
 * Converts catalogue values between their stored text and their display forms: dd.mm.yyyy and
 * month-name dates, times, durations, sizes, series records "s<season>t<total>e<entry>…", packed
 * audio tracks and "<trN>" track lists, and a few web-text helpers. Dates go through
 * NormalizeDateText and SplitDate, and series through ParseSeriesParts and AddEpisodeItem.
 * ParseSeries keeps the source text when entries are left out for the episode maximum, so that
 * SeriesText can write it back unchanged while the list stays unedited. Texts meant to be valid
 * throw EConvertError when they do not convert; other functions return a blank or empty result.
 */
#include "TextFormsU.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "ServicesU.h"
#include "SettingsU.h"

namespace {

// Only ASCII digits count, and an empty text is false, so a sign, a space or a blank part fails
// before any conversion.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A whole text as a non-negative or signed number; false on anything else, overflow included.
template <typename T>
bool ParseNumber(std::string_view s, T& value) {
  // from_chars takes a leading '-' but no '+' or spaces, and the end check rejects trailing text
  // such as "12a".
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size();
}

struct TDateParts {
  std::string day, month, year;
};

// "5.3.24" gives day "5", month "3", year "24". With one dot, "3.2024" gives day "3" and year
// "2024" with no month. With no dot the whole trimmed text is the year, and anything after a third
// dot stays in the year.
TDateParts SplitDate(std::string_view text) {
  TDateParts p;
  const std::size_t first = text.find('.');
  if (first == std::string_view::npos) {
    p.year = Trim(text);
    return p;
  }
  p.day = Trim(text.substr(0, first));
  const std::string_view after = text.substr(first + 1);
  const std::size_t second = after.find('.');
  if (second == std::string_view::npos) {
    p.year = Trim(after);
    return p;
  }
  p.month = Trim(after.substr(0, second));
  p.year = Trim(after.substr(second + 1));
  return p;
}

// At least two digits: 7 gives "07", 123 stays "123".
std::string Pad2(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

// Index 0 is the first month; the list is built once, on the first call.
const TTextList& MonthNames() {
  // A constant array first: clang 14 fails on "..."_w literals that initialise strings in a static.
  static constexpr std::string_view kNames[] = {"января"_w, "февраля"_w, "марта"_w,    "апреля"_w,
                                                "мая"_w,    "июня"_w,    "июля"_w,     "августа"_w,
                                                "сентября"_w, "октября"_w, "ноября"_w, "декабря"_w};
  static const TTextList names(std::begin(kNames), std::end(kNames));
  return names;
}

// ---- Dates -------------------------------------------------------------------------------------------

std::string DateToDateText(TDate date) {
  int y, m, d;
  // A date DecodeDate rejects gives kBlankDateText; otherwise the fifth of March 2024 gives
  // "05.03.2024".
  if (!DecodeDate(date, y, m, d)) return std::string(kBlankDateText);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y);
  return buf;
}

std::string TodayDateText() { return DateToDateText(Services().Today()); }

// The separators '-', ',', '\' and '/' all become '.', so "5/3/24" gives "5.3.2024". All three
// parts must be digits, so a text with one dot, or with spaces inside a part, gives the blank
// text. Parts are not padded.
std::string NormalizeDateText(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '-' || c == ',' || c == '\\' || c == '/') c = '.';
  TDateParts p = SplitDate(s);
  if (!AllDigits(p.day) || !AllDigits(p.month) || !AllDigits(p.year)) return std::string(kBlankDateText);
  // A year of at most two digits is compared with "40" as text: "39" becomes "2039" and "40"
  // becomes "1940".
  if (p.year.size() <= 2) p.year = (p.year < "40" ? "20" : "19") + p.year;
  return p.day + "." + p.month + "." + p.year;
}

// Any part that does not parse gives 0, which includes the blank text from NormalizeDateText.
// Otherwise EncodeDate decides the result.
TDate DateTextToDate(std::string_view text) {
  const TDateParts p = SplitDate(NormalizeDateText(text));
  int d = 0, m = 0, y = 0;
  if (!ParseNumber(p.day, d) || !ParseNumber(p.month, m) || !ParseNumber(p.year, y)) return 0;
  return EncodeDate(y, m, d);
}

// Only digits and dots pass here, so separators that NormalizeDateText would accept, such as '/'
// or '-', make the text invalid.
bool IsValidDateText(std::string_view text) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  for (const char c : t)
    if (!(c >= '0' && c <= '9') && c != '.') return false;
  return DateTextToDate(t) != 0;
}

// The key assumes the dd.mm.yyyy layout: "05.03.2024" becomes "20240305". A shorter text gives a
// shorter key through the clamped substr calls. The result is reduced to -1, 0 or 1.
int DateTextCompare(std::string_view a, std::string_view b) {
  // Rearranged as yyyymmdd so that the text order is the calendar order.
  const auto key = [](std::string_view t) {
    std::string k;
    k += t.substr(std::min<std::size_t>(6, t.size()));
    k += t.substr(std::min<std::size_t>(3, t.size()), 2);
    k += t.substr(0, 2);
    return k;
  };
  const int c = key(a).compare(key(b));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The month is read from positions 3–4, so the text must be padded dd.mm.yyyy of at least ten
// characters. "5.3.2024" is too short and throws. "05.03.2024" gives "05", the third month name,
// then "2024".
std::string DateTextToMonthNameDate(std::string_view text) {
  const std::string norm = NormalizeDateText(text);
  if (Trim(norm).empty() || norm == kBlankDateText) return "";
  int month = 0;
  if (norm.size() < 10 || !ParseNumber(std::string_view(norm).substr(3, 2), month) || month < 1 || month > 12) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  std::string("Ошибка! Не удалось преобразовать дату \"%s\" в прописной формат."_w).c_str(),
                  norm.c_str());
    throw EConvertError(buf);
  }
  return norm.substr(0, 2) + " " + MonthNames()[static_cast<std::size_t>(month - 1)] + " " + norm.substr(6, 4);
}

// Leading digits are the day and trailing digits the year. The trimmed middle must equal a
// MonthNames entry exactly. Day 5, the third name and 2024 give "05.03.2024". A missing day, a
// missing year or an unknown name gives "".
std::string MonthNameDateToDateText(std::string_view text) {
  const std::string t = Trim(text);
  std::size_t b = 0;
  while (b < t.size() && t[b] >= '0' && t[b] <= '9') ++b;
  std::size_t e = t.size();
  while (e > b && t[e - 1] >= '0' && t[e - 1] <= '9') --e;
  const std::string day = t.substr(0, b), year = t.substr(e), name = Trim(std::string_view(t).substr(b, e - b));
  if (day.empty() || year.empty()) return "";
  for (std::size_t i = 0; i < MonthNames().size(); ++i) {
    if (MonthNames()[i] != name) continue;
    std::string d = day.size() < 2 ? "0" + day : day;
    return d + "." + Pad2(static_cast<int>(i + 1)) + "." + year;
  }
  return "";
}

// Takes one to three colon-separated parts, each all digits: hours below 24, minutes and seconds
// below 60. "23:59" passes, "24:00" fails, "12:" fails on the empty part. A fourth part ends the
// loop and gives false.
bool IsValidTimeText(std::string_view text) {
  const std::string t = Trim(text);
  const int limits[] = {24, 60, 60};
  std::size_t start = 0;
  for (int part = 0; part < 3; ++part) {
    const std::size_t colon = t.find(':', start);
    const std::string_view piece = std::string_view(t).substr(start, colon == std::string::npos ? std::string::npos
                                                                                                 : colon - start);
    int v = 0;
    if (!AllDigits(piece) || !ParseNumber(piece, v) || v >= limits[part]) return false;
    if (colon == std::string::npos) return true;
    start = colon + 1;
  }
  return false;
}

// ---- Times and sizes ---------------------------------------------------------------------------------

std::string MinutesToTimeText(std::int64_t minutes) {
  // Negative counts become 0, and hours are not wrapped at 24: 1505 gives "25:05".
  if (minutes < 0) minutes = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02d", static_cast<long long>(minutes / 60), static_cast<int>(minutes % 60));
  return buf;
}

// An empty text or ":" gives 0. Only the first two fields count, so "1:30:00" gives 90. It throws
// when there is no colon, a field does not convert, a field is negative, or the total exceeds int.
int TimeTextToMinutes(std::string_view text) {
  const std::string t = Trim(text);
  if (t.empty() || t == ":") return 0;
  const auto fail = [&]() {
    char buf[512];
    std::snprintf(buf, sizeof buf, "\"Time to minutes\" convert error! Could not convert %s to minutes", t.c_str());
    return EConvertError(buf);
  };
  const std::size_t colon = t.find(':');
  if (colon == std::string::npos) throw fail();
  const std::size_t next = t.find(':', colon + 1);
  const std::string_view hoursText = std::string_view(t).substr(0, colon);
  const std::string_view minutesText =
      std::string_view(t).substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
  int hours = 0, mins = 0;
  if (!TryStrToInt(hoursText, hours) || !TryStrToInt(minutesText, mins) || hours < 0 || mins < 0) throw fail();
  const std::int64_t total = static_cast<std::int64_t>(hours) * 60 + mins;
  if (total > std::numeric_limits<int>::max()) throw fail();
  return static_cast<int>(total);
}

// 3725 seconds give "01:02:05".
std::string SecondsToTimeText(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return buf;
}

std::string MinutesToDurationText(std::int64_t minutes) {
  if (minutes < 0) minutes = 0;
  std::string out;
  // A day is 1440 minutes; 1505 gives one day, 01 hours and 05 minutes. The day part appears only
  // from 1440 minutes on.
  const std::int64_t days = minutes / 1440, rest = minutes % 1440;
  if (days > 0) out = std::to_string(days) + std::string(" д. "_w);
  out += Pad2(static_cast<int>(rest / 60)) + std::string(" ч. "_w) + Pad2(static_cast<int>(rest % 60)) +
         std::string(" м."_w);
  return out;
}

// Zero gives "", and anything below 1024 is shown as megabytes, negatives included. The gigabytes
// use a comma as the decimal separator.
std::string SizeToText(std::int64_t megabytes) {
  if (megabytes == 0) return "";
  if (megabytes < 1024) return std::to_string(megabytes) + std::string(" МБ"_w);
  // Thousandths of a gigabyte (n * 1000 / 1024 = n * 125 / 128), halves to even; then hundredths, halves up.
  const std::int64_t whole = megabytes / 128, part = megabytes % 128;
  // For 1100 MB: whole 8, part 76, and 76 × 125 = 9500, which is 74 remainder 28 by 128. That
  // makes 1074 thousandths; 28 is below half, so 1074 stays and gives 107 hundredths, shown as
  // "1,07".
  std::int64_t thousandths = whole * 125 + part * 125 / 128;
  const std::int64_t remainder = part * 125 % 128;
  // A remainder of exactly 64 is a half of 1/128; it rounds to an even count of thousandths.
  if (remainder > 64 || (remainder == 64 && thousandths % 2 != 0)) ++thousandths;
  const std::int64_t hundredths = thousandths / 10 + (thousandths % 10 >= 5 ? 1 : 0);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld,%02d", static_cast<long long>(hundredths / 100),
                static_cast<int>(hundredths % 100));
  return buf + std::string(" ГБ"_w);
}

// The width counts the minus sign: -5 at width 3 gives "-05". A number already wider than the
// width is left as it is.
std::string IntToZeroPaddedText(std::int64_t number, int width) {
  const bool negative = number < 0;
  std::string digits = std::to_string(number);
  if (negative) digits.erase(0, 1);
  const int pad = width - static_cast<int>(digits.size()) - (negative ? 1 : 0);
  if (pad > 0) digits.insert(0, static_cast<std::size_t>(pad), '0');
  return negative ? "-" + digits : digits;
}

// ---- Series ------------------------------------------------------------------------------------------

namespace {

// The message quotes the text as given, e.g. "'x' is not a valid integer value".
EConvertError NotAnInteger(std::string_view text) {
  return EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

// Throws for any entry TryStrToInt rejects, which makes IndexOfSmallestNumber and
// CompressNumberRuns throw on such entries.
int NumberOf(std::string_view text) {
  int v = 0;
  if (!TryStrToInt(text, v)) throw NotAnInteger(text);
  return v;
}

}  // namespace

// On ties the earliest index wins; an empty list gives -1.
int IndexOfSmallestNumber(const TTextList& list) {
  int best = -1, bestValue = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const int v = NumberOf(list[i]);
    if (best < 0 || v < bestValue) {
      best = static_cast<int>(i);
      bestValue = v;
    }
  }
  return best;
}

// It takes the smallest remaining number, then keeps removing its successors while they are
// present, and writes the run as "first-last". With ", " as the separator, {"3","1","2","5"} gives
// "1-3, 5" and duplicates repeat, so {"2","2"} gives "2, 2".
std::string CompressNumberRuns(const TTextList& list, std::string_view separator) {
  TTextList rest = list;
  std::string out;
  while (!rest.empty()) {
    const int index = IndexOfSmallestNumber(rest);
    const std::int64_t first = NumberOf(rest[static_cast<std::size_t>(index)]);
    if (!out.empty()) out += separator;
    out += std::to_string(first);
    // The taken entry goes by its index, so an entry written otherwise than its number ("05", " 5")
    // cannot keep the loop alive.
    rest.erase(rest.begin() + index);
    std::int64_t last = first;
    for (;;) {
      // A successor is matched only by its plain decimal text, so "06" does not extend a run that
      // ends at 5.
      const std::string next = std::to_string(last + 1);
      const auto it = std::find(rest.begin(), rest.end(), next);
      if (it == rest.end()) break;
      rest.erase(it);
      ++last;
    }
    if (last != first) out += "-" + std::to_string(last);
  }
  return out;
}

// Accepts "3-" and "3-5-7" as well; AddEpisodeItem's whole-text ParseNumber then ignores those.
bool IsNumberRangeText(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos || dash == 0) return false;
  for (const char c : text)
    if (!(c >= '0' && c <= '9') && c != '-') return false;
  return true;
}

// False only when the item would take the list past kMaxEpisodes; true means it was added or
// ignored. A single number keeps its own text, so "05" stays "05". A range is expanded into plain
// numbers: "3-5" gives "3","4","5". Reversed ranges, overflowing numbers and other text are
// dropped without notice.
bool AddEpisodeItem(std::string_view item, TTextList& list) {
  const std::int64_t room = kMaxEpisodes - static_cast<std::int64_t>(list.size());
  int v = 0;
  if (AllDigits(item)) {
    if (!ParseNumber(item, v)) return true;  // a number that overflows is no episode
    if (room < 1) return false;
    list.emplace_back(item);
    return true;
  }
  if (!IsNumberRangeText(item)) return true;
  const std::size_t dash = item.find('-');
  int from = 0, to = 0;
  if (!ParseNumber(item.substr(0, dash), from) || !ParseNumber(item.substr(dash + 1), to) || to < from) return true;
  // A range longer than a series can be, or one that would take the list past it, is left out whole.
  const std::int64_t length = static_cast<std::int64_t>(to) - from + 1;
  if (length > room) return false;
  for (std::int64_t n = from; n <= to; ++n) list.push_back(std::to_string(n));
  return true;
}

// Blank season and total are written as "0", other values untrimmed. Season "2", total "10" and
// episodes {"1","2","3","7"} give "s2t10e1-3e7". Blank entries are dropped only at the ends; a
// blank entry inside reaches NumberOf and throws.
std::string BuildSeriesText(std::string_view season, std::string_view total, const TTextList& episodes) {
  std::string out = "s";
  out += Trim(season).empty() ? std::string("0") : std::string(season);
  out += "t";
  out += Trim(total).empty() ? std::string("0") : std::string(total);
  std::size_t b = 0, e = episodes.size();
  while (b < e && Trim(episodes[b]).empty()) ++b;
  while (e > b && Trim(episodes[e - 1]).empty()) --e;
  // With no episodes the record is only "s…t…", e.g. "s2t10".
  if (b == e) return out;
  const std::string runs = CompressNumberRuns(TTextList(episodes.begin() + static_cast<std::ptrdiff_t>(b),
                                                        episodes.begin() + static_cast<std::ptrdiff_t>(e)),
                                              "\n");
  // Each "\n"-separated run from CompressNumberRuns becomes one "e" entry.
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = runs.find('\n', start);
    out += "e" + runs.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

namespace {

// ParseSeriesText; true when an entry was left out for the episode maximum. EntriesAt is where the
// episode entries begin (the first "e" after the "t"), or npos.
bool ParseSeriesParts(std::string_view text, std::string& season, std::string& total, TTextList& episodes,
                      std::size_t& entriesAt) {
  // The first character is skipped without checking that it is 's'. For "s2t10e1-3e7": s is
  // "2t10e1-3e7", t is 1, afterT is "10e1-3e7", e is 2, so entriesAt is 1+1+1+2 = 5, where text[5]
  // is the first 'e'.
  season.clear();
  total.clear();
  episodes.clear();
  entriesAt = std::string_view::npos;
  if (text.empty()) return false;
  const std::string_view s = text.substr(1);
  const std::size_t t = s.find('t');
  season = std::string(s.substr(0, t));
  // Without a 't' the rest is the season, and the total and the episodes stay empty.
  if (t == std::string_view::npos) return false;
  const std::string_view afterT = s.substr(t + 1);
  std::size_t e = afterT.find('e');
  total = std::string(afterT.substr(0, e));
  if (e != std::string_view::npos) entriesAt = 1 + t + 1 + e;
  bool cut = false;
  // Entries after a refused one are still tried, since a shorter one may still fit; any refusal
  // sets the cut flag.
  while (e != std::string_view::npos) {
    const std::size_t next = afterT.find('e', e + 1);
    if (!AddEpisodeItem(
            Trim(afterT.substr(e + 1, next == std::string_view::npos ? std::string_view::npos : next - e - 1)),
            episodes))
      cut = true;
    e = next;
  }
  return cut;
}

}  // namespace

// Same parse as ParseSeries, with the cut flag dropped.
void ParseSeriesText(std::string_view text, std::string& season, std::string& total, TTextList& episodes) {
  std::size_t entriesAt = 0;
  ParseSeriesParts(text, season, total, episodes, entriesAt);
}

// When entries were cut, the parsed values are copied so that SeriesText can tell whether the
// caller edited them.
TSeriesParts ParseSeries(std::string_view text) {
  TSeriesParts parts;
  std::size_t entriesAt = 0;
  parts.cut_ = ParseSeriesParts(text, parts.season, parts.total, parts.episodes, entriesAt);
  parts.sourceText_ = std::string(text);
  if (parts.cut_) {
    parts.parsedSeason_ = parts.season;
    parts.parsedTotal_ = parts.total;
    parts.parsedEpisodes_ = parts.episodes;
    parts.sourceEntries_ = std::string(text.substr(entriesAt));  // a cut list always has entries
  }
  return parts;
}

// It rebuilds from the parts unless entries were cut and the episode list is unchanged. In that
// case the source text is returned whole when the season and the total are unchanged too, keeping
// the entries beyond the maximum.
std::string SeriesText(const TSeriesParts& parts) {
  if (!parts.cut_ || parts.episodes != parts.parsedEpisodes_)
    return BuildSeriesText(parts.season, parts.total, parts.episodes);
  if (parts.season == parts.parsedSeason_ && parts.total == parts.parsedTotal_) return parts.sourceText_;
  // The season or the total changed: the new ones with the stored entries, which cannot be rebuilt.
  return BuildSeriesText(parts.season, parts.total, {}) + parts.sourceEntries_;
}

// Empty when nothing was cut; otherwise it states kMaxEpisodes and the number of episodes kept.
std::string SeriesCutWarning(const TSeriesParts& parts) {
  if (!parts.Cut()) return {};
  return std::string("Список серий длиннее допустимого ("_w) + std::to_string(kMaxEpisodes) +
         std::string(" серий): показаны только первые "_w) + std::to_string(parts.episodes.size()) +
         std::string(". Пока список не изменён, запись хранит его полностью; после изменения списка в записи "
                     "останутся только показанные серии."_w);
}

// A season of "0" is left out, and episodes are compressed with ", ". The count counts expanded
// entries: "s1t10e1-3" shows the season, "1-3" and 3 of 10. The count is added only when the flag
// is set and the total is not "0".
std::string SerialToText(std::string_view text, bool displayEpisodesCount) {
  if (text.empty()) return "";
  std::string season, total;
  TTextList episodes;
  ParseSeriesText(text, season, total, episodes);
  std::string out;
  if (season != "0") out = std::string("Cезон "_w) + season;  // the first letter is the Latin C
  if (!out.empty() && !episodes.empty()) out += ": ";
  out += CompressNumberRuns(episodes, ", ");
  if (displayEpisodesCount && total != "0")
    out += " (" + std::to_string(episodes.size()) + std::string(" из "_w) + total + ")";
  return out;
}

// When Settings is null the count is shown.
std::string SerialToText(std::string_view text) {
  return SerialToText(text, !Settings || Settings->Main.IsDisplayEpisodesCountInSerialString);
}

// ---- Audio tracks ------------------------------------------------------------------------------------

std::string PackAudioTrack(std::string_view codec, int channels, std::string_view comment, int bitrate) {
  // E.g. codec "AC3", 6 channels, comment "x", 448 give "ac=AC3;ch=6;ai=x;br=448".
  return "ac=" + std::string(codec) + ";ch=" + std::to_string(channels) + ";ai=" + std::string(comment) +
         ";br=" + std::to_string(bitrate);
}

namespace {
constexpr std::string_view kTrackKeys[] = {"ac=", "ch=", "ai=", "br="};
}  // namespace

// Keys are found case-insensitively in the lowercased copy, but values are cut from text at the
// same offsets, so the two must line up byte for byte.
void UnpackAudioTrack(std::string_view text, std::string& codec, int& channels, std::string& comment, int& bitrate) {
  codec.clear();
  comment.clear();
  channels = bitrate = 0;
  if (text.empty()) return;
  const std::string lower = codepage::LowerCase(text);
  // A track written as plain text (an import or a hand-made catalogue) names its codec and all else in one.
  if (std::none_of(std::begin(kTrackKeys), std::end(kTrackKeys),
                   [&](std::string_view key) { return lower.find(key) != std::string::npos; })) {
    // A plain-text track is kept whole as the codec, with channels and bitrate left at 0.
    codec = text;
    return;
  }
  std::size_t pos = 0;
  // The value after key, up to the next ";" (or to the end when toEnd); searching goes on after it.
  const auto value = [&](std::string_view key, bool toEnd) {
    const std::size_t k = lower.find(key, pos);
    if (k == std::string::npos) return std::string();
    const std::size_t start = k + key.size();
    const std::size_t end = toEnd ? text.size() : std::min(text.size(), lower.find(';', start));
    // The search resumes after each value, so keys are read in the order ac, ch, ai, br. A missing
    // key gives an empty value and leaves pos where it was.
    pos = end;
    return std::string(text.substr(start, end - start));
  };
  // A value that does not convert counts as 0.
  const auto number = [](const std::string& s) {
    int v = 0;
    return TryStrToInt(s, v) ? v : 0;
  };
  codec = value("ac=", false);
  channels = number(value("ch=", false));
  comment = value("ai=", false);
  bitrate = number(value("br=", true));
}

// Parts are joined with ", ". The channel word takes one form for 1, another for 2–4 and a third
// for 5–10; above 10 only the number is shown. A comment is bracketed even when nothing comes
// before it.
std::string AudioTrackToText(std::string_view text) {
  std::string codec, comment;
  int channels = 0, bitrate = 0;
  UnpackAudioTrack(text, codec, channels, comment, bitrate);
  std::string out = codec;
  if (channels > 0) {
    if (!out.empty()) out += ", ";
    out += std::to_string(channels);
    if (channels == 1)
      out += std::string(" канал"_w);
    else if (channels <= 4)
      out += std::string(" канала"_w);
    else if (channels <= 10)
      out += std::string(" каналов"_w);
  }
  if (bitrate > 0) {
    if (!out.empty()) out += ", ";
    out += std::to_string(bitrate) + " kbps";
  }
  if (!comment.empty()) out += " [" + comment + "]";
  return out;
}

// Tracks are numbered from 1: {"a","b"} gives "<tr1>a</tr1><tr2>b</tr2>".
std::string PackTrackList(const TTextList& list) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    out += "<tr" + n + ">" + list[i] + "</tr" + n + ">";
  }
  return out;
}

// Items are added in order while the packed text fits the capacity. It stops at the first item
// that does not fit, even if a later, shorter one would. Kept may be null; the list is repacked on
// every step.
std::string PackTrackListWithin(const TTextList& items, std::size_t capacity, int* kept) {
  TTextList fitting;
  std::string text;
  for (const std::string& item : items) {
    fitting.push_back(item);
    std::string longer = PackTrackList(fitting);
    if (longer.size() > capacity) {
      fitting.pop_back();
      break;
    }
    text = std::move(longer);
  }
  if (kept) *kept = static_cast<int>(fitting.size());
  return text;
}

// True when some "<tr" (t and r in either case) is followed by at least one digit and then '>'.
// Closing tags do not count, since their '<' is followed by '/'.
bool IsTrackListText(std::string_view text) {
  for (std::size_t at = 0; (at = text.find('<', at)) != std::string_view::npos; ++at) {
    if (at + 3 >= text.size() || (text[at + 1] != 't' && text[at + 1] != 'T') ||
        (text[at + 2] != 'r' && text[at + 2] != 'R'))
      continue;
    std::size_t end = at + 3;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end > at + 3 && end < text.size() && text[end] == '>') return true;
  }
  return false;
}

// Results are appended to list, which is not cleared.
void UnpackTrackList(std::string_view text, int count, TTextList& list) {
  // The count comes from a record; more tracks than any file carries would only fill memory with blanks.
  count = std::clamp(count, 0, kMaxAudioTracks);
  const std::string lower = codepage::LowerCase(text);
  // A text that is no track list (the audio written out by hand, an import's cell) is one track holding
  // that text, whatever the count says, so that it is shown and written back rather than lost. A list
  // that lacks its first track is still a list.
  if (!IsTrackListText(text) && !Trim(text).empty()) {
    list.emplace_back(text);
    return;
  }
  // Each track i is looked up as "<tri>…</tri>" from the end of the previous track found. A
  // missing track becomes an empty entry without moving pos, so "<tr2>x</tr2>" with count 2 gives
  // {"", "x"}. A blank text gives count empty entries.
  std::size_t pos = 0;
  for (int i = 1; i <= count; ++i) {
    const std::string open = "<tr" + std::to_string(i) + ">", close = "</tr" + std::to_string(i) + ">";
    const std::size_t b = lower.find(open, pos);
    const std::size_t e = b == std::string::npos ? b : lower.find(close, b + open.size());
    if (e == std::string::npos) {
      list.emplace_back();
      continue;
    }
    list.emplace_back(text.substr(b + open.size(), e - b - open.size()));
    pos = e + close.size();
  }
}

// A selection sort over all-digit lines only: they are placed in ascending order in the positions
// digit lines held, and other lines stay where they are. {"10","x","9"} gives {"9","x","10"}.
// Equal values such as "007" and "7" keep their order.
void SortNumberLines(TTextList& list) {
  // Compares digit strings by value without converting them, so long ones cannot overflow.
  const auto less = [](std::string_view a, std::string_view b) {
    const auto strip = [](std::string_view s) {
      const std::size_t nz = s.find_first_not_of('0');
      return nz == std::string_view::npos ? std::string_view() : s.substr(nz);
    };
    a = strip(a);
    b = strip(b);
    // After leading zeros are stripped, the shorter text is the smaller value; texts of equal
    // length compare lexically.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!AllDigits(list[i])) continue;
    std::size_t best = i;
    for (std::size_t j = i + 1; j < list.size(); ++j)
      if (AllDigits(list[j]) && less(list[j], list[best])) best = j;
    if (best != i) std::swap(list[i], list[best]);
  }
}

// ---- Web text ----------------------------------------------------------------------------------------

std::string UrlEncodeAll(std::string_view text) {
  // Every byte is encoded, letters and digits included: "A" gives "%41".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

// Everything from '<' to the next '>' is removed; a '<' with no closing '>' keeps the rest as
// text. The entities in the table are then replaced, with "&nbsp;" first, and the text is trimmed
// after each step. Any other entity is left as it is.
std::string HtmlToPlainText(std::string_view html) {
  std::string text;
  text.reserve(html.size());
  for (std::size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      const std::size_t close = html.find('>', i);
      if (close == std::string_view::npos) {
        text += html.substr(i);
        break;
      }
      i = close + 1;
      continue;
    }
    text += html[i++];
  }
  text = Trim(ReplaceAll(text, "&nbsp;", " "));
  const std::pair<std::string_view, std::string_view> entities[] = {
      {"&mdash;", " "}, {"&hellip;", "..."}, {"&laquo;", "\""}, {"&raquo;", "\""},
      {"&#151;", "-"},  {"&#133;", "..."},   {"&#38;", "&"},
  };
  for (const auto& [from, to] : entities) text = Trim(ReplaceAll(text, from, to));
  return text;
}

// Splits on "\r", "\n" and "\r\n": "a\r\nb\n" gives {"a","b"} and "a\n\nb" gives {"a","","b"}. A
// trailing separator adds no empty line, and an empty text gives an empty list.
TTextList TextLines(std::string_view text) {
  TTextList lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}
