// The record writers of technical data and the folder scan's choice of reader.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "AviHeaderU.h"
#include "CodePageU.h"
#include "DefaultSchemaU.h"
#include "MediaFixtures.h"
#include "SDataBaseU.h"
#include "TechInfoU.h"
#include "TempFolder.h"
#include "TestFiles.h"

using namespace media_fixtures;
namespace fs = std::filesystem;

namespace {

// A catalogue with the default fields (or with some of them given narrower types) and one record whose
// technical fields hold marks that no writer produces.
struct TCatalogue {
  // The catalogue the writers fill; its fields follow DefaultSchema, less any left out and with
  // any type overrides applied.
  TSDataBase db;
  // Stays -1 until the constructor appends the single record; tests pass key + 1 or -1 to aim a
  // writer at a record that does not exist.
  int key = -1;
  // Each pair in types replaces the schema type of the field it names, e.g. {"VideoCodec",
  // "string[3]"} gives a three-character codec field; names in leftOut are not added at all.
  explicit TCatalogue(std::initializer_list<std::pair<std::string_view, std::string_view>> types = {},
                      std::initializer_list<std::string_view> leftOut = {}) {
    for (const TDefaultField& f : DefaultSchema) {
      // Skipping a field here lets a test check that writers touch only the fields a catalogue
      // has.
      if (std::find(leftOut.begin(), leftOut.end(), f.Name) != leftOut.end()) continue;
      std::string_view type = f.FieldType;
      // Every pair is checked, so if a name appears twice the later type wins.
      for (const auto& [name, t] : types)
        if (name == f.Name) type = t;
      db.AddField(f.Name, f.Caption, 1, type);
    }
    key = db.AppendRecord();
    // The FieldExists check keeps this working when leftOut removed one of these fields. Any field
    // still holding -77 or "mark" after a writer runs shows the writer left it alone.
    for (const char* field : {"Size", "Time", "FrameHeight", "FrameWidth", "AudioTracks", "VideoBitrate"})
      if (db.FieldExists(field)) db.SetValue(key, field, Variant(-77));
    for (const char* field : {"VideoCodec", "AudioCodec", "VideoContainer"})
      if (db.FieldExists(field)) db.SetValue(key, field, Variant("mark"));
  }
  // Reads go through ToInteger and AsString, so the checks compare stored values, not their
  // Variant form.
  int Int(std::string_view field) const { return db.GetValue(key, field).ToInteger(); }
  std::string Text(std::string_view field) const { return db.GetValue(key, field).AsString(); }
  // The whole record, so a test can take it before a failing call and compare it afterwards.
  TFields Values() const { return db.GetRecord(key); }
};

// Expected text of one audio-list entry: the packed track between tags numbered n, e.g. Item(2,
// "PCM", 1, 62) wraps the packed PCM track in <tr2> and </tr2>.
std::string Item(int n, std::string_view codec, int channels, int bitrate) {
  return "<tr" + std::to_string(n) + ">" + PackAudioTrack(codec, channels, "", bitrate) + "</tr" + std::to_string(n) +
         ">";
}

// The AC3 name expected in the track list of tiny.mkv, made with the _w literal.
const std::string kAc3 = std::string("Dolby™) AC3"_w);

}  // namespace

// Halves go to the even minute: 150000 ms is 2.5 minutes and gives 2, 210000 ms is 3.5 and gives
// 4. Negative, NaN and infinite inputs give 0, while 1e300 stops at the int32 maximum.
TEST(TechInfo, MinutesRoundHalvesToEven) {
  const struct {
    double ms;
    std::int32_t minutes;
  } cases[] = {{150000, 2},
               {210000, 4},
               {90000, 2},
               {10799999, 180},
               {29999, 0},
               {30001, 1},
               {0, 0},
               {-60000, 0},
               {std::nan(""), 0},
               {std::numeric_limits<double>::infinity(), 0},
               {1e300, std::numeric_limits<std::int32_t>::max()}};
  // The input is streamed so that a failure names the case.
  for (const auto& c : cases) EXPECT_EQ(MinutesOfMilliseconds(c.ms), c.minutes) << c.ms;
}

