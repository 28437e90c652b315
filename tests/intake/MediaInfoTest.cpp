// The MediaInfo wrapper against a stand-in library built from tests/intake/fake (its version and answers
// under the test's control), and against the system's library when it is installed.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <QtGlobal>
#include <cstdlib>
#include <thread>
#include <vector>

#include "Bsq4Kadrolix.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "DefaultSchemaU.h"
#include "MediaFixtures.h"
#include "SDataBaseU.h"
#include "TechInfoU.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "RecordOperationsU.h"
#include "bsqMIwrapper.h"

using namespace media_fixtures;
namespace fs = std::filesystem;

namespace {

// The stand-in lies beside the test executable, as the program folder's copy would.
fs::path FakeFolder() { return fs::read_symlink("/proc/self/exe").parent_path() / "fakemediainfo"; }

int FakeCount(const char* function) {
  void* module = dlopen((FakeFolder() / "libmediainfo.so.0").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!module) return -1;
  const auto count = reinterpret_cast<int (*)()>(dlsym(module, function));
  const int n = count ? count() : -1;
  dlclose(module);
  return n;
}

// A database with every field of DefaultSchema and one appended record, whose key Int and Text
// read.
struct TRecord {
  TSDataBase db;
  int key;
  TRecord() {
    for (const TDefaultField& f : DefaultSchema) db.AddField(f.Name, f.Caption, 1, f.FieldType);
    key = db.AppendRecord();
  }
  int Int(std::string_view field) const { return db.GetValue(key, field).ToInteger(); }
  std::string Text(std::string_view field) const { return db.GetValue(key, field).AsString(); }
};

// The AudioCodec text expected for track N: PackAudioTrack's entry with an empty title, wrapped in
// <trN> and </trN>, with the bit rate given in thousands as the writer stores it.
std::string Item(int n, std::string_view codec, int channels, int bitrate) {
  return "<tr" + std::to_string(n) + ">" + PackAudioTrack(codec, channels, "", bitrate) + "</tr" + std::to_string(n) +
         ">";
}

// Each test starts and ends with no library loaded and the program folder where the test puts it.
class MediaInfoWrapper : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unloading and clearing the version here keeps what an earlier test loaded from deciding this
    // one.
    UnloadMediaInfo();
    unsetenv("FAKE_MEDIAINFO_VERSION");
  }
  void TearDown() override {
    UnloadMediaInfo();
    unsetenv("FAKE_MEDIAINFO_VERSION");
    // Resets the program folder that LoadFake or LoadSystem pointed elsewhere.
    SetProgramFolder({});
  }
  void LoadFake(const char* version = nullptr) {
    if (version)
      setenv("FAKE_MEDIAINFO_VERSION", version, 1);
    else
      unsetenv("FAKE_MEDIAINFO_VERSION");
    SetProgramFolder(FakeFolder());
    ASSERT_EQ(LoadMediaInfo(), kMediaInfoLoaded);
  }
  // The system's library, or a skip where it is not installed.
  bool LoadSystem() {
    // The empty folder holds no copy, so LoadMediaInfo has only the system's library to load; the
    // result is false when there is none.
    SetProgramFolder(empty_.path());
    return LoadMediaInfo() == kMediaInfoLoaded;
  }
  // A fresh temporary folder for each test; LoadResults writes its text.so here.
  TTempFolder empty_;
};

}  // namespace

