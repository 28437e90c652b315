// The byte sources under the readers: a file source reads through a window, and must give exactly what a
// buffer of the same bytes gives, for every range in any order.
#include <gtest/gtest.h>

#include "MediaBytesU.h"
#include "TempFolder.h"
#include "TestFiles.h"

TEST(MediaBytes, FileSourceReadsWhatTheBytesHold) {
  std::string bytes(50000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  TTempFolder folder;
  WriteBytes(folder / "f.bin", bytes);
  TFileByteSource file;
  ASSERT_TRUE(file.Open(folder / "f.bin"));
  TMemoryByteSource memory(bytes);
  ASSERT_EQ(file.Size(), bytes.size());
  const struct {
    std::uint64_t offset;
    std::size_t count;
  } reads[] = {
      {0, 4},         {3, 1},       {16380, 8},  {10, 4},         // behind the window, then back
      {16384, 16384}, {100, 30000}, {49990, 10}, {49999, 1},      // window-sized, larger, the last bytes
      {50000, 0},     {49995, 6},   {50001, 0},  {0, 50001},      // the end, and ranges past it
      {20000, 0},     {0, 50000},   {32767, 2},  {~0ull - 2, 4},  // empty, whole, straddling, overflowing
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(std::to_string(r.offset) + "+" + std::to_string(r.count));
    std::string a(r.count, 'a'), b(r.count, 'b');
    const bool fromFile = file.Read(r.offset, a.data(), r.count);
    EXPECT_EQ(fromFile, memory.Read(r.offset, b.data(), r.count));
    EXPECT_EQ(fromFile, r.offset <= bytes.size() && r.count <= bytes.size() - r.offset);
    if (fromFile) {
      EXPECT_EQ(a, b);
    }
  }
}

TEST(MediaBytes, OnlyRegularFilesOpen) {
  TTempFolder folder;
  WriteBytes(folder / "empty", "");
  TFileByteSource source;
  EXPECT_TRUE(source.Open(folder / "empty"));
  EXPECT_EQ(source.Size(), 0u);
  char c;
  EXPECT_FALSE(source.Read(0, &c, 1));
  for (const std::filesystem::path& path : {folder / "missing", folder.path(), std::filesystem::path("/dev/zero")}) {
    EXPECT_FALSE(source.Open(path)) << path;
    EXPECT_FALSE(source.Read(0, &c, 1)) << path;
  }
}
