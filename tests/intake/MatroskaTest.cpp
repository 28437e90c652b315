// The Matroska reader: real files from two writers, hand-built element trees for each rule of the walk, and
// damaged files that must end with a result code.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "Bsq4Kadrolix.h"
#include "CodePageU.h"
#include "MediaBytesU.h"
#include "MediaFixtures.h"
#include "TempFolder.h"
#include "TestFiles.h"

using namespace media_fixtures;

namespace {

// Reads bytes held in memory, returns the reader's result code and leaves the parsed data in info.
int Read(const std::string& bytes, TFilmInfo& info) {
  TMemoryByteSource source(bytes);
  return ReadMatroskaInfo(source, info);
}

// The fields that one expected track is checked against. Rows are listed in file order.
struct TTrackRow {
  std::int64_t number;
  std::uint8_t type;
  std::string codec, language, title;
  std::int32_t width, height, channels;
  double rate;
};

// The ASSERT on the count stops the test before the loop could index past the shorter vector.
void ExpectTracks(const TFilmInfo& info, const std::vector<TTrackRow>& rows) {
  ASSERT_EQ(info.Tracks.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("track " + std::to_string(i));
    const TTrack& t = info.Tracks[i];
    const TTrackRow& r = rows[i];
    EXPECT_EQ(t.Number, r.number);
    EXPECT_EQ(t.TrackType, r.type);
    EXPECT_EQ(t.Codec, r.codec);
    EXPECT_EQ(t.Language, r.language);
    EXPECT_EQ(t.Title, r.title);
    EXPECT_EQ(t.Width, r.width);
    EXPECT_EQ(t.Height, r.height);
    EXPECT_EQ(t.Channels, r.channels);
    EXPECT_EQ(t.Rate, r.rate);
  }
}

// One video track entry, numbered 1, at 720 by 576. It is reused wherever a case needs a track
// that must be found.
const std::string kVideo = VideoTrack(1, "V_MPEG4/ISO/AVC", 720, 576);

}  // namespace