TEST(MediaInfoVersions, AcceptedVersionTexts) {
  const struct {
    const char* version;
    bool accepted;
  } cases[] = {
      {"MediaInfoLib - v0.7.7.4", true},
      {"MediaInfoLib - v0.7.11", true},
      {"MediaInfoLib - v0.7.12", true},
      {"MediaInfoLib - v0.7.13", true},
      {"MediaInfoLib - v23.04", true},
      {"MediaInfoLib - v17.10", true},
      {"MediaInfoLib - v24.12.1", true},
      {"MediaInfoLib - v17.09", false},
      {"MediaInfoLib - v0.7.14", false},
      {"MediaInfoLib - v0.7.99", false},
      {"MediaInfoLib - v23.13", false},
      {"MediaInfoLib - v23.4", false},
      {"MediaInfoLib - v123.04", false},
      {"MediaInfoLib - v23.04x", false},
      {"MediaInfoLib - v23", false},
      {"mediainfolib - v23.04", false},
      {"v23.04", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAcceptedMediaInfoVersion(c.version), c.accepted) << c.version;
}

TEST_F(MediaInfoWrapper, LoadResults) {
  WriteBytes(empty_ / "text.so", "not a library");
  // A library that is surely there and has none of the functions: Qt's core (a C function of it locates it).
  Dl_info qtCore{};
  // dladdr names the file Qt's core was loaded from: a real library that loads yet exports none of
  // MediaInfo's functions.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&qVersion), &qtCore), 0);
  const struct {
    fs::path path;
    int result;
  } cases[] = {{empty_ / "missing.so", kMediaInfoNoLibrary},
               {empty_ / "text.so", kMediaInfoLoadFailed},
               {qtCore.dli_fname, kMediaInfoMissingFunction},
               {FakeFolder() / "libmediainfo.so.0", kMediaInfoLoaded}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(LoadMediaInfo(c.path), c.result);
    EXPECT_EQ(IsMediaInfoLoaded(), c.result == kMediaInfoLoaded);
  }
  EXPECT_EQ(MediaInfoVersion(), "MediaInfoLib - v23.04");
  UnloadMediaInfo();
  EXPECT_FALSE(IsMediaInfoLoaded());
  EXPECT_EQ(MediaInfoVersion(), "");
}

TEST_F(MediaInfoWrapper, ProgramFolderCopyComesFirst) {
  LoadFake("MediaInfoLib - v0.7.13");
  EXPECT_EQ(MediaInfoVersion(), "MediaInfoLib - v0.7.13");
}

TEST_F(MediaInfoWrapper, AnswersBecomeTheFilmInfo) {
  LoadFake();
  TTempFolder folder;
  const struct {
    fs::path file;
    const char* container;
    std::int64_t audioNumber2;  // the second audio stream's number: none in an AVI
  } cases[] = {{folder / "Фильм.mkv", "Matroska", 3}, {folder / "film.avi", "AVI", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    TFilmInfo info;
    // Passing true closes the library's instance after the analysis, which the zero live count
    // after the loop checks.
    ASSERT_EQ(AnalyseMediaFile(c.file, true, info), kMediaInfoDone);
    EXPECT_EQ(info.Container, c.container);
    EXPECT_EQ(info.Duration, 10799999);
    EXPECT_EQ(info.TimecodeScale, 1000000);
    ASSERT_EQ(info.Tracks.size(), 3u);
    const TTrack& v = info.Tracks[0];
    EXPECT_EQ(v.TrackType, kTrackVideo);
    EXPECT_EQ(v.Number, 1);     // no number given
    EXPECT_EQ(v.Codec, "AVC");  // empty codec fields fall back to the format
    EXPECT_EQ(v.CodecInfo, "AVC");
    EXPECT_EQ(v.Width, 1920);
    EXPECT_EQ(v.Height, 1080);
    EXPECT_EQ(v.BitRate, -1);
    EXPECT_DOUBLE_EQ(v.Rate, 23.976);
    EXPECT_EQ(v.Title, codepage::PathText(c.file));  // the name reached the library whole
    const TTrack& a = info.Tracks[1];
    EXPECT_EQ(a.TrackType, kTrackAudio);
    EXPECT_EQ(a.Codec, "AC3");
    EXPECT_EQ(a.CodecInfo, "Dolby AC3");
    EXPECT_EQ(a.Language, "Русский"_w);
    EXPECT_EQ(a.Channels, 6);
    EXPECT_EQ(a.BitRate, 448000);
    EXPECT_EQ(a.Rate, 48000);
    const TTrack& b = info.Tracks[2];
    EXPECT_EQ(b.Number, c.audioNumber2);
    EXPECT_EQ(b.Codec, "Opus");
    EXPECT_EQ(b.CodecInfo, "Opus");
    EXPECT_EQ(b.Language, "Deutsch ?");
    EXPECT_EQ(b.BitRate, -1);
  }
  EXPECT_EQ(FakeCount("FakeMediaInfo_LiveInstances"), 0);
}

TEST_F(MediaInfoWrapper, WriterUsesTheAnswers) {
  LoadFake();
  TRecord r;
  // A size set beforehand must survive: the writer has to leave the Size field as it was.
  r.db.SetValue(r.key, "Size", Variant(700));
  ASSERT_TRUE(FillTechInfoFromMediaInfo(r.db, r.key, "/films/film.mkv"));
  // 10 799 999 ms is 179.99998 minutes, so the minutes are rounded, not cut down to 179.
  EXPECT_EQ(r.Int("Time"), 180);  // 10 799 999 ms
  EXPECT_EQ(r.Text("VideoContainer"), "Matroska");
  EXPECT_EQ(r.Int("FrameWidth"), 1920);
  EXPECT_EQ(r.Int("FrameHeight"), 1080);
  EXPECT_EQ(r.Text("VideoCodec"), "AVC");
  EXPECT_EQ(r.Int("VideoBitrate"), 0);  // no bit rate: -1 div 1000
  // Bit rates are written in thousands: 448000 gives 448, and the Opus track's -1 gives 0.
  EXPECT_EQ(r.Text("AudioCodec"), Item(1, "Dolby AC3", 6, 448) + Item(2, "Opus", 2, 0));
  EXPECT_EQ(r.Int("AudioTracks"), 2);
  EXPECT_EQ(r.Int("Size"), 700);
  EXPECT_EQ(FakeCount("FakeMediaInfo_LiveInstances"), 0);
}

TEST_F(MediaInfoWrapper, RefusalsWriteNothing) {
  // longName is five characters over kMaxMediaInfoNameLength and longestName one under it,
  // counting the slash and ".mkv".
  const std::string longName = "/" + std::string(kMaxMediaInfoNameLength, 'a') + ".mkv";
  const std::string longestName = "/" + std::string(kMaxMediaInfoNameLength - 6, 'a') + ".mkv";
  const struct {
    const char* name;
    const char* version;
    std::string file;
    int result;
    // Whether an instance is made for the file: a refused version and an over-long name are turned
    // away before one is made, a file without a format only after.
    bool libraryAsked;
  } cases[] = {
      {"a later library", "MediaInfoLib - v0.7.14", "/films/film.mkv", kMediaInfoVersionRefused, false},
      {"no version", "", "/films/film.mkv", kMediaInfoVersionRefused, false},
      {"no format", nullptr, "/films/noformat.mkv", kMediaInfoNoFormat, true},
      {"a name of 1001 characters", nullptr, longName, kMediaInfoNameTooLong, false},
      {"a name of 999 characters", nullptr, longestName, kMediaInfoDone, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadFake(c.version);
    const int before = FakeCount("FakeMediaInfo_CreatedInstances");
    TFilmInfo info;
    info.Container = "stale";
    EXPECT_EQ(AnalyseMediaFile(c.file, true, info), c.result);
    EXPECT_EQ(FakeCount("FakeMediaInfo_CreatedInstances") - before, c.libraryAsked ? 1 : 0);
    EXPECT_EQ(FakeCount("FakeMediaInfo_LiveInstances"), 0);
    if (c.result != kMediaInfoDone) {
      EXPECT_TRUE(info.Tracks.empty());
      TRecord r;
      // The record is taken whole before and after, so any field the writer touched would show.
      const TFields values = r.db.GetRecord(r.key);
      EXPECT_FALSE(FillTechInfoFromMediaInfo(r.db, r.key, c.file));
      EXPECT_EQ(r.db.GetRecord(r.key), values);
    }
    UnloadMediaInfo();
    unsetenv("FAKE_MEDIAINFO_VERSION");
  }
}

TEST_F(MediaInfoWrapper, InstancesAreDeleted) {
  LoadFake();
  TFilmInfo info;
  // Passing false keeps the instance open; the next analysis deletes it, so only one stays alive.
  ASSERT_EQ(AnalyseMediaFile("/a.mkv", false, info), kMediaInfoDone);
  EXPECT_EQ(FakeCount("FakeMediaInfo_LiveInstances"), 1);  // kept open
  EXPECT_EQ(LiveMediaInfoInstances(), 1);
  ASSERT_EQ(AnalyseMediaFile("/b.mkv", false, info), kMediaInfoDone);
  EXPECT_EQ(FakeCount("FakeMediaInfo_LiveInstances"), 1);  // the first was deleted
  // Passing true closes this one as well, leaving none.
  ASSERT_EQ(AnalyseMediaFile("/c.mkv", true, info), kMediaInfoDone);
  EXPECT_EQ(FakeCount("FakeMediaInfo_LiveInstances"), 0);
  ASSERT_EQ(AnalyseMediaFile("/d.mkv", false, info), kMediaInfoDone);
  UnloadMediaInfo();
  EXPECT_EQ(LiveMediaInfoInstances(), 0);
  EXPECT_EQ(FakeCount("FakeMediaInfo_LiveInstances"), -1);  // unloaded
}

TEST_F(MediaInfoWrapper, WorkersMayAnalyseAtOnce) {
  LoadFake();
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  // Four workers make 200 analyses, every second one keeping its instance open; each must get back
  // its own file name as the title, so an answer handed to the wrong thread fails the count.
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) {
        TFilmInfo info;
        const fs::path file = "/films/" + std::to_string(w) + "-" + std::to_string(i) + ".mkv";
        if (AnalyseMediaFile(file, i % 2 == 0, info) == kMediaInfoDone && info.Tracks.size() == 3 &&
            info.Tracks[0].Title == file.string())
          ++done;
      }
    });
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(done, 200);
  EXPECT_LE(FakeCount("FakeMediaInfo_LiveInstances"), 1);  // at most the last one kept open
  UnloadMediaInfo();
  EXPECT_EQ(LiveMediaInfoInstances(), 0);
}

