// The AVI header reader: real files made by a common writer, hand-built headers in the layouts that real
// writers produce, and damaged headers that must end cleanly.
#include <gtest/gtest.h>

#include "AviHeaderU.h"
#include "MediaBytesU.h"
#include "MediaFixtures.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TextFormsU.h"

using namespace media_fixtures;

namespace {

// Runs the reader over bytes held in memory and returns whatever it filled in, even when it
// returned false. The caller sees that return value only through isAvi, which may be null.
AviHeaderInfo Read(const std::string& bytes, bool* isAvi = nullptr) {
  TMemoryByteSource source(bytes);
  AviHeaderInfo info;
  const bool ok = ReadAviHeader(source, info);
  if (isAvi) *isAvi = ok;
  return info;
}

// Packs one expected audio item with its third field empty, so each expectation names only the
// codec, the channels and the bit rate.
std::string Track(std::string_view codec, int channels, int bitrate) {
  return PackAudioTrack(codec, channels, "", bitrate);
}

}  // namespace

TEST(AviHeader, RealFilesGiveTheirTechnicalData) {
  struct TCase {
    const char* file;
    AviHeaderInfo expected;
  } cases[] = {
      // 6 frames of 30 s; an MP3 track of 16000 bytes a second and 8-bit PCM of 8000 bytes a second.
      {"tiny.avi",
       {0, 3, 32, 24, "<tr1>" + Track("MPEG Layer 3", 2, 128) + "</tr1><tr2>" + Track("PCM", 1, 62) + "</tr2>", "XVID",
        2}},
      // 5 frames of 30 s: 2.5 minutes round to the even 2; the lower-case handler "divx" has its own name.
      {"video-only.avi", {0, 2, 32, 24, "", "DivX 4", 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.file);
    AviHeaderInfo info;
    // Reads through the path overload, which opens the file itself, unlike the in-memory Read
    // helper above. The whole result is then compared field for field with operator==.
    EXPECT_TRUE(ReadAviHeader(DataFolder() / c.file, info));
    EXPECT_EQ(info, c.expected);
  }
}

TEST(AviHeader, StreamListsAreFoundByWalkingTheChunks) {
  // 40000 µs a frame times 1500 frames is 60 s, so every case below expects 1 minute. The main
  // header claims 3 streams at 640 by 480.
  const std::string avih = Avih(40000, 1500, 3, 640, 480);
  // The AC3 list carries 56000 bytes a second: 56000 / 128 = 437.5, which rounds half to even to
  // the 438 in twoTracks. The MPEG list's 16000 bytes give 128. Only the video and MP3 lists get a
  // trailing number, and the first case relies on the stream lists differing in size.
  const std::string video = VideoList("XVID", 4120), mp3 = AudioList(85, 2, 16000, 4130),
                    ac3 = AudioList(8192, 6, 56000);
  // Items are numbered by the audio tracks found, in file order, not by their position among all
  // streams.
  const std::string twoTracks =
      "<tr1>" + Track("MPEG Layer 3", 2, 128) + "</tr1><tr2>" + Track("AC3-Digital", 6, 438) + "</tr2>";
  struct TCase {
    const char* name;
    std::string bytes;
    AviHeaderInfo expected;
  } cases[] = {
      {"stream lists of different sizes",
       Riff(List("hdrl", avih + video + mp3 + ac3)),
       {0, 1, 640, 480, twoTracks, "XVID", 2}},
      {"junk before the header list",
       Riff(Chunk("JUNK", std::string(301, 'x')) + List("hdrl", avih + video + mp3 + ac3)),
       {0, 1, 640, 480, twoTracks, "XVID", 2}},
      {"junk between the main header and the streams",
       Riff(List("hdrl", avih + Chunk("JUNK", "abc") + video + mp3 + ac3)),
       {0, 1, 640, 480, twoTracks, "XVID", 2}},
      {"audio before video", Riff(List("hdrl", avih + mp3 + video + ac3)), {0, 1, 640, 480, twoTracks, "XVID", 2}},
      {"only the first video stream names the codec",
       Riff(List("hdrl", avih + video + VideoList("div3") + mp3)),
       {0, 1, 640, 480, "<tr1>" + Track("MPEG Layer 3", 2, 128) + "</tr1>", "XVID", 1}},
      {"an empty handler falls back to the frame format",
       Riff(List("hdrl", avih + List("strl", Strh("vids", std::string(4, '\0')) + VideoStrf("DIV3")))),
       {0, 1, 640, 480, "", "DivX;-) MPEG4 v3", 0}},
      {"no streams", Riff(List("hdrl", Avih(40000, 1500, 0, 320, 240))), {0, 1, 320, 240, "", "", 0}},
      {"zero microseconds per frame",
       Riff(List("hdrl", Avih(0, 1500, 1, 320, 240) + video)),
       {0, 0, 320, 240, "", "XVID", 0}},
      {"a RIFF size of 3 MB", Riff(List("hdrl", avih + video), 3 * 1048576 + 5), {3, 1, 640, 480, "", "XVID", 0}},
      {"lower-case form type",
       "RIFF" + Le32(4 + List("hdrl", avih + video).size()) + "avi " + List("hdrl", avih + video),
       {0, 1, 640, 480, "", "XVID", 0}},
  };
  // Every case here is a well-formed AVI, so the reader must return true each time.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool isAvi = false;
    EXPECT_EQ(Read(c.bytes, &isAvi), c.expected);
    EXPECT_TRUE(isAvi);
  }
}