// Each item is packed as <trN>text</trN>; an item that does not fit whole is dropped entirely, and
// kept reports how many fit. One byte short of two items keeps only the first; npos sets no limit.
TEST(TechInfo, TrackListIsCutAtWholeItems) {
  const TTextList items = {"aaaa", "bbbbbb", "cc"};
  const std::string one = "<tr1>aaaa</tr1>", two = one + "<tr2>bbbbbb</tr2>", three = two + "<tr3>cc</tr3>";
  const struct {
    std::size_t capacity;
    std::string text;
    int kept;
  } cases[] = {{0, "", 0},           {one.size() - 1, "", 0},  {one.size(), one, 1},         {two.size() - 1, one, 1},
               {two.size(), two, 2}, {three.size(), three, 3}, {std::string::npos, three, 3}};
  for (const auto& c : cases) {
    // Starting at -1 shows that the call really writes kept, even where 0 is expected.
    int kept = -1;
    EXPECT_EQ(PackTrackListWithin(items, c.capacity, &kept), c.text) << c.capacity;
    EXPECT_EQ(kept, c.kept) << c.capacity;
  }
}

// The AVI reader writes seven fields; VideoContainer and VideoBitrate must keep their marks.
TEST(TechInfo, AviWriterFillsItsSevenFields) {
  TCatalogue c;
  EXPECT_TRUE(FillTechInfoFromAvi(c.db, c.key, DataFolder() / "tiny.avi"));
  EXPECT_EQ(c.Int("Size"), 0);
  EXPECT_EQ(c.Int("Time"), 3);
  EXPECT_EQ(c.Int("FrameWidth"), 32);
  EXPECT_EQ(c.Int("FrameHeight"), 24);
  EXPECT_EQ(c.Text("VideoCodec"), "XVID");
  // Both audio tracks of tiny.avi are listed, each under its own number.
  EXPECT_EQ(c.Text("AudioCodec"), Item(1, "MPEG Layer 3", 2, 128) + Item(2, "PCM", 1, 62));
  EXPECT_EQ(c.Int("AudioTracks"), 2);
  // Not the AVI reader's to know.
  EXPECT_EQ(c.Text("VideoContainer"), "mark");
  EXPECT_EQ(c.Int("VideoBitrate"), -77);
}

// A failed AVI read still writes: zeros and empty codec texts replace the marks, unlike the
// Matroska writer, which leaves the record untouched.
TEST(TechInfo, AviWriterStoresZerosForAFileThatIsNoAvi) {
  TTempFolder folder;
  // Matroska bytes under an .avi name, so it is the content that fails, not the name.
  WriteBytes(folder / "x.avi", ReadBytes(DataFolder() / "tiny.mkv"));
  for (const fs::path& path : {folder / "x.avi", folder / "missing.avi"}) {
    SCOPED_TRACE(path.string());
    TCatalogue c;
    EXPECT_FALSE(FillTechInfoFromAvi(c.db, c.key, path));
    for (const char* field : {"Size", "Time", "FrameHeight", "FrameWidth", "AudioTracks"})
      EXPECT_EQ(c.Int(field), 0) << field;
    EXPECT_EQ(c.Text("VideoCodec"), "");
    EXPECT_EQ(c.Text("AudioCodec"), "");
  }
}

// Size, VideoContainer and VideoBitrate keep their marks for both files, so the Matroska writer
// never sets them.
TEST(TechInfo, MatroskaWriterFillsItsFields) {
  struct TCase {
    const char* file;
    int minutes;
    std::string videoCodec, audio;
    int tracks;
  } cases[] = {
      // The description is longer than the field's 50 characters: it is stored cut.
      {"tiny.mkv", 2, std::string("MPEG4 ISO advanced simple profile (DivX5, XviD, FFMPEG)").substr(0, 50),
       Item(1, kAc3, 6, 0) + Item(2, "Vorbis", 2, 0), 2},
      // Codecs the table lacks, without a name in the file: the video codec keeps its ID, the audio item's
      // codec text is empty; 150007 ms are 2.5001 minutes.
      {"tiny.webm", 3, "V_VP8", Item(1, "", 1, 0), 1},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.file);
    TCatalogue c;
    EXPECT_TRUE(FillTechInfoFromMatroska(c.db, c.key, DataFolder() / k.file));
    EXPECT_EQ(c.Int("Time"), k.minutes);
    EXPECT_EQ(c.Int("FrameWidth"), 32);
    EXPECT_EQ(c.Int("FrameHeight"), 24);
    EXPECT_EQ(c.Text("VideoCodec"), k.videoCodec);
    EXPECT_EQ(c.Text("AudioCodec"), k.audio);
    EXPECT_EQ(c.Int("AudioTracks"), k.tracks);
    EXPECT_EQ(c.Int("Size"), -77);
    EXPECT_EQ(c.Text("VideoContainer"), "mark");
    EXPECT_EQ(c.Int("VideoBitrate"), -77);
  }
}