TEST_F(MediaInfoWrapper, NothingIsAnalysedWithoutTheLibrary) {
  TFilmInfo info;
  // SetUp unloaded the library, and even this refusal must empty the info it was given.
  info.Container = "stale";
  EXPECT_EQ(AnalyseMediaFile(DataFolder() / "tiny.mkv", true, info), kMediaInfoNotLoaded);
  EXPECT_TRUE(info.Container.empty());
}

TEST_F(MediaInfoWrapper, ScanWithTheLibraryTriesNothingElse) {
  // The library refuses (its version is unknown): the scan writes nothing, though the AVI reader could.
  LoadFake("MediaInfoLib - v0.6");
  TAutoSettValues settings;
  settings.IsGetAviInfo = settings.IsUseMediaInfo = true;
  TRecord r;
  const TFields values = r.db.GetRecord(r.key);
  FillTechInfo(r.db, r.key, DataFolder() / "tiny.avi", settings);
  EXPECT_EQ(r.db.GetRecord(r.key), values);

  // An accepted library writes what it answers, the container included.
  UnloadMediaInfo();
  LoadFake();
  FillTechInfo(r.db, r.key, DataFolder() / "tiny.avi", settings);
  EXPECT_EQ(r.Text("VideoContainer"), "AVI");
  EXPECT_EQ(r.Int("FrameWidth"), 1920);
}

