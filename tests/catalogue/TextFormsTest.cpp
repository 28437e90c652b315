/*
 * Tests the catalogue's text conversions with GoogleTest: date and time texts, durations and
 * sizes, season descriptors of the form s<season>t<total>e<episodes>, packed audio tracks, HTML
 * and URL text, and line splitting. Most tests run a table of inputs through a function from
 * TextFormsU and compare each result, streaming the input so a failure names it. Cyrillic
 * expectations go through W, so they compare in the code page the functions produce. Two pieces of
 * shared state are swapped in for a scope: TScopedScriptedServices supplies the day TodayDateText
 * reads, and TScopedSettings supplies the global Settings that SerialToText consults. Failures are
 * checked as EConvertError, often with the exact message.
 */
#include <gtest/gtest.h>

#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "TextFormsU.h"

// Any of slash, dash, comma, backslash and blanks separates the parts, which are joined with dots.
// Day and month stay as written, so "1/2/05" keeps its unpadded 1 and 2. Two-digit years pivot
// between 39 (2039) and 40 (1940). One-digit years are prefixed unpadded, so 4 becomes 204 and 5
// becomes 195. Anything but three numeric parts gives kBlankDateText.
TEST(DateTexts, Normalize) {
  const struct {
    const char* in;
    std::string_view out;
  } cases[] = {
      {"1/2/05", "1.2.2005"},       {"31-12-1999", "31.12.1999"}, {"12.2005", kBlankDateText},
      {"ab.cd.ef", kBlankDateText}, {"1.2.39", "1.2.2039"},       {"1.2.40", "1.2.1940"},
      {"1.2.99", "1.2.1999"},       {"1.2.4", "1.2.204"},         {"1.2.5", "1.2.195"},
      {" 01 , 02 \\ 2010 ", "01.02.2010"}, {"", kBlankDateText},  {"2005", kBlankDateText},
      {"1..2005", kBlankDateText},  {"1.2.2005.7", kBlankDateText},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeDateText(c.in), c.out) << c.in;
}

// Impossible dates (31 February), blanks, years past four digits and numbers too long for any
// integer all give 0. The reverse direction always pads to dd.mm.yyyy, so year 9 prints as 0009,
// and 0 maps back to the blank text.
TEST(DateTexts, ToDateAndBack) {
  EXPECT_EQ(DateTextToDate("31.12.1999"), EncodeDate(1999, 12, 31));
  EXPECT_EQ(DateTextToDate("1/2/05"), EncodeDate(2005, 2, 1));
  EXPECT_EQ(DateTextToDate("31.02.2005"), 0);
  EXPECT_EQ(DateTextToDate(kBlankDateText), 0);
  EXPECT_EQ(DateTextToDate("1.1.99999999999999999999"), 0);  // overflowing number, no wrap-around
  EXPECT_EQ(DateTextToDate("1.1.10000"), 0);
  EXPECT_EQ(DateToDateText(EncodeDate(2005, 2, 1)), "01.02.2005");
  EXPECT_EQ(DateToDateText(EncodeDate(9, 7, 3)), "03.07.0009");
  EXPECT_EQ(DateToDateText(0), kBlankDateText);
  // For this scope the scripted services replace the clock, so TodayDateText reads 1 March 2011.
  TScopedScriptedServices services;
  services->today = EncodeDate(2011, 3, 1);
  EXPECT_EQ(TodayDateText(), "01.03.2011");
}

// Converts a UTF-8 literal into the code page the text functions use, so Cyrillic expectations
// compare byte for byte.
std::string W(const char* utf8) { return codepage::FromUtf8(utf8); }

// The comparison goes by date and not by characters: "01.02.2005" is later than "31.01.2005"
// although its text sorts first.
TEST(DateTexts, CompareAndValidate) {
  EXPECT_EQ(DateTextCompare("01.02.2005", "31.01.2005"), 1);
  EXPECT_EQ(DateTextCompare("31.12.2004", "01.01.2005"), -1);
  EXPECT_EQ(DateTextCompare("05.05.2005", "05.05.2005"), 0);
  // Validation is stricter than NormalizeDateText. Dashes fail here, while outer blanks and
  // unpadded or two-digit parts with dots pass. Leap years are checked: 29 February passes in 2004
  // and fails in 2005.
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"01.02.2005", true}, {" 1.2.05 ", true}, {"29.02.2004", true}, {"29.02.2005", false}, {"", false},
      {"   ", false},       {"  .  .    ", false}, {"0", false},     {"1-2-2005", false}, {"1.2", false},
      {"1.13.2005", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidDateText(c.text), c.valid) << c.text;
}

