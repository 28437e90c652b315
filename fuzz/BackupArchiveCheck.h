#pragma once
// What the test of a backup archive promises for any file; shared by the backup tests, the corpus test
// and the fuzz target. TestArchive reads stored entries itself where its own reading of the central
// directory agrees with libzip's, and everything else through libzip: its verdict is still the one libzip
// alone gives (whole, the archive broken, or the first entry whose bytes fail their check). The directory
// reader reads within the file whatever its bytes. Returns "" when that holds, else what is wrong.

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BackupU.h"
#include "ErrorsU.h"
#include "ZipDirectoryU.h"

namespace backup_archive_check {

// The verdict of libzip alone, as TestArchive gave it before it read stored entries itself: the archive
// opened with its consistency check, then each entry in order read whole with libzip's CRC check. Empty
// when all is well, else the failure's text.
inline std::string LibzipVerdict(const std::filesystem::path& archive) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!zip) return FileFailureText(archive.filename().string());
  std::string verdict;
  std::vector<char> buffer(1 << 16);
  for (zip_int64_t i = 0; verdict.empty() && i < zip_get_num_entries(zip, 0); ++i) {
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    zip_int64_t got = file ? 1 : -1;
    while (file && (got = zip_fread(file, buffer.data(), buffer.size())) > 0) {
    }
    if (file && zip_fclose(file) != 0) got = -1;
    if (got < 0) {
      const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
      verdict = FileFailureText(name ? name : "");
    }
  }
  zip_discard(zip);
  return verdict;
}

// TestArchive's verdict: empty when it passes, else the failure's text.
inline std::string TestVerdict(const std::filesystem::path& archive) {
  try {
    TestArchive(archive, {});
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

// The directory reader on the file: every data offset it gives lies past its local header and name.
inline std::string CheckDirectoryReader(const std::filesystem::path& archive) {
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "the archive could not be opened";
  std::string failure;
  if (const std::optional<std::vector<TZipDirectoryEntry>> entries = ReadZipDirectory(fd))
    for (const TZipDirectoryEntry& entry : *entries)
      if (const std::optional<std::uint64_t> data = ZipDataOffset(fd, entry);
          data && *data < entry.localHeader + 30 + entry.name.size())
        failure = "the data of " + entry.name + " before its local header's end";
  ::close(fd);
  return failure;
}

inline std::string CheckArchive(std::string_view bytes, const std::filesystem::path& folder) {
  const std::filesystem::path archive = folder / "archive.zip";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return "the archive could not be written";
  }
  if (std::string failure = CheckDirectoryReader(archive); !failure.empty()) return failure;
  const std::string tested = TestVerdict(archive), expected = LibzipVerdict(archive);
  if (tested != expected) return "TestArchive says \"" + tested + "\", libzip alone \"" + expected + "\"";
  return "";
}

}  // namespace backup_archive_check