// The four entries are HEVC video named in the file, E-AC3 audio with no name, Opus audio with a
// name, and a DTS entry of a third type that also carries the sizes 4 and 3.
TEST(TechInfo, MatroskaWriterNamesCodecsTheTableLacks) {
  TTempFolder folder;
  const std::string entries =
      El(0xAE, Uint(0xD7, 1) + Uint(0x83, 1) + El(0x86, "V_MPEGH/ISO/HEVC") + El(0x258688, "HEVC Main") +
                   El(0xE0, Uint(0xB0, 1920) + Uint(0xBA, 1080))) +
      El(0xAE, Uint(0xD7, 2) + Uint(0x83, 2) + El(0x86, "A_EAC3") + El(0xE1, Uint(0x9F, 6))) +
      El(0xAE, Uint(0xD7, 3) + Uint(0x83, 2) + El(0x86, "A_OPUS") + El(0x258688, "Opus") + El(0xE1, Uint(0x9F, 2))) +
      El(0xAE, Uint(0xD7, 4) + Uint(0x83, 3) + El(0x86, "A_DTS") + El(0xE0, Uint(0xB0, 4) + Uint(0xBA, 3)));
  // Info(60000) is read as one minute, checked below.
  WriteBytes(folder / "f.mkv", EbmlHeader() + Segment(Info(60000) + Tracks(entries)));
  TCatalogue c;
  ASSERT_TRUE(FillTechInfoFromMatroska(c.db, c.key, folder / "f.mkv"));
  // The complex track is both the last video and an audio item.
  EXPECT_EQ(c.Text("VideoCodec"), "Digital Theatre System");
  // The width 4 comes from the DTS entry, the last one, and overrides the 1920 of the HEVC track.
  EXPECT_EQ(c.Int("FrameWidth"), 4);
  // An audio codec the table lacks takes the file's own name for it, or none: never its bare ID.
  EXPECT_EQ(c.Text("AudioCodec"),
            Item(1, "", 6, 0) + Item(2, "Opus", 2, 0) + Item(3, "Digital Theatre System", 0, 0));
  EXPECT_EQ(c.Int("Time"), 1);

  // With only the unknown video track, its own codec name is written, not the previous track's text.
  WriteBytes(folder / "g.mkv",
             EbmlHeader() + Segment(Tracks(El(
                                0xAE, Uint(0xD7, 1) + Uint(0x83, 1) + El(0x86, "V_AV1") + El(0x258688, "AOM AV1")))));
  // A fresh catalogue, so its codec text cannot come from the first file's record.
  TCatalogue d;
  ASSERT_TRUE(FillTechInfoFromMatroska(d.db, d.key, folder / "g.mkv"));
  EXPECT_EQ(d.Text("VideoCodec"), "AOM AV1");
  EXPECT_EQ(d.Int("AudioTracks"), 0);
  EXPECT_EQ(d.Text("AudioCodec"), "");
}

// Durations that are NaN, infinite or negative give Time 0, yet the video codec is still written,
// so the rest of the record fills.
TEST(TechInfo, MatroskaDurationsThatAreNoTimeGiveZeroMinutes) {
  TTempFolder folder;
  const struct {
    const char* name;
    double duration;
  } cases[] = {{"nan", std::nan("")},
               {"inf", std::numeric_limits<double>::infinity()},
               {"-inf", -std::numeric_limits<double>::infinity()},
               {"negative", -90000}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    WriteBytes(folder / "f.mkv", EbmlHeader() + Segment(Info(k.duration) + Tracks(VideoTrack(1, "V_MPEG2", 8, 8))));
    TCatalogue c;
    ASSERT_TRUE(FillTechInfoFromMatroska(c.db, c.key, folder / "f.mkv"));
    EXPECT_EQ(c.Int("Time"), 0);
    EXPECT_EQ(c.Text("VideoCodec"), "MPEG 2");
  }
}