// An empty or blank date text gives an empty result rather than an error.
TEST(DateTexts, MonthNames) {
  EXPECT_EQ(DateTextToMonthNameDate("05.05.2007"), W("05 мая 2007"));
  EXPECT_EQ(DateTextToMonthNameDate("01/12/99"), W("01 декабря 1999"));
  EXPECT_EQ(DateTextToMonthNameDate(""), "");
  EXPECT_EQ(DateTextToMonthNameDate(kBlankDateText), "");
  try {
    DateTextToMonthNameDate("1.2.2005");  // not a full date text: no month at characters 4-5
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), W("Ошибка! Не удалось преобразовать дату \"1.2.2005\" в прописной формат."));
  }
  // Parsing a month-name date back needs all three parts. The month name must match in case, so
  // the capitalised form gives "". The year is kept as written, so "12" stays 12, and outer blanks
  // are trimmed.
  const struct {
    const char* text;
    const char* date;
  } cases[] = {
      {"5 мая 2007", "05.05.2007"}, {" 12 декабря 1999 ", "12.12.1999"}, {"5 Мая 2007", ""},
      {"мая 2007", ""},             {"5 мая", ""},                       {"31 января 12", "31.01.12"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MonthNameDateToDateText(W(c.text)), c.date) << c.text;
}

// Hours are padded to two digits but never limited, so 6000 minutes gives 100:00; each table entry
// is checked in both directions.
TEST(TimeTexts, BothWays) {
  const struct {
    std::int64_t minutes;
    const char* text;
  } cases[] = {{0, "00:00"}, {95, "01:35"}, {600, "10:00"}, {6000, "100:00"}, {59, "00:59"}};
  for (const auto& c : cases) {
    EXPECT_EQ(MinutesToTimeText(c.minutes), c.text);
    EXPECT_EQ(TimeTextToMinutes(c.text), c.minutes);
  }
  // A seconds part is dropped: 1:30:15 gives 90. A blank text or a lone colon gives 0, and blanks
  // after the colon are tolerated, so " 2: 05 " gives 125.
  EXPECT_EQ(TimeTextToMinutes("1:30:15"), 90);
  EXPECT_EQ(TimeTextToMinutes(" "), 0);
  EXPECT_EQ(TimeTextToMinutes(":"), 0);
  EXPECT_EQ(TimeTextToMinutes(" 2: 05 "), 125);
  // A missing colon, letters, empty minutes, a blank before the colon, a sign or an hour count too
  // large are each refused. The message quotes the trimmed input.
  for (const char* bad : {"90", "a:10", "1:", "1 :30", "-1:30", "99999999:00"}) {
    try {
      TimeTextToMinutes(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("\"Time to minutes\" convert error! Could not convert ") + Trim(bad) +
                                 " to minutes");
    }
  }
  // 3725 seconds is 1 hour (3600), 2 minutes (120) and 5 seconds.
  EXPECT_EQ(SecondsToTimeText(3725), "01:02:05");
  EXPECT_EQ(SecondsToTimeText(360000), "100:00:00");
  // IsValidTimeText checks a clock time: hours under 24, minutes and seconds under 60. A bare hour
  // passes, while a trailing colon or four parts fail.
  const struct {
    const char* text;
    bool valid;
  } valid[] = {{"10:30", true}, {"23:59:59", true}, {" 7:05 ", true}, {"10", true}, {"24:00", false},
               {"10:60", false}, {"10:00:60", false}, {"", false}, {"1:2:3:4", false}, {"a:b", false},
               {"10:", false}};
  for (const auto& c : valid) EXPECT_EQ(IsValidTimeText(c.text), c.valid) << c.text;
}