// Tags 0 and 1 both name PCM, and a tag with no name is shown by its number.
TEST(AviHeader, AudioFormatNamesAndBitRates) {
  const struct {
    std::uint16_t tag;
    const char* name;
  } names[] = {{0, "PCM"},
               {1, "PCM"},
               {85, "MPEG Layer 3"},
               {353, "DivX;-) Audio"},
               {8192, "AC3-Digital"},
               {80, "Unknown (80)"},
               {65535, "Unknown (65535)"}};
  for (const auto& n : names) EXPECT_EQ(AviAudioFormatName(n.tag), n.name) << n.tag;

  // Bytes a second -> R = bytes / 1024 * 8 = bytes / 128 kbit/s.
  const struct {
    // Bytes a second, as given in the stream format.
    std::uint32_t bytes;
    std::int32_t bitrate;
  } rates[] = {
      {16000, 128},          // R = 125, within 124..132
      {8000, 62},            // R = 62.5: rounded, halves to even
      {8064, 63},            // R = 63
      {76 * 128, 80},        // the first value of a step
      {76 * 128 - 1, 76},    // just below it: rounded
      {85 * 128, 85},        // just above the 76..84 step
      {197 * 128 - 1, 192},  // T = 196
      {330 * 128 + 127, 320},
      {331 * 128, 331},
      {0, 0},
      {0xFFFFFFFFu, 33554432},
  };
  // The largest input, 0xFFFFFFFF, gives R just under 33554432 and rounds up to it, which still
  // fits the 32-bit signed result.
  for (const auto& r : rates) EXPECT_EQ(AviAudioBitrate(r.bytes), r.bitrate) << r.bytes;
}

