// Replays the fuzzing corpus (tests/intake/data/corpus) and the real fixtures through both readers from
// memory: every file ends with a result that keeps to the readers' bounds, reads the same twice, and gives
// the answer its name promises. New cases found by fuzzing are added to the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "AviHeaderU.h"
#include "Bsq4Kadrolix.h"
#include "MediaBytesU.h"
#include "MediaFixtures.h"
#include "TestFiles.h"
#include "TextFormsU.h"

using namespace media_fixtures;
namespace fs = std::filesystem;

namespace {

// Lists only the regular files in a folder, sorted so the replay order is the same on every run.
std::vector<fs::path> Files(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Takes the fixtures at the top of the data folder, then both corpus subfolders, so each reader
// also sees the other format's files.
std::vector<fs::path> AllInputs() {
  std::vector<fs::path> all = Files(DataFolder());
  for (const char* sub : {"corpus/avi", "corpus/mkv"})
    for (const fs::path& p : Files(DataFolder() / sub)) all.push_back(p);
  return all;
}

// Checks for the file name prefix that states the expected result.
bool Named(const fs::path& path, std::string_view prefix) { return path.filename().string().starts_with(prefix); }

}  // namespace

TEST(MediaCorpus, CorpusIsThere) {
  EXPECT_GE(Files(DataFolder() / "corpus/avi").size(), 5u);
  EXPECT_GE(Files(DataFolder() / "corpus/mkv").size(), 5u);
}

// File names set the expectations: "avi-" must read as AVI, while "noavi-", .mkv and .webm files
// must not.
TEST(MediaCorpus, AviReaderKeepsToItsBounds) {
  for (const fs::path& path : AllInputs()) {
    SCOPED_TRACE(path.filename().string());
    const std::string bytes = ReadBytes(path);
    TMemoryByteSource source(bytes);
    AviHeaderInfo info;
    const bool isAvi = ReadAviHeader(source, info);
    if (Named(path, "avi-")) {
      EXPECT_TRUE(isAvi);
    }
    if (Named(path, "noavi-") || path.extension() == ".mkv" || path.extension() == ".webm") {
      EXPECT_FALSE(isAvi);
    }
    if (!isAvi) {
      EXPECT_EQ(info, AviHeaderInfo());
    }
    EXPECT_GE(info.Minutes, 0);
    EXPECT_LE(info.AudioTrackCount, kMaxAviStreams);
    EXPECT_LE(info.AudioText.size(), kAviTextCapacity);
    TTextList items;
    // Unpacking into AudioTrackCount slots, trimming the empty trailing ones and packing again
    // must give back the same text. This holds only if the text contains whole items alone.
    UnpackTrackList(info.AudioText, info.AudioTrackCount, items);
    while (!items.empty() && items.back().empty()) items.pop_back();
    EXPECT_EQ(PackTrackList(items), info.AudioText);
    AviHeaderInfo again;
    // The path overload must agree with the in-memory read, field for field.
    EXPECT_EQ(ReadAviHeader(path, again), isAvi);
    EXPECT_EQ(again, info);
  }
}

TEST(MediaCorpus, MatroskaReaderKeepsToItsBounds) {
  for (const fs::path& path : AllInputs()) {
    SCOPED_TRACE(path.filename().string());
    const std::string bytes = ReadBytes(path);
    TMemoryByteSource source(bytes);
    TFilmInfo info;
    const int result = ReadMatroskaInfo(source, info);
    // A name beginning "r<code>-" expects exactly that result code.
    for (const int code : {kMatroskaOk, kMatroskaReadError, kMatroskaNotEbml})
      if (Named(path, "r" + std::to_string(code) + "-")) {
        EXPECT_EQ(result, code);
      }
    if (Named(path, "avi-") || Named(path, "noavi-") || path.extension() == ".avi") {
      EXPECT_EQ(result, kMatroskaNotEbml);
    }
    // Reading from memory involves no file to open, so only these three codes may come back.
    EXPECT_TRUE(result == kMatroskaOk || result == kMatroskaReadError || result == kMatroskaNotEbml) << result;
    if (result == kMatroskaOk) {
      EXPECT_GT(info.TimecodeScale, 0);
    }
    EXPECT_LE(info.Tracks.size(), kMaxMatroskaTracks);
    for (const TTrack& t : info.Tracks) {
      EXPECT_LE(t.Title.size(), kMaxMatroskaText);
      EXPECT_LE(t.CodecPrivate.size(), kMaxMatroskaPrivate);
    }
    // Rereading through the path must give the same code, container and track count.
    TFilmInfo again;
    EXPECT_EQ(ReadMatroskaInfo(path, again), result);
    EXPECT_EQ(again.Container, info.Container);
    EXPECT_EQ(again.Tracks.size(), info.Tracks.size());
  }
}