// 1565 minutes is one day (1440) plus 125 minutes, that is 2 hours 5 minutes. The day part is left
// out when it is zero.
TEST(TimeTexts, DurationsSizesAndPadding) {
  EXPECT_EQ(MinutesToDurationText(1565), W("1 д. 02 ч. 05 м."));
  EXPECT_EQ(MinutesToDurationText(59), W("00 ч. 59 м."));
  EXPECT_EQ(MinutesToDurationText(0), W("00 ч. 00 м."));
  EXPECT_EQ(MinutesToDurationText(1440 * 400 + 61), W("400 д. 01 ч. 01 м."));
  const int negative = -5;  // an int from a damaged record once became a vast unsigned count of days
  EXPECT_EQ(MinutesToDurationText(negative), W("00 ч. 00 м."));
  // Zero gives an empty text and sizes under 1024 MB stay in megabytes. From 1024 on they show
  // gigabytes with two decimals and a comma, so 1536/1024 = 1.5 gives "1,50".
  const struct {
    std::int64_t megabytes;
    const char* text;
  } sizes[] = {
      {0, ""},
      {1, "1 МБ"},
      {1023, "1023 МБ"},
      {1024, "1,00 ГБ"},
      {1536, "1,50 ГБ"},
      {1152, "1,13 ГБ"},  // 1,125 exactly: the second rounding goes up
      {1088, "1,06 ГБ"},  // 1,0625: to three decimals 1,062 (half to even), then 1,06
      {1216, "1,19 ГБ"},  // 1,1875: 1,188, then 1,19
      {1048576, "1024,00 ГБ"},
  };
  for (const auto& c : sizes) EXPECT_EQ(SizeToText(c.megabytes), W(c.text)) << c.megabytes;
  // The width counts the minus sign, so -5 at width 3 is "-05". Longer numbers are never cut.
  EXPECT_EQ(IntToZeroPaddedText(5, 3), "005");
  EXPECT_EQ(IntToZeroPaddedText(1234, 2), "1234");
  EXPECT_EQ(IntToZeroPaddedText(-5, 3), "-05");
  EXPECT_EQ(IntToZeroPaddedText(0, 0), "0");
}

// A blank season or total is written as 0. Episodes are sorted numerically, blank entries dropped
// and consecutive runs merged, so {"", "3", "1", "2", " "} gives e1-3. A non-numeric entry throws.
TEST(SeriesTexts, BuildAndParse) {
  EXPECT_EQ(BuildSeriesText("", " ", {}), "s0t0");
  EXPECT_EQ(BuildSeriesText("2", "24", {"1", "2", "3", "5", "7", "8"}), "s2t24e1-3e5e7-8");
  EXPECT_EQ(BuildSeriesText("1", "", {"", "3", "1", "2", " "}), "s1t0e1-3");
  EXPECT_THROW(BuildSeriesText("1", "2", {"1", "x"}), EConvertError);

  // Malformed entries are skipped without error. In the fourth case only " 4 " survives: "5-3" is
  // reversed, "2-", "-1" and "1-2-3" are not plain ranges, and "X" and "" are not numbers. Numbers
  // past the int range are dropped, while ranges ending at the int maximum expand without
  // wrapping.
  const struct {
    const char* text;
    const char* season;
    const char* total;
    TTextList episodes;
  } cases[] = {
      {"s1t10e1-3e7", "1", "10", {"1", "2", "3", "7"}},
      {"s2t24e1-3e5e7-8", "2", "24", {"1", "2", "3", "5", "7", "8"}},
      {"s0t0", "0", "0", {}},
      {"s3t5e 4 e5-3e2-e-1e1-2-3eXe", "3", "5", {"4"}},
      {"s1t1e99999999999e2147483646-2147483647", "1", "1", {"2147483646", "2147483647"}},
      {"s1", "1", "", {}},
      {"", "", "", {}},
  };
  for (const auto& c : cases) {
    // Seeding the outputs with "old" shows that all three are replaced, even for an empty text or
    // a missing t part.
    std::string season = "old", total = "old";
    TTextList episodes = {"old"};
    ParseSeriesText(c.text, season, total, episodes);
    EXPECT_EQ(season, c.season) << c.text;
    EXPECT_EQ(total, c.total) << c.text;
    EXPECT_EQ(episodes, c.episodes) << c.text;
  }
}

// The maximum is 2000 episodes here. A range that would pass it is refused whole, while entries
// before and after it still count: 1500 episodes, then 2001-3000 refused, then 5 gives 1501. The
// outputs are reused without clearing, so each call replaces the list.
TEST(SeriesTexts, RangesBeyondTheEpisodeMaximumAreRefused) {
  std::string season, total;
  TTextList episodes;
  ParseSeriesText("s1t1e1-2000000000", season, total, episodes);
  EXPECT_TRUE(episodes.empty());
  ParseSeriesText("s1t1e1-2000", season, total, episodes);
  EXPECT_EQ(episodes.size(), 2000u);
  EXPECT_EQ(episodes.back(), "2000");
  ParseSeriesText("s1t1e1-2001", season, total, episodes);
  EXPECT_TRUE(episodes.empty());
  ParseSeriesText("s1t1e1-1500e2001-3000e5", season, total, episodes);  // the second range would pass the maximum
  EXPECT_EQ(episodes.size(), 1501u);
  EXPECT_EQ(episodes.back(), "5");
}

