/*
 * Checks the zip directory reader against libzip and against damaged bytes. Each archive's
 * directory is read with ReadZipDirectory and compared with libzip's view of the same file: names,
 * methods, CRCs and sizes. For stored entries, the offset from ZipDataOffset must slice out the
 * written data. Truncated, padded or self-contradicting end records, and a folder, must give no
 * directory. A directory entry whose name or local header position does not match the file must
 * give no data offset.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <optional>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "TestFiles.h"
#include "ZipBytes.h"
#include "ZipDirectoryU.h"

namespace fs = std::filesystem;

namespace {

// Opens, reads and closes the archive in one call. A failed open is only recorded as a test
// failure, and the read still runs.
std::optional<std::vector<TZipDirectoryEntry>> DirectoryOf(const fs::path& archive) {
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << archive;
  std::optional<std::vector<TZipDirectoryEntry>> entries = ReadZipDirectory(fd);
  ::close(fd);
  return entries;
}

// The directory read by itself agrees with libzip's reading, entry by entry, and each stored entry's data
// offset points to its bytes.
void ExpectAgreesWithLibzip(const fs::path& archive, const std::vector<TZipBytesEntry>& written) {
  const std::optional<std::vector<TZipDirectoryEntry>> entries = DirectoryOf(archive);
  ASSERT_TRUE(entries.has_value()) << archive;
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(zip, nullptr) << archive << " " << error;
  // The count must match both libzip and the written list, so that entries can then be compared by
  // index in the order they were written.
  ASSERT_EQ(entries->size(), static_cast<std::size_t>(zip_get_num_entries(zip, 0)));
  ASSERT_EQ(entries->size(), written.size());
  // Reads the whole file once so that each stored entry can be checked by slicing it at its data
  // offset.
  const std::string bytes = ReadBytes(archive);
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const TZipDirectoryEntry& entry = (*entries)[i];
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(zip, i, 0, &stat), 0);
    EXPECT_EQ(entry.name, zip_get_name(zip, i, ZIP_FL_ENC_RAW)) << i;
    EXPECT_EQ(entry.name, written[i].name) << i;
    EXPECT_EQ(entry.method, stat.comp_method) << entry.name;
    EXPECT_EQ(entry.crc, stat.crc) << entry.name;
    EXPECT_EQ(entry.size, stat.size) << entry.name;
    EXPECT_EQ(entry.compressedSize, stat.comp_size) << entry.name;
    const std::optional<std::uint64_t> data = ZipDataOffset(fd, entry);
    ASSERT_TRUE(data.has_value()) << entry.name;
    // Deflated entries hold compressed bytes, so only stored ones can be compared with the written
    // data.
    if (entry.method == ZIP_CM_STORE) {
      EXPECT_EQ(bytes.substr(static_cast<std::size_t>(*data), entry.size), written[i].data) << entry.name;
    }
  }
  ::close(fd);
  zip_discard(zip);
}

// Covers an empty entry, one entry past 64 KiB, a non-ASCII UTF-8 name, a deflated entry and CRLF
// text.
std::vector<TZipBytesEntry> SomeEntries() {
  return {{"films.kxb", std::string(3000, 'k')},
          {"Data/1/empty.txt", ""},
          {"Data/1/cover.jpg", std::string(70000, '\xFF') + "jpeg"},
          {"Data/2/Кадр 1.JPG", std::string(5000, '\x11'), ZIP_CM_DEFLATE},
          {"Data/Filter.ini", "[Filter]\r\n"}};
}

}  // namespace

TEST(ZipDirectory, ReadsWhatLibzipReads) {
  TTempFolder temp;
  const std::vector<TZipBytesEntry> entries = SomeEntries();
  WriteZipWithLibzip(temp / "libzip.zip", entries);
  ExpectAgreesWithLibzip(temp / "libzip.zip", entries);

  // With an archive comment after the end record.
  {
    int error = 0;
    zip_t* zip = zip_open((temp / "libzip.zip").c_str(), 0, &error);
    ASSERT_NE(zip, nullptr);
    const std::string comment = "a comment that ends the file";
    zip_set_archive_comment(zip, comment.data(), static_cast<zip_uint16_t>(comment.size()));
    // Closing writes the comment, so the end record no longer ends the file and must be found
    // behind the comment.
    ASSERT_EQ(zip_close(zip), 0);
  }
  ExpectAgreesWithLibzip(temp / "libzip.zip", entries);

  // Zip64 records and extra fields.
  const std::vector<TZipBytesEntry> stored = {{"a.bin", std::string(100000, 'a')}, {"b/empty", ""}, {"c.txt", "c"}};
  // Stored entries of 100000, 0 and 1 bytes, each carrying its sizes and offset only in zip64
  // fields.
  WriteBytes(temp / "zip64.zip", Zip64Bytes(stored));
  ExpectAgreesWithLibzip(temp / "zip64.zip", stored);
}

TEST(ZipDirectory, FindsNothingWhereNoSingleEndRecordEndsTheFile) {
  TTempFolder temp;
  WriteZipWithLibzip(temp / "archive.zip", SomeEntries());
  const std::string bytes = ReadBytes(temp / "archive.zip");
  const std::size_t end = bytes.rfind("PK\x05\x06");
  // Without a comment, the end record is the last 22 bytes, which the byte offsets in the cases
  // below rely on.
  ASSERT_EQ(end, bytes.size() - 22);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"no file's bytes", ""},
      {"not an archive", std::string(5000, 'x')},
      {"the last byte cut", bytes.substr(0, bytes.size() - 1)},
      {"a byte after the end record", bytes + "x"},
      // The end record's comment is a second end record that ends the file too.
      {"two end records", bytes.substr(0, bytes.size() - 2) + std::string("\x16\x00", 2) + bytes.substr(end, 22)},
      {"the directory past the end record",
       bytes.substr(0, end + 16) + std::string("\x00\xFF\xFF\xFF", 4) + bytes.substr(end + 20)},
      {"more entries than the directory holds",
       bytes.substr(0, end + 8) + std::string("\x09\x00\x09\x00", 4) + bytes.substr(end + 12)},
  };
  // For the directory-offset case, the four bytes at end+16 give 0xFFFFFF00. For the count case,
  // both two-byte counts at end+8 become 9 while the directory holds 5.
  for (const Case& c : cases) {
    WriteBytes(temp / "damaged.zip", c.bytes);
    EXPECT_FALSE(DirectoryOf(temp / "damaged.zip").has_value()) << c.what;
  }
  // A folder is no archive either.
  const int fd = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_FALSE(ReadZipDirectory(fd).has_value());
  ::close(fd);
}

TEST(ZipDirectory, DataOffsetNeedsTheLocalHeaderOfThatName) {
  TTempFolder temp;
  WriteZipWithLibzip(temp / "archive.zip", SomeEntries());
  std::optional<std::vector<TZipDirectoryEntry>> entries = DirectoryOf(temp / "archive.zip");
  ASSERT_TRUE(entries.has_value());
  const int fd = ::open((temp / "archive.zip").c_str(), O_RDONLY | O_CLOEXEC);
  // Index 2 is "Data/1/cover.jpg". The last character of its name is changed, its header position
  // is shifted by one byte, and then it is set to 1 TiB, beyond the end of the file.
  TZipDirectoryEntry entry = (*entries)[2];
  EXPECT_TRUE(ZipDataOffset(fd, entry).has_value());
  entry.name.back() = 'x';
  EXPECT_FALSE(ZipDataOffset(fd, entry).has_value());
  entry = (*entries)[2];
  entry.localHeader += 1;
  EXPECT_FALSE(ZipDataOffset(fd, entry).has_value());
  entry.localHeader = 1ull << 40;
  EXPECT_FALSE(ZipDataOffset(fd, entry).has_value());
  ::close(fd);
}