// Only the listed spellings are recognised, each in its own case. "DIVX", "MP43" and "Div3" come
// back unchanged, and so does the empty code.
TEST(AviHeader, VideoCodecNamesMatchTheCodeExactly) {
  const struct {
    const char* code;
    const char* name;
  } cases[] = {{"div2", "MS MPEG4 v2"},
               {"DIV2", "MS MPEG4 v2"},
               {"div3", "DivX;-) MPEG4 v3"},
               {"DIV4", "DivX;-) MPEG4 v4"},
               {"div5", "DivX;-) MPEG4 v5"},
               {"divx", "DivX 4"},
               {"DIVX", "DIVX"},
               {"mp43", "Microcrap MPEG4 v3"},
               {"MP43", "MP43"},
               {"Div3", "Div3"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(AviVideoCodecName(c.code), c.name) << c.code;
}

// Twenty MPEG items do not all fit in kAviTextCapacity, yet the track count still reports all
// twenty.
TEST(AviHeader, AudioTextHoldsWholeItemsOnly) {
  std::string lists;
  for (int i = 0; i < 20; ++i) lists += AudioList(85, 2, 16000);
  // The main header claims 21 streams: one video list and the twenty audio lists.
  const AviHeaderInfo info = Read(Riff(List("hdrl", Avih(40000, 10, 21, 8, 8) + VideoList("XVID") + lists)));
  EXPECT_EQ(info.AudioTrackCount, 20);
  ASSERT_LE(info.AudioText.size(), kAviTextCapacity);
  TTextList items;
  // Items past the end of the text come back empty, so the number of leading non-empty items is
  // how many fitted.
  UnpackTrackList(info.AudioText, 20, items);
  int whole = 0;
  while (whole < 20 && !items[whole].empty()) ++whole;
  ASSERT_GT(whole, 0);
  for (int i = 0; i < whole; ++i) EXPECT_EQ(items[i], Track("MPEG Layer 3", 2, 128)) << i;
  // The text ends right after the last whole item, and one more would not have fitted.
  EXPECT_TRUE(info.AudioText.ends_with("</tr" + std::to_string(whole) + ">"));
  const std::string next = std::to_string(whole + 1);
  // This size check proves the text was cut at the first item that would overflow the capacity,
  // and not earlier.
  EXPECT_GT(info.AudioText.size() + ("<tr" + next + ">" + items[0] + "</tr" + next + ">").size(), kAviTextCapacity);
}

// Each case either gives a result filled from whatever could be read, or returns false with every
// field at its default.
TEST(AviHeader, DamagedHeadersEndCleanly) {
  const std::string avih = Avih(40000, 1500, 2, 640, 480);
  std::string tinyChunks;
  // More empty chunks than kMaxAviChunksPerList stand before the video list. The walk gives up
  // first, so no codec is found, while the main header read before them still counts.
  for (int i = 0; i < kMaxAviChunksPerList + 100; ++i) tinyChunks += Chunk("JUNK", "");
  struct TCase {
    const char* name;
    std::string bytes;
    bool isAvi;
    AviHeaderInfo expected;
  } cases[] = {
      {"empty", "", false, {}},
      {"no RIFF", "RIFX" + Le32(4) + "AVI ", false, {}},
      {"another form", Chunk("RIFF", "WAVE" + Chunk("fmt ", "1234")), false, {}},
      {"only the RIFF header", "RIFF" + Le32(1000) + "AVI ", true, {}},
      {"header list size past the end",
       Riff("LIST" + Le32(0xFFFFFFF0u) + "hdrl" + avih + VideoList("XVID")),
       true,
       {0, 1, 640, 480, "", "XVID", 0}},
      {"main header cut short",
       Riff(List("hdrl", Chunk("avih", std::string(20, '\x01')) + VideoList("XVID"))),
       true,
       {0, 0, 0, 0, "", "XVID", 0}},
      {"file cut inside the main header", Riff(List("hdrl", avih)).substr(0, 50), true, {}},
      {"stream header cut short",
       Riff(List("hdrl", avih + List("strl", Chunk("strh", "vid")))),
       true,
       {0, 1, 640, 480, "", "", 0}},
      {"audio format cut short",
       Riff(List("hdrl", avih + List("strl", Strh("auds", "") + Chunk("strf", "\x55")))),
       true,
       {0, 1, 640, 480, "<tr1>" + Track("PCM", 0, 0) + "</tr1>", "", 1}},
      {"stream list size past the end",
       Riff(List("hdrl", avih + VideoList("XVID") + "LIST" + Le32(0x7FFFFFFF) + "strl" + Strh("auds", "") +
                             AudioStrf(85, 2, 16000))),
       true,
       {0, 1, 640, 480, "<tr1>" + Track("MPEG Layer 3", 2, 128) + "</tr1>", "XVID", 1}},
      {"countless empty chunks",
       Riff(List("hdrl", avih + tinyChunks + VideoList("XVID"))),
       true,
       {0, 1, 640, 480, "", "", 0}},
      {"a huge frame size",
       Riff(List("hdrl", Avih(40000, 0xFFFFFFFF, 1, 0xFFFFFFFF, 0x80000000))),
       true,
       // 4294967295 frames of 40 ms: 2863311.5 minutes.
       {0, 2863312, 0x7FFFFFFF, 0x7FFFFFFF, "", "", 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting isAvi at the opposite of the expected value proves that the reader's return value
    // reached it.
    bool isAvi = !c.isAvi;
    EXPECT_EQ(Read(c.bytes, &isAvi), c.expected);
    EXPECT_EQ(isAvi, c.isAvi);
  }
}

// The main header claims 0xFFFFFFFF streams, yet the reader must stop at kMaxAviStreams audio
// lists.
TEST(AviHeader, StreamListsAreReadUpToTheCap) {
  std::string lists;
  // Each list is 1-channel PCM at 8000 bytes a second: 8000 / 128 = 62.5, which rounds half to
  // even to 62.
  for (int i = 0; i < kMaxAviStreams + 30; ++i) lists += AudioList(1, 1, 8000);
  const AviHeaderInfo info = Read(Riff(List("hdrl", Avih(40000, 1500, 0xFFFFFFFF, 640, 480) + lists)));
  EXPECT_EQ(info.AudioTrackCount, kMaxAviStreams);
  EXPECT_TRUE(info.AudioText.starts_with("<tr1>" + Track("PCM", 1, 62) + "</tr1>"));
}

// A missing file, a Matroska file under an .avi name and a folder must all fail.
TEST(AviHeader, FilesThatCannotBeReadGiveZeros) {
  TTempFolder folder;
  WriteBytes(folder / "matroska.avi", EbmlHeader());
  for (const std::filesystem::path& path : {folder / "missing.avi", folder / "matroska.avi", folder.path()}) {
    SCOPED_TRACE(path.string());
    AviHeaderInfo info;
    // This stale value shows that a failed read resets every field to its default instead of
    // leaving info as it was.
    info.Minutes = 7;
    EXPECT_FALSE(ReadAviHeader(path, info));
    EXPECT_EQ(info, AviHeaderInfo());
  }
}