// A stored list longer than the episode maximum is shown cut, but saving the record again writes the
// stored text back whole; lists within the maximum are written in their normal form.
TEST(SeriesTexts, CutListKeepsItsStoredTextAndOthersNormalise) {
  // In the fourth case 1-1999 plus 3 makes 2000 episodes, so 4-5 would make 2002 and is left out.
  // Whenever the list is cut, SeriesText gives back the stored text unchanged.
  const struct {
    const char* text;
    std::size_t shown;  // episodes that fit
  } cut[] = {
      {"s1t3000e1-1500e1600-2100", 1500},
      {"s1t1e1-2000000000", 0},             // one range past the maximum on its own
      {"s1t1e1-2000e5000", 2000},           // a single episode past it
      {"s2t10e1-1999e3e4-5", 2000},         // a range that no longer fits
      {"s1t3000e1-1500e2001-3000e5", 1501},  // what follows a range left out still counts
      {"s1t3000e1-1500e 1600-2100 e", 1500},  // kept as stored, blanks and all
  };
  for (const auto& c : cut) {
    const TSeriesParts parts = ParseSeries(c.text);
    EXPECT_TRUE(parts.Cut()) << c.text;
    EXPECT_EQ(parts.SourceText(), c.text);
    EXPECT_EQ(parts.episodes.size(), c.shown) << c.text;
    EXPECT_LE(parts.episodes.size(), static_cast<std::size_t>(kMaxEpisodes));
    EXPECT_EQ(SeriesText(parts), c.text);
    EXPECT_NE(SeriesCutWarning(parts), "") << c.text;
    // The old routine still gives the same parts.
    std::string season, total;
    TTextList episodes;
    ParseSeriesText(c.text, season, total, episodes);
    EXPECT_EQ(episodes, parts.episodes) << c.text;
  }
  // The warning names the limit and the number of episodes shown.
  EXPECT_EQ(SeriesCutWarning(ParseSeries("s1t3000e1-1500e1600-2100")),
            W("Список серий длиннее допустимого (2000 серий): показаны только первые 1500. Пока список не изменён, "
              "запись хранит его полностью; после изменения списка в записи останутся только показанные серии."));

  // A changed season or total keeps the stored entries; a changed list is the user's new list.
  TSeriesParts parts = ParseSeries("s1t3000e1-1500e1600-2100");
  // Changing only the season rewrites just the s part and keeps the stored entries.
  parts.season = "2";
  EXPECT_EQ(SeriesText(parts), "s2t3000e1-1500e1600-2100");
  // A blank total is written as 0, as in BuildSeriesText.
  parts.total = "";
  EXPECT_EQ(SeriesText(parts), "s2t0e1-1500e1600-2100");
  // Once an episode is removed, the 1499 shown episodes 2-1500 become the list, and the cut-off
  // 1600-2100 is lost.
  parts.episodes.erase(parts.episodes.begin());
  EXPECT_EQ(SeriesText(parts), "s2t0e2-1500");

  // Lists within the maximum are rebuilt in sorted, merged form: 1-1999 followed by 2000 becomes
  // 1-2000.
  const struct {
    const char* text;
    const char* normalised;
  } within[] = {
      {"s2t24e7e1-3e5", "s2t24e1-3e5e7"},
      {"s1t2000e1-2000", "s1t2000e1-2000"},
      {"s1t2000e1-1999e2000", "s1t2000e1-2000"},
      {"s3t5e 4 e5-3e2-e-1e1-2-3eXe", "s3t5e4"},  // entries that are no episodes are no cut
      {"s1t1e99999999999e7", "s1t1e7"},
      {"s0t0", "s0t0"},
  };
  for (const auto& c : within) {
    const TSeriesParts p = ParseSeries(c.text);
    EXPECT_FALSE(p.Cut()) << c.text;
    EXPECT_EQ(SeriesCutWarning(p), "") << c.text;
    EXPECT_EQ(SeriesText(p), c.normalised) << c.text;
  }

  // Starting from 1999 entries, "x" is not an episode, so it reports true and adds nothing. "5-6"
  // would make 2001 entries and is refused whole, "5" fills the list to 2000, and "6" is refused.
  // The final size of 2000 confirms that "x" and the refused items were not appended.
  TTextList list(static_cast<std::size_t>(kMaxEpisodes) - 1, "1");
  EXPECT_TRUE(AddEpisodeItem("x", list));  // no episode: nothing to leave out
  EXPECT_FALSE(AddEpisodeItem("5-6", list));
  EXPECT_TRUE(AddEpisodeItem("5", list));
  EXPECT_FALSE(AddEpisodeItem("6", list));
  EXPECT_EQ(list.size(), static_cast<std::size_t>(kMaxEpisodes));
}