// Both files use a timecode scale of 1000000 ns, so their duration ticks are milliseconds.
TEST(MatroskaReader, RealFilesGiveTheirTechnicalData) {
  struct TCase {
    const char* file;
    const char* container;
    double milliseconds;
    std::vector<TTrackRow> tracks;
  } cases[] = {
      {"tiny.mkv",
       "EBML-matroska(v4)",
       150000,
       {{1, kTrackVideo, "V_MPEG4/ISO/ASP", "und", "", 32, 24, 0, 0},
        // The UTF-8 names come out in Windows-1251; a character it lacks becomes "?".
        {2, kTrackAudio, "A_AC3", "rus", std::string("Русская дорожка"_w), 0, 0, 6, 48000},
        {3, kTrackAudio, "A_VORBIS", "ger", "Kommentar ?", 0, 0, 2, 22050}}},
      {"tiny.webm",
       "EBML-webm(v4)",
       150007,
       {{1, kTrackVideo, "V_VP8", "und", "", 32, 24, 0, 0}, {2, kTrackAudio, "A_OPUS", "und", "", 0, 0, 1, 48000}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.file);
    TFilmInfo info;
    // The ASSERT ends this case on a bad result, so the later checks never run on a half-read
    // file.
    ASSERT_EQ(ReadMatroskaInfo(DataFolder() / c.file, info), kMatroskaOk);
    // The container text joins the EBML doc type and its version, as in "EBML-matroska(v4)".
    EXPECT_EQ(info.Container, c.container);
    EXPECT_EQ(info.TimecodeScale, 1000000);
    EXPECT_EQ(info.DurationMilliseconds(), c.milliseconds);
    ExpectTracks(info, c.tracks);
  }
}

// The files on disk cover each result code. The stale values set in the loop show which codes
// reset the info.
TEST(MatroskaReader, ResultCodes) {
  TTempFolder folder;
  const std::string good = EbmlHeader() + Segment(Info(1000) + Tracks(kVideo));
  WriteBytes(folder / "good.mkv", good);
  WriteBytes(folder / "empty.mkv", "");
  WriteBytes(folder / "riff.mkv", "RIFF\x10\0\0\0AVI LIST");
  // An EBML header with doc type webm, version 2 and no segment: it reads as success with no
  // tracks.
  WriteBytes(folder / "header-only.mkv", EbmlHeader("webm", 2));
  // Dropping the last 5 bytes ends the file inside the track entry. The header's container text is
  // kept, but the partial track list is discarded.
  WriteBytes(folder / "cut-in-tracks.mkv", good.substr(0, good.size() - 5));
  struct TCase {
    const char* file;
    int result;
    const char* container;
    std::size_t tracks;
  } cases[] = {
      {"good.mkv", kMatroskaOk, "EBML-matroska(v4)", 1},
      {"missing.mkv", kMatroskaNoFile, "", 0},
      {"empty.mkv", kMatroskaNotEbml, "", 0},
      {"riff.mkv", kMatroskaNotEbml, "", 0},
      {"header-only.mkv", kMatroskaOk, "EBML-webm(v2)", 0},
      {"cut-in-tracks.mkv", kMatroskaReadError, "EBML-matroska(v4)", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.file);
    TFilmInfo info;
    // A stale Container and three empty tracks. Every case here must replace both with its own
    // expected values rather than keep them.
    info.Container = "stale";
    info.Tracks.resize(3);
    EXPECT_EQ(ReadMatroskaInfo(folder / c.file, info), c.result);
    EXPECT_EQ(info.Container, c.container);
    EXPECT_EQ(info.Tracks.size(), c.tracks);
  }
}

// The first read fills info from a full file. The second, smaller one must replace the container,
// duration and tracks rather than merge with them.
TEST(MatroskaReader, SecondAnalysisHoldsNothingOfTheFirst) {
  TFilmInfo info;
  ASSERT_EQ(ReadMatroskaInfo(DataFolder() / "tiny.mkv", info), kMatroskaOk);
  ASSERT_EQ(Read(EbmlHeader("webm", 2) + Segment(Tracks(AudioTrack(7, "A_DTS", 6, 48000))), info), kMatroskaOk);
  EXPECT_EQ(info.Container, "EBML-webm(v2)");
  // The second file has no Info element, so its duration falls back to 0 instead of keeping the
  // first file's value.
  EXPECT_EQ(info.Duration, 0);
  ExpectTracks(info, {{7, kTrackAudio, "A_DTS", "rus", "", 0, 0, 6, 48000}});
}

// Track entries with fields left out, built from Matroska element IDs: 0xAE TrackEntry, 0xD7
// TrackNumber, 0x83 TrackType (2 is audio), 0x86 CodecID, 0xE1 the audio settings, 0x22B59C
// Language, 0x9F Channels and 0xB5 the sampling frequency.
TEST(MatroskaReader, ValuesLeftOutTakeTheFormatDefaults) {
  const std::string bare = El(0xAE, Uint(0xD7, 2) + Uint(0x83, 2) + El(0x86, "A_AC3") + El(0xE1, ""));
  const std::string typeOnly = El(0xAE, Uint(0xD7, 3) + Uint(0x83, 2) + El(0x86, "A_MPEG/L3"));
  // An explicit channel count of 0 is kept and not replaced by the default of 1.
  const std::string given = El(0xAE, Uint(0xD7, 4) + Uint(0x83, 2) + El(0x86, "A_MPEG/L3") + El(0x22B59C, "fre") +
                                         El(0xE1, Uint(0x9F, 0) + Float(0xB5, 44100)));
  TFilmInfo info;
  // The Info element here holds only a Duration, so the default timecode scale applies: 5000 ticks
  // of 1 ms give 5000 ms.
  ASSERT_EQ(Read(EbmlHeader() + Segment(El(0x1549A966, Float(0x4489, 5000)) + Tracks(kVideo + bare + typeOnly + given)),
                 info),
            kMatroskaOk);
  EXPECT_EQ(info.TimecodeScale, kMatroskaDefaultTimecodeScale);
  EXPECT_EQ(info.DurationMilliseconds(), 5000);
  // A missing language becomes "eng". Missing channels and rate become 1 and 8000, whether the
  // audio element is empty or absent.
  ExpectTracks(info, {{1, kTrackVideo, "V_MPEG4/ISO/AVC", "eng", "", 720, 576, 0, 0},
                      {2, kTrackAudio, "A_AC3", "eng", "", 0, 0, 1, 8000},
                      {3, kTrackAudio, "A_MPEG/L3", "eng", "", 0, 0, 1, 8000},
                      {4, kTrackAudio, "A_MPEG/L3", "fre", "", 0, 0, 0, 44100}});
}

TEST(MatroskaReader, TimecodeScaleAndDurationForms) {
  // Duration in milliseconds is ticks times the scale in nanoseconds, divided by 1000000. 1500
  // ticks of 100000000 ns give 150000 ms, and a scale of 0 falls back to the default, so 2000
  // ticks give 2000 ms.
  struct TCase {
    const char* name;
    std::string info;
    double milliseconds;
  } cases[] = {
      {"ticks of a tenth of a second", Info(1500, 100000000), 150000},
      {"4-byte float", El(0x1549A966, Uint(0x2AD7B1, 1000000) + El(0x4489, std::string("\x47\x6A\x60\x00", 4))), 60000},
      {"a float of another size is passed over", El(0x1549A966, El(0x4489, std::string(5, '\x40'))), 0},
      {"scale 0 is taken as the default", Info(2000, 0), 2000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFilmInfo info;
    ASSERT_EQ(Read(EbmlHeader() + Segment(c.info + Tracks(kVideo)), info), kMatroskaOk);
    EXPECT_EQ(info.DurationMilliseconds(), c.milliseconds);
  }
}

// An element of unknown size ends where an ID that can stand at the segment's top level begins, or
// at the end of the file.
TEST(MatroskaReader, UnknownSizesEndAtTheNextTopLevelElement) {
  // The cluster body is a timecode and two blocks, whose IDs never end an open element.
  const std::string blocks = El(0xE7, "\x01") + El(0xA3, std::string(40, 'b')) + El(0xA3, std::string(40, 'c'));
  struct TCase {
    const char* name;
    std::string bytes;
    std::size_t tracks;
  } cases[] = {
      {"open segment", EbmlHeader() + Id(0x18538067) + kUnknownSize + Info(1000) + Tracks(kVideo), 1},
      {"open cluster before the tracks",
       EbmlHeader() + Id(0x18538067) + kUnknownSize + Open(0x1F43B675, blocks) + Tracks(kVideo), 1},
      {"open tracks", EbmlHeader() + Segment(Open(0x1654AE6B, kVideo + kVideo) + Cluster()), 2},
      {"open cluster up to the end of the file", EbmlHeader() + Segment(Tracks(kVideo) + Open(0x1F43B675, blocks)), 1},
      {"open cluster of more blocks than the walk looks at",
       EbmlHeader() + Id(0x18538067) + kUnknownSize + Tracks(kVideo) + Open(0x1F43B675, [] {
         // 150000 empty blocks, more than the walk inspects. The reader must stop without error,
         // keeping the tracks it found before them.
         std::string many;
         for (int i = 0; i < 150000; ++i) many += El(0xA3, "");
         return many;
       }()),
       1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFilmInfo info;
    EXPECT_EQ(Read(c.bytes, info), kMatroskaOk);
    EXPECT_EQ(info.Tracks.size(), c.tracks);
  }
}

// Clusters are placed before the tracks. One fewer than MatroskaClusterLimit still lets the walk
// reach the tracks, while exactly the limit stops it first. Both cases still return kMatroskaOk.
TEST(MatroskaReader, WalkStopsAfterTheClusterLimit) {
  for (const int clusters : {MatroskaClusterLimit - 1, MatroskaClusterLimit}) {
    std::string body;
    for (int i = 0; i < clusters; ++i) body += Cluster();
    TFilmInfo info;
    ASSERT_EQ(Read(EbmlHeader() + Segment(body + Tracks(kVideo)), info), kMatroskaOk);
    EXPECT_EQ(info.Tracks.size(), clusters < MatroskaClusterLimit ? 1u : 0u) << clusters;
  }
}

// More track entries than kMaxMatroskaTracks, led by one entry whose name, codec ID and private
// data are all over their caps.
TEST(MatroskaReader, TrackCountAndTextsAreCapped) {
  std::string entries;
  for (std::size_t i = 0; i < kMaxMatroskaTracks + 50; ++i) entries += kVideo;
  // A name of "Я" (two UTF-8 bytes each) whose cut falls inside a character, and an ASCII codec ID.
  std::string name;
  while (name.size() + 2 <= kMaxMatroskaText + 1) name += "Я";
  // The trailing ASCII makes the name far longer than the cap, so it must be cut.
  name += std::string(300, 'z');
  // 0x536E is the track Name, 0x86 the CodecID and 0x63A2 the CodecPrivate. Each is cut to its own
  // cap.
  const std::string named = El(0xAE, Uint(0xD7, 9) + El(0x536E, name) + El(0x86, std::string(5000, 'C')) +
                                         El(0x63A2, std::string(kMaxMatroskaPrivate * 3, 'p')));
  TFilmInfo info;
  ASSERT_EQ(Read(EbmlHeader() + Segment(Tracks(named + entries)), info), kMatroskaOk);
  // Entries past the cap are dropped, and the first ones are kept in file order.
  ASSERT_EQ(info.Tracks.size(), kMaxMatroskaTracks);
  const TTrack& t = info.Tracks[0];
  // 1024 bytes hold 512 whole characters; the first byte of the 513th is dropped, not shown as "?".
  EXPECT_EQ(t.Title, std::string(kMaxMatroskaText / 2, "Я"_w[0]));
  // The ASCII codec ID is cut at exactly the byte cap, since it has no multibyte characters to
  // respect.
  EXPECT_EQ(t.Codec, std::string(kMaxMatroskaText, 'C'));
  EXPECT_EQ(t.CodecPrivate, std::string(kMaxMatroskaPrivate, 'p'));
}

// Each text element is read by its kind: the codec ID and language as ASCII, the codec name and
// track name as UTF-8 turned into Windows-1251.
TEST(MatroskaReader, TextsAreReadAsTheirKindSays) {
  const std::string entry =
      El(0xAE, Uint(0xD7, 1) + El(0x86, std::string("V_X\0\0\0", 6)) + El(0x22B59C, "r\xC3s") + El(0x258688, "Кодек") +
                   El(0x536E,
                      "Fran\xC3\xA7"
                      "ais \xE2\x84\xA2 \xE4\xB8\xAD"));
  TFilmInfo info;
  ASSERT_EQ(Read(EbmlHeader() + Segment(Tracks(entry)), info), kMatroskaOk);
  ASSERT_EQ(info.Tracks.size(), 1u);
  EXPECT_EQ(info.Tracks[0].Codec, "V_X");          // padding NULs end the text
  EXPECT_EQ(info.Tracks[0].Language, "r?s");       // a code that is not ASCII shows what it lacks
  EXPECT_EQ(info.Tracks[0].CodecInfo, "Кодек"_w);  // UTF-8 names become Windows-1251
  // The title keeps each character the code page has and turns each one it lacks into a single
  // "?".
  EXPECT_EQ(info.Tracks[0].Title, std::string("Fran?ais ") + "\x99" + " ?");
}

// Damage in the EBML header or inside the tracks gives kMatroskaReadError with no tracks. Damage
// after the tracks keeps them and still returns kMatroskaOk.
TEST(MatroskaReader, DamagedFilesEndWithAResult) {
  const std::string header = EbmlHeader();
  // The tracks element is built once so its size can be used: one case declares a segment 3 bytes
  // smaller than the tracks inside it.
  const std::string tracks = Tracks(kVideo);
  struct TCase {
    const char* name;
    std::string bytes;
    int result;
    std::size_t tracks;
  } cases[] = {
      {"signature only", "\x1A\x45\xDF\xA3", kMatroskaReadError, 0},
      {"header size past the end", Id(0x1A45DFA3) + Size(1000) + Uint(0x4287, 2), kMatroskaReadError, 0},
      {"header of unknown size", Id(0x1A45DFA3) + kUnknownSize + Uint(0x4287, 2), kMatroskaReadError, 0},
      {"child passing the header", El(0x1A45DFA3, Id(0x4282) + Size(50) + "matroska"), kMatroskaReadError, 0},
      {"size with no length marker", El(0x1A45DFA3, Id(0x4287) + std::string(1, '\0') + "\x02"), kMatroskaReadError, 0},
      {"ID longer than four bytes", El(0x1A45DFA3, std::string("\x08\x01\x02\x03\x04\x81\x00", 7)), kMatroskaReadError,
       0},
      {"unsigned of nine bytes", El(0x1A45DFA3, El(0x4287, std::string(9, '\x01'))), kMatroskaReadError, 0},
      {"segment cut after its ID", header + Id(0x18538067), kMatroskaOk, 0},
      {"not a segment after the header", header + tracks, kMatroskaOk, 0},
      {"track entry passing the tracks", header + Segment(El(0x1654AE6B, Id(0xAE) + Size(5000) + kVideo)),
       kMatroskaReadError, 0},
      {"tracks passing the segment", header + Id(0x18538067) + Size(tracks.size() - 3) + tracks, kMatroskaReadError, 0},
      {"unknown size inside a track", header + Segment(Tracks(Open(0xAE, Uint(0xD7, 1)))), kMatroskaReadError, 0},
      {"cluster cut off after the tracks",
       header + Id(0x18538067) + Size(1 << 20) + tracks + Id(0x1F43B675) + Size(500) + "xx", kMatroskaOk, 1},
      {"huge cluster size after the tracks",
       header + Id(0x18538067) + kUnknownSize + tracks + Id(0x1F43B675) + Size((std::uint64_t(1) << 56) - 2, 8),
       kMatroskaOk, 1},
      {"junk after the tracks", header + Id(0x18538067) + kUnknownSize + tracks + std::string(8, '\0'), kMatroskaOk, 1},
      {"countless tiny elements",
       header + Segment(El(0x1654AE6B,
                           [] {
                             // 120000 empty Void elements inside the tracks, more than the walk
                             // allows. The read ends in kMatroskaReadError with no tracks kept.
                             std::string voids;
                             for (int i = 0; i < 120000; ++i) voids += El(0xEC, "");
                             return voids;
                           }())),
       kMatroskaReadError, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFilmInfo info;
    EXPECT_EQ(Read(c.bytes, info), c.result);
    EXPECT_EQ(info.Tracks.size(), c.tracks);
  }
}

// Lookup is by exact, case-sensitive match. A miss returns false and leaves the text as it was.
TEST(MatroskaCodecs, DescriptionsByExactCodecId) {
  const struct {
    const char* codec;
    std::string description;
  } known[] = {
      {"V_MPEG4/ISO/SP", "MPEG4 ISO simple profile (DivX4)"},
      {"V_MPEG4/ISO/ASP", "MPEG4 ISO advanced simple profile (DivX5, XviD, FFMPEG)"},
      {"V_MPEG4/ISO/AVC", "H264"},
      {"V_MPEG2", "MPEG 2"},
      {"V_MSWMV", "Microsoft Video"},
      {"A_MPEG/L3", "MPEG Audio 1, 2, 2.5 Layer III"},
      {"A_AC3", std::string("Dolby™) AC3"_w)},
      {"A_AC3/BSID9", std::string("Dolby™) AC3"_w)},
      {"A_AC3/BSID10", std::string("Dolby™) AC3"_w)},
      {"A_DTS", "Digital Theatre System"},
      {"A_VORBIS", "Vorbis"},
      {"A_AAC/MPEG4/LC", "Low Complexity"},
      {"A_AAC/MPEG2/LC", "Low Complexity"},
      {"A_AAC/MPEG4/LC/SBR", "Low Complexity with Spectral Band Replication"},
      {"A_TTA1", "The True Audio lossles audio compresso1r"},
      {"S_TEXT/UTF8", "UTF-8 Plain Text"},
  };
  for (const auto& k : known) {
    std::string text = "before";
    EXPECT_TRUE(MatroskaCodecDescription(k.codec, text)) << k.codec;
    EXPECT_EQ(text, k.description) << k.codec;
  }
  // The unknown IDs include a lower-case copy, one with a trailing space, the empty ID and a
  // prefix of a listed ID.
  for (const char* unknown : {"V_MPEGH/ISO/HEVC", "a_ac3", "A_AC3 ", "", "V_MPEG4/ISO"}) {
    std::string text = "before";
    EXPECT_FALSE(MatroskaCodecDescription(unknown, text)) << unknown;
    EXPECT_EQ(text, "before") << unknown;
  }
}

TEST(MatroskaCodecs, TableHasEveryCodecOnceWithADescription) {
  const auto& table = MatroskaCodecTable();
  // The table holds 68 rows. Each ID appears once, and each description is non-empty and differs
  // from its ID.
  EXPECT_EQ(table.size(), 68u);
  std::set<std::string_view> ids;
  for (const TMatroskaCodec& row : table) {
    EXPECT_TRUE(ids.insert(row.CodecId).second) << row.CodecId;
    EXPECT_FALSE(row.Description.empty()) << row.CodecId;
    EXPECT_NE(row.Description, row.CodecId) << row.CodecId;
  }
}