// The auto-fill window offers the library when the system has one, also without a copy in the program folder.
TEST_F(MediaInfoWrapper, TheSystemsLibraryIsAvailableWithoutACopyInTheProgramFolder) {
  if (!LoadSystem()) GTEST_SKIP() << "no MediaInfo library on this system";
  // Once unloaded again, MediaInfoAvailable has to load the system's library by itself, and the
  // library stays loaded afterwards.
  UnloadMediaInfo();
  ASSERT_FALSE(std::filesystem::exists(GetMediaInfoLibPath()));
  EXPECT_TRUE(MediaInfoAvailable());
  EXPECT_TRUE(IsMediaInfoLoaded());
}

TEST_F(MediaInfoWrapper, SystemLibraryReadsTheFixtures) {
  if (!LoadSystem()) GTEST_SKIP() << "no MediaInfo library on this system";
  // The test stops here if the installed library's version is one the table above refuses.
  ASSERT_TRUE(IsAcceptedMediaInfoVersion(MediaInfoVersion())) << MediaInfoVersion();
  struct TAudio {
    std::string codec;
    std::int32_t channels, bitrate;
    // The track's number as the library reports it: 0 for the AVI streams.
    std::int64_t number;
    std::string title;
  };
  struct TCase {
    const char* file;
    const char* container;
    double duration;
    std::string videoCodec;
    std::vector<TAudio> audio;
  } cases[] = {
      {"tiny.avi", "AVI", 180000, "MPEG-4 Visual", {{"MPEG Audio", 2, 128000, 0, ""}, {"PCM", 1, 64000, 0, ""}}},
      {"video-only.avi", "AVI", 150000, "MPEG-4 Visual", {}},
      {"tiny.mkv",
       "Matroska",
       150000,
       "MPEG-4 Visual",
       {{"AC-3", 6, 96000, 2, std::string("Русская дорожка"_w)}, {"Vorbis", 2, -2, 3, "Kommentar ?"}}},
      {"tiny.webm", "WebM", 150007, "VP8", {{"Opus", 1, -2, 2, ""}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.file);
    TFilmInfo info;
    ASSERT_EQ(AnalyseMediaFile(DataFolder() / c.file, true, info), kMediaInfoDone);
    EXPECT_EQ(info.Container, c.container);
    EXPECT_EQ(info.Duration, c.duration);
    ASSERT_EQ(info.Tracks.size(), 1 + c.audio.size());
    EXPECT_EQ(info.Tracks[0].TrackType, kTrackVideo);
    EXPECT_EQ(info.Tracks[0].Codec, c.videoCodec);
    EXPECT_EQ(info.Tracks[0].Width, 32);
    EXPECT_EQ(info.Tracks[0].Height, 24);
    for (std::size_t i = 0; i < c.audio.size(); ++i) {
      SCOPED_TRACE(i);
      const TTrack& t = info.Tracks[1 + i];
      EXPECT_EQ(t.TrackType, kTrackAudio);
      EXPECT_EQ(t.Codec, c.audio[i].codec);
      EXPECT_EQ(t.Channels, c.audio[i].channels);
      if (c.audio[i].bitrate != -2) {  // -2: the library estimates it from the few packets there are
        EXPECT_EQ(t.BitRate, c.audio[i].bitrate);
      }
      EXPECT_EQ(t.Number, c.audio[i].number);
      EXPECT_EQ(t.Title, c.audio[i].title);
    }
  }
  // Every analysis above closed its instance, so none may be left.
  EXPECT_EQ(LiveMediaInfoInstances(), 0);

  TTempFolder folder;
  WriteBytes(folder / "notes.txt", "not a video at all\n");
  TFilmInfo info;
  // A file of another kind and a missing file get the same answer.
  EXPECT_EQ(AnalyseMediaFile(folder / "notes.txt", true, info), kMediaInfoNoFormat);
  EXPECT_EQ(AnalyseMediaFile(folder / "missing.mkv", true, info), kMediaInfoNoFormat);
}

TEST_F(MediaInfoWrapper, SystemLibraryFillsARecordTheReadersCannot) {
  if (!LoadSystem()) GTEST_SKIP() << "no MediaInfo library on this system";
  TAutoSettValues settings;
  settings.IsGetAviInfo = settings.IsUseMediaInfo = true;
  TRecord r;
  FillTechInfo(r.db, r.key, DataFolder() / "tiny.webm", settings);
  EXPECT_EQ(r.Text("VideoContainer"), "WebM");
  // 150007 ms is 2.5001 minutes, rounded up to 3.
  EXPECT_EQ(r.Int("Time"), 3);
  EXPECT_EQ(r.Text("VideoCodec"), "VP8");
  EXPECT_EQ(r.Int("FrameWidth"), 32);
  EXPECT_EQ(r.Int("AudioTracks"), 1);
  // Only the start is compared, because the library estimates the bit rate that follows.
  EXPECT_TRUE(r.Text("AudioCodec").starts_with("<tr1>ac=Opus;ch=1;")) << r.Text("AudioCodec");
}