// Numbers are sorted numerically before runs are merged. A repeated 1 cannot extend the run 1-2
// and is written after it.
TEST(SeriesTexts, NumberRuns) {
  EXPECT_EQ(CompressNumberRuns({"1", "2", "3", "5"}, ", "), "1-3, 5");
  EXPECT_EQ(CompressNumberRuns({"8", "7", "1"}, ";"), "1;7-8");
  EXPECT_EQ(CompressNumberRuns({"1", "1", "2"}, ", "), "1-2, 1");
  EXPECT_EQ(CompressNumberRuns({}, ", "), "");
  // Entries not written as their number end the run but never stall it.
  EXPECT_EQ(CompressNumberRuns({"4", "05", "6"}, ", "), "4, 5-6");
  EXPECT_EQ(CompressNumberRuns({" 5", "6"}, ", "), "5-6");
  // The run ends at the int maximum without computing a next value that would overflow.
  EXPECT_EQ(CompressNumberRuns({"2147483647", "2147483646"}, ","), "2147483646-2147483647");
  EXPECT_THROW(CompressNumberRuns({"1", ""}, ", "), EConvertError);
  // The first index of the smallest value is returned, so the tie of "3" at indexes 1 and 2 gives
  // 1. An empty list gives -1.
  EXPECT_EQ(IndexOfSmallestNumber({"5", "3", "3"}), 1);
  EXPECT_EQ(IndexOfSmallestNumber({}), -1);
  // A range text here is leading digits followed by a dash: "5-" and "1-2-3" count, a leading
  // dash, a plain number or a letter after the dash do not.
  const struct {
    const char* text;
    bool range;
  } ranges[] = {{"1-3", true}, {"1-2-3", true}, {"5-", true}, {"-3", false}, {"13", false}, {"1-a", false}, {"", false}};
  for (const auto& c : ranges) EXPECT_EQ(IsNumberRangeText(c.text), c.range) << c.text;
  // Only the numeric lines are reordered, among the positions they already hold. Indexes 0, 2, 4
  // and 5 receive 1, 2, 007 and 10, while "b" and "a" stay at 1 and 3.
  TTextList lines = {"10", "b", "2", "a", "1", "007"};
  SortNumberLines(lines);
  EXPECT_EQ(lines, (TTextList{"1", "b", "2", "a", "007", "10"}));
  // A number too large for any integer still sorts after 3.
  TTextList huge = {"99999999999999999999", "3"};
  SortNumberLines(huge);
  EXPECT_EQ(huge, (TTextList{"3", "99999999999999999999"}));
}

// Season 0 leaves out the season word. The count shows the episodes listed against a nonzero
// total, so 1-3 and 5 give 4 of 24. A total of 0 hides the count, while a nonzero total with no
// episodes shows 0.
TEST(SeriesTexts, ReadableForm) {
  const struct {
    const char* text;
    bool count;
    const char* readable;
  } cases[] = {
      {"s2t24e1-3e5", true, "Cезон 2: 1-3, 5 (4 из 24)"},
      {"s2t24e1-3e5", false, "Cезон 2: 1-3, 5"},
      {"s0t0", true, ""},
      {"", true, ""},
      {"s0t12e1e2", true, "1-2 (2 из 12)"},
      {"s3t0", true, "Cезон 3"},
      {"s3t10", true, "Cезон 3 (0 из 10)"},
  };
  for (const auto& c : cases) EXPECT_EQ(SerialToText(c.text, c.count), W(c.readable)) << c.text;
  EXPECT_EQ(SerialToText("s1t1e1", false)[0], 'C');  // a Latin capital C begins the word

  // Without the flag the setting decides; with no store the count is shown, as the setting's default.
  ASSERT_EQ(Settings, nullptr);
  EXPECT_EQ(SerialToText("s2t24e1-3e5"), W("Cезон 2: 1-3, 5 (4 из 24)"));
  // The settings store lives in a temporary folder and is installed as Settings only for this
  // scope.
  TTempFolder folder;
  TScopedSettings settings(folder.path());
  settings->Main.IsDisplayEpisodesCountInSerialString = false;
  EXPECT_EQ(SerialToText("s2t24e1-3e5"), W("Cезон 2: 1-3, 5"));
  settings->Main.IsDisplayEpisodesCountInSerialString = true;
  EXPECT_EQ(SerialToText("s2t24e1-3e5"), W("Cезон 2: 1-3, 5 (4 из 24)"));
}