TEST(TechInfo, MatroskaFailureLeavesTheRecordUntouched) {
  TTempFolder folder;
  const std::string good = EbmlHeader() + Segment(Info(60000) + Tracks(VideoTrack(1, "V_MPEG2", 8, 8)));
  // Dropping the last three bytes cuts into the Tracks element, the last part written.
  WriteBytes(folder / "cut.mkv", good.substr(0, good.size() - 3));
  WriteBytes(folder / "avi.mkv", ReadBytes(DataFolder() / "tiny.avi"));
  // A cut file, AVI bytes under an .mkv name and a missing file must each return false and leave
  // every mark in place.
  for (const char* name : {"cut.mkv", "avi.mkv", "missing.mkv"}) {
    SCOPED_TRACE(name);
    TCatalogue c;
    const TFields before = c.Values();
    EXPECT_FALSE(FillTechInfoFromMatroska(c.db, c.key, folder / name));
    EXPECT_EQ(c.Values(), before);
  }
}

// With string[60] only the first packed item fits, so AudioTracks counts the one item kept, not
// the file's two tracks.
TEST(TechInfo, WritersKeepToTheFieldsTheCatalogueHas) {
  // Narrow text fields: the codec cut to its capacity, the track list at whole items with the count of them.
  TCatalogue narrow({{"VideoCodec", "string[3]"}, {"AudioCodec", "string[60]"}});
  ASSERT_TRUE(FillTechInfoFromAvi(narrow.db, narrow.key, DataFolder() / "tiny.avi"));
  EXPECT_EQ(narrow.Text("VideoCodec"), "XVI");
  EXPECT_EQ(narrow.Text("AudioCodec"), Item(1, "MPEG Layer 3", 2, 128));
  EXPECT_EQ(narrow.Int("AudioTracks"), 1);

  // A catalogue without some of the fields gets the others.
  TCatalogue partial({}, {"AudioTracks", "VideoCodec"});
  ASSERT_TRUE(FillTechInfoFromMatroska(partial.db, partial.key, DataFolder() / "tiny.mkv"));
  EXPECT_EQ(partial.Int("Time"), 2);
  EXPECT_EQ(partial.Text("AudioCodec"), Item(1, kAc3, 6, 0) + Item(2, "Vorbis", 2, 0));

  // A key outside the catalogue writes nothing.
  TCatalogue c;
  const TFields before = c.Values();
  // One key past the only record and the key -1 must both fail without writing.
  EXPECT_FALSE(FillTechInfoFromAvi(c.db, c.key + 1, DataFolder() / "tiny.avi"));
  EXPECT_FALSE(FillTechInfoFromMatroska(c.db, -1, DataFolder() / "tiny.mkv"));
  EXPECT_EQ(c.Values(), before);
  // A single slot means no write added a record for the bad key.
  EXPECT_EQ(c.db.SlotCount(), 1);
}

// The reader is chosen by extension in any letter case: .avi takes the AVI reader and .mkv the
// Matroska reader, while .webm gets neither and its record keeps every mark.
TEST(TechInfo, ScanChoosesTheReaderByExtension) {
  TTempFolder folder;
  WriteBytes(folder / "FILM.AVI", ReadBytes(DataFolder() / "tiny.avi"));
  WriteBytes(folder / "film.Mkv", ReadBytes(DataFolder() / "tiny.mkv"));
  WriteBytes(folder / "film.webm", ReadBytes(DataFolder() / "tiny.webm"));
  WriteBytes(folder / "matroska.avi", ReadBytes(DataFolder() / "tiny.mkv"));
  TAutoSettValues on;
  on.IsGetAviInfo = true;
  on.IsUseMediaInfo = false;
  // The two settings differ only in IsGetAviInfo; with it off, neither extension gets a reader.
  TAutoSettValues off = on;
  off.IsGetAviInfo = false;
  const struct {
    const char* file;
    const TAutoSettValues* settings;
    int time;
    std::string videoCodec;
  } cases[] = {
      {"FILM.AVI", &on, 3, "XVID"},
      {"film.Mkv", &on, 2, std::string("MPEG4 ISO advanced simple profile (DivX5, XviD, FFMPEG)").substr(0, 50)},
      {"film.webm", &on, -77, "mark"},  // neither extension: nothing
      {"matroska.avi", &on, 0, ""},     // the extension decides; the AVI reader finds no AVI
      {"FILM.AVI", &off, -77, "mark"},
      {"film.Mkv", &off, -77, "mark"},
  };
  for (const auto& k : cases) {
    // The trace names the file and which of the two settings the case used.
    SCOPED_TRACE(std::string(k.file) + (k.settings == &on ? " on" : " off"));
    TCatalogue c;
    FillTechInfo(c.db, c.key, folder / k.file, *k.settings);
    EXPECT_EQ(c.Int("Time"), k.time);
    EXPECT_EQ(c.Text("VideoCodec"), k.videoCodec);
  }
}
