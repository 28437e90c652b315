#pragma once
// The central directory of a zip archive read by itself, without libzip: where each entry's local header
// and data lie, which libzip does not tell, so that the test of a backup reads stored entries with plain
// reads. The test takes these places only where every entry agrees with libzip's own reading.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TZipDirectoryEntry {
  std::string name;  // the bytes as stored
  std::uint16_t flags = 0;  // the general-purpose bits
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t localHeader = 0;  // the offset of the entry's local header
};

// The entries of the central directory of the archive open at `fd`: found through the one
// end-of-central-directory record whose comment ends the file, and through the zip64 record when a locator
// stands before it, their sizes and offsets completed from zip64 extra fields. Nothing when there is no
// such record, or two, when the archive spans disks or the directory does not read whole.
std::optional<std::vector<TZipDirectoryEntry>> ReadZipDirectory(int fd);

// Where the data of the entry begins: past its local header, found at its offset with its signature and
// the same name. Nothing when no such header is there.
std::optional<std::uint64_t> ZipDataOffset(int fd, const TZipDirectoryEntry& entry);