// A track packs to key=value pairs ac, ch, ai and br joined by semicolons. Unpacking accepts the
// keys in upper case, turns a non-numeric channel count into 0, and resets every output when the
// text is empty.
TEST(AudioTracks, PackUnpackAndReadable) {
  const std::string rus = W("рус");
  const std::string packed = PackAudioTrack("AC3", 6, rus, 448);
  EXPECT_EQ(packed, "ac=AC3;ch=6;ai=" + rus + ";br=448");
  std::string codec, comment;
  int channels = -1, bitrate = -1;
  UnpackAudioTrack(packed, codec, channels, comment, bitrate);
  EXPECT_EQ(codec, "AC3");
  EXPECT_EQ(channels, 6);
  EXPECT_EQ(comment, rus);
  EXPECT_EQ(bitrate, 448);
  UnpackAudioTrack("AC=DTS;CH=x;AI=;BR=1536", codec, channels, comment, bitrate);
  EXPECT_EQ(codec, "DTS");
  EXPECT_EQ(channels, 0);
  EXPECT_EQ(comment, "");
  EXPECT_EQ(bitrate, 1536);
  UnpackAudioTrack("", codec, channels, comment, bitrate);
  EXPECT_EQ(codec + comment, "");
  EXPECT_EQ(channels + bitrate, 0);

  // A zero channel count or bitrate is left out. The comment goes last in brackets, with its
  // leading blank even when it stands alone.
  const struct {
    std::string track;
    const char* readable;
  } cases[] = {
      {PackAudioTrack("AC3", 6, rus, 448), "AC3, 6 каналов, 448 kbps [рус]"},
      {PackAudioTrack("", 2, "", 0), "2 канала"},
      {PackAudioTrack("MP3", 1, "", 128), "MP3, 1 канал, 128 kbps"},
      {PackAudioTrack("PCM", 12, "", 0), "PCM, 12"},
      {PackAudioTrack("", 0, "", 0), ""},
      {PackAudioTrack("", 0, "eng", 0), " [eng]"},
      {PackAudioTrack("AAC", 0, "", 0), "AAC"},
  };
  for (const auto& c : cases) EXPECT_EQ(AudioTrackToText(c.track), W(c.readable)) << c.track;
}

// Each track is wrapped in <trN>...</trN>, numbered from 1.
TEST(AudioTracks, TrackLists) {
  const TTextList tracks = {"ac=A;ch=2;ai=;br=1", "ac=B;ch=6;ai=;br=2"};
  const std::string packed = PackTrackList(tracks);
  EXPECT_EQ(packed, "<tr1>ac=A;ch=2;ai=;br=1</tr1><tr2>ac=B;ch=6;ai=;br=2</tr2>");
  // Unpacking appends to the list. The count decides how many entries are added, and missing
  // tracks become empty texts.
  TTextList list = {"kept"};
  UnpackTrackList(packed, 3, list);
  EXPECT_EQ(list, (TTextList{"kept", tracks[0], tracks[1], ""}));
  list.clear();
  // Markers are matched in any case, and the missing second track is an empty entry.
  UnpackTrackList("<TR1>x</Tr1><tr3>z</tr3>", 3, list);
  EXPECT_EQ(list, (TTextList{"x", "", "z"}));
  list.clear();
  // The count is capped at kMaxAudioTracks, and a negative count adds nothing.
  UnpackTrackList(packed, 2000000000, list);  // a count from a damaged record
  EXPECT_EQ(list.size(), static_cast<std::size_t>(kMaxAudioTracks));
  list.clear();
  UnpackTrackList(packed, -1, list);
  EXPECT_TRUE(list.empty());
}

// Audio written as plain text (an import's cell, a hand-made catalogue) is one track holding that text,
// whatever count the record gives, and reads as that text.
TEST(AudioTracks, APlainTextIsOneTrackOfThatText) {
  // Text without an opening numbered marker is one track whatever the count, even 0 or 3. <tr>,
  // <trx> and the closing </tr1> do not start the list form.
  const std::string plain = W("MP3, 128 кбит/с, стерео (музыкальное сопровождение)");
  const struct {
    std::string text;
    int count;
    TTextList tracks;
  } cases[] = {
      {plain, 1, {plain}},
      {plain, 0, {plain}},
      {plain, 3, {plain}},
      {"AC3 5.1; DTS", 2, {"AC3 5.1; DTS"}},
      {"a <tr> b </tr1> <trx>", 1, {"a <tr> b </tr1> <trx>"}},
      // Any track marker makes the list form, whichever tracks are missing.
      {"<tr2>B</tr2>", 2, {"", "B"}},
      {"<tr2>x</tr2>", 1, {""}},
      {"<TR12>", 1, {""}},
      // The list form and blank texts read as before.
      {"<TR1>ac=A;ch=2;ai=;br=1</TR1>", 1, {"ac=A;ch=2;ai=;br=1"}},
      {"<tr1></tr1>", 1, {""}},
      {"  ", 1, {""}},
      {"", 2, {"", ""}},
  };
  for (const auto& c : cases) {
    TTextList list;
    UnpackTrackList(c.text, c.count, list);
    EXPECT_EQ(list, c.tracks) << c.text << " " << c.count;
  }
  // The plain text reads back unchanged and unpacks whole into the codec, with zero channels and
  // bitrate.
  EXPECT_EQ(AudioTrackToText(plain), plain);
  std::string codec, comment;
  int channels = -1, bitrate = -1;
  UnpackAudioTrack(plain, codec, channels, comment, bitrate);
  EXPECT_EQ(codec, plain);
  EXPECT_EQ(comment, "");
  EXPECT_EQ(channels + bitrate, 0);
  // A text naming any of the keys is read by its keys.
  UnpackAudioTrack("BR=192", codec, channels, comment, bitrate);
  EXPECT_EQ(codec, "");
  EXPECT_EQ(bitrate, 192);
}

// Every byte, letters included, becomes %XX in upper-case hex, NUL and bytes above 127 too.
TEST(WebText, UrlEncodeAll) {
  EXPECT_EQ(UrlEncodeAll(""), "");
  EXPECT_EQ(UrlEncodeAll("\n"), "%0A");
  EXPECT_EQ(UrlEncodeAll(std::string(1, '\0')), "%00");
  EXPECT_EQ(UrlEncodeAll("\xC8"), "%C8");
  EXPECT_EQ(UrlEncodeAll("a b"), "%61%20%62");
}

// A '<' starts a tag only when a '>' follows, so "a < b" stays. Lower-case named entities and
// numeric ones are replaced: &nbsp; and &mdash; become blanks, giving three blanks in the first
// case, while &#151; becomes a dash. &amp; and the upper-case &MDASH; stay as written, and the
// result is trimmed at both ends.
TEST(WebText, HtmlToPlainText) {
  const struct {
    const char* html;
    const char* text;
  } cases[] = {
      {"<b>word</b>&nbsp;&mdash; second", "word   second"},
      {"<p>a &laquo;b&raquo; &#151; c&#133;</p>", "a \"b\" - c..."},
      {"x<y>z", "xz"},
      {"a < b", "a < b"},
      {"<a href=\"x\">T&#38;J</a> &amp; &MDASH;", "T&J &amp; &MDASH;"},
      {" &nbsp;<br>&hellip; ", "..."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlToPlainText(c.html), c.text) << c.html;
}

// CR LF, LF and a lone CR each end one line, so "\r\n" alone gives a single empty line, not two.
TEST(TextLines, EveryKindOfLineEndEndsALine) {
  const struct {
    const char* text;
    TTextList lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\n", {"a"}},        // a final line end adds no empty line
      {"a\n\nb", {"a", "", "b"}},
      {"\r\n", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(TextLines(c.text), c.lines) << c.text;
}
