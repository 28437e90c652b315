/*
 * Reads a ZIP archive's central directory straight from a file descriptor, without extracting
 * anything. FindDirectory searches the file's tail for the single end record, follows a zip64
 * locator just before it when there is one, and checks that the directory fits before those
 * records. ReadZipDirectory then reads the whole directory in one piece and parses its entries in
 * turn. Where a 32-bit size or offset is all ones, it takes the value from the entry's zip64 extra
 * field. ZipDataOffset checks an entry's local header against it and gives the offset where the
 * entry's data starts. Any malformed or multi-disk structure yields nullopt rather than an
 * exception.
 */
#include "ZipDirectoryU.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;  // "PK\3\4"
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kLocatorSignature = 0x07064b50;
// The fixed parts' byte sizes: local header, central entry, end record, zip64 end record, zip64
// locator.
constexpr std::size_t kLocalSize = 30, kCentralSize = 46, kEndSize = 22, kEnd64Size = 56, kLocatorSize = 20;
// The largest value of the end record's 16-bit comment length; with the record's own size, it
// bounds the tail searched.
constexpr std::size_t kLongestComment = 0xFFFF;
constexpr std::uint16_t kZip64Extra = 0x0001;

// Little-endian fields of a byte range; reads past its end fail the reader instead of the caller.
class TFields {
 public:
  TFields(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

  // Written as count <= size - at after at <= size, so a large at cannot overflow.
  bool Has(std::size_t at, std::size_t count) const { return at <= size_ && count <= size_ - at; }
  // Builds the value from the highest byte down: bytes {0x34, 0x12} give 0x1234. There is no
  // bounds check here; callers check with Has or read from buffers that cover each offset used.
  std::uint64_t Get(std::size_t at, std::size_t bytes) const {
    std::uint64_t value = 0;
    for (std::size_t i = bytes; i-- > 0;) value = value << 8 | data_[at + i];
    return value;
  }
  std::uint16_t U16(std::size_t at) const { return static_cast<std::uint16_t>(Get(at, 2)); }
  std::uint32_t U32(std::size_t at) const { return static_cast<std::uint32_t>(Get(at, 4)); }
  std::uint64_t U64(std::size_t at) const { return Get(at, 8); }
  const unsigned char* Data() const { return data_; }

 private:
  const unsigned char* data_;
  std::size_t size_;
};

// Reads exactly `size` bytes at `offset`; false on an error or the end of the file.
bool ReadAt(int fd, std::uint64_t offset, void* data, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(data);
  while (size > 0) {
    // pread leaves the file offset untouched; a short read continues from where it stopped, and
    // EINTR is retried.
    const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended before all the bytes were read.
    if (got <= 0) return false;
    bytes += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

struct TDirectoryPlace {
  std::uint64_t entries = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t end = 0;  // where the records that point to it start
};

// The directory's place from the end records of a file of `fileSize` bytes.
std::optional<TDirectoryPlace> FindDirectory(int fd, std::uint64_t fileSize) {
  // At most 22 + 65535 bytes, fewer for a shorter file.
  const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kEndSize + kLongestComment));
  if (tailSize < kEndSize) return std::nullopt;
  const std::uint64_t tailStart = fileSize - tailSize;
  std::vector<unsigned char> tail(tailSize);
  if (!ReadAt(fd, tailStart, tail.data(), tail.size())) return std::nullopt;
  const TFields fields(tail.data(), tail.size());
  std::optional<std::size_t> found;
  // A candidate counts only if its comment length equals the bytes after it: in a 100-byte tail, a
  // record at 78 must have comment length 0.
  for (std::size_t at = 0; at + kEndSize <= tail.size(); ++at)
    if (fields.U32(at) == kEndSignature && fields.U16(at + 20) == tail.size() - at - kEndSize) {
      if (found) return std::nullopt;  // which of two records counts is for libzip to say
      found = at;
    }
  if (!found) return std::nullopt;
  const std::size_t end = *found;
  // Both disk numbers must be zero.
  if (fields.U16(end + 4) != 0 || fields.U16(end + 6) != 0) return std::nullopt;  // disks
  // Entries at +10, size at +12, offset at +16; end is the record's absolute position.
  TDirectoryPlace place{fields.U16(end + 10), fields.U32(end + 16), fields.U32(end + 12), tailStart + end};
  // The entries on this disk must equal the total.
  if (fields.U16(end + 8) != place.entries) return std::nullopt;
  // A zip64 locator right before the record points to the zip64 record, which then counts.
  unsigned char locator[kLocatorSize];
  // The min keeps the subtraction from going below zero when the record sits near the file's
  // start.
  const std::uint64_t locatorAt = place.end - std::min<std::uint64_t>(place.end, kLocatorSize);
  if (place.end >= kLocatorSize && ReadAt(fd, locatorAt, locator, sizeof locator) &&
      TFields(locator, sizeof locator).U32(0) == kLocatorSignature) {
    const TFields located(locator, sizeof locator);
    const std::uint64_t recordAt = located.U64(8);
    unsigned char record[kEnd64Size];
    // The locator's disk must be 0, its disk count at most 1, and the zip64 record must lie wholly
    // before the locator.
    if (located.U32(4) != 0 || located.U32(16) > 1 || recordAt > locatorAt || locatorAt - recordAt < kEnd64Size ||
        !ReadAt(fd, recordAt, record, sizeof record))
      return std::nullopt;
    const TFields zip64(record, sizeof record);
    if (zip64.U32(0) != kEnd64Signature || zip64.U32(16) != 0 || zip64.U32(20) != 0 ||
        zip64.U64(24) != zip64.U64(32))
      return std::nullopt;
    // The zip64 values replace the 32-bit ones (entries +32, size +40, offset +48), and end moves
    // back to the zip64 record.
    place = {zip64.U64(32), zip64.U64(48), zip64.U64(40), recordAt};
  }
  // The directory must end no later than the end records; written this way so the check cannot
  // overflow.
  if (place.offset > place.end || place.size > place.end - place.offset) return std::nullopt;
  // Each entry takes at least its fixed part: a count beyond that cannot be read.
  if (place.entries > place.size / kCentralSize) return std::nullopt;
  return place;
}

// The zip64 extra field's values for the fields whose 32-bit value is all ones, in their order.
bool CompleteFromZip64(const TFields& extra, std::size_t size, TZipDirectoryEntry& entry, bool wantSize,
                       bool wantCompressed, bool wantOffset) {
  // With nothing wanted, the extra field is not scanned at all.
  if (!wantSize && !wantCompressed && !wantOffset) return true;
  // Walks blocks made of a 16-bit id, a 16-bit length and that many data bytes.
  for (std::size_t at = 0; at + 4 <= size;) {
    const std::uint16_t id = extra.U16(at), length = extra.U16(at + 2);
    at += 4;
    if (length > size - at) return false;
    if (id == kZip64Extra) {
      std::size_t field = at;
      // Only the wanted values take 8 bytes each, in this order, so with only the offset wanted,
      // its value is the block's first 8 bytes.
      for (auto [wanted, value] : {std::pair{wantSize, &entry.size}, std::pair{wantCompressed, &entry.compressedSize},
                                   std::pair{wantOffset, &entry.localHeader}}) {
        if (!wanted) continue;
        if (field + 8 > at + length) return false;
        *value = extra.U64(field);
        field += 8;
      }
      return true;
    }
    at += length;
  }
  // A value was wanted but no zip64 block was found.
  return false;
}

}  // namespace

std::optional<std::vector<TZipDirectoryEntry>> ReadZipDirectory(int fd) {
  struct stat status;
  // Only regular files are read; their size bounds the search.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  const std::optional<TDirectoryPlace> place = FindDirectory(fd, static_cast<std::uint64_t>(status.st_size));
  if (!place) return std::nullopt;
  // Its size was already checked against the file by FindDirectory.
  std::vector<unsigned char> directory(static_cast<std::size_t>(place->size));
  if (!ReadAt(fd, place->offset, directory.data(), directory.size())) return std::nullopt;
  const TFields fields(directory.data(), directory.size());
  std::vector<TZipDirectoryEntry> entries;
  entries.reserve(static_cast<std::size_t>(place->entries));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < place->entries; ++i) {
    if (!fields.Has(at, kCentralSize) || fields.U32(at) != kCentralSignature) return std::nullopt;
    const std::size_t nameSize = fields.U16(at + 28), extraSize = fields.U16(at + 30);
    const std::size_t commentSize = fields.U16(at + 32);
    // The name, extra field and comment must all fit within the directory.
    if (!fields.Has(at + kCentralSize, nameSize + extraSize + commentSize)) return std::nullopt;
    TZipDirectoryEntry entry;
    entry.flags = fields.U16(at + 8);
    entry.method = fields.U16(at + 10);
    entry.crc = fields.U32(at + 16);
    entry.compressedSize = fields.U32(at + 20);
    entry.size = fields.U32(at + 24);
    // Fields read from the entry: flags +8, method +10, crc +16, compressed size +20, size +24,
    // local header offset +42.
    entry.localHeader = fields.U32(at + 42);
    const std::size_t name = at + kCentralSize;
    entry.name.assign(reinterpret_cast<const char*>(fields.Data() + name), nameSize);
    const TFields extra(fields.Data() + name + nameSize, extraSize);
    // The entry's starting disk, at +34, must be zero.
    if (fields.U16(at + 34) != 0) return std::nullopt;  // disks are not read
    if (!CompleteFromZip64(extra, extraSize, entry, entry.size == 0xFFFFFFFF, entry.compressedSize == 0xFFFFFFFF,
                           entry.localHeader == 0xFFFFFFFF))
      return std::nullopt;
    entries.push_back(std::move(entry));
    // The next entry starts right after this entry's comment.
    at = name + nameSize + extraSize + commentSize;
  }
  return entries;
}

// The name length and the extra field length come from the local header. The local header must
// carry the same name as the central entry. With the header at 100, a name of 8 bytes and no extra
// field, the data starts at 138.
std::optional<std::uint64_t> ZipDataOffset(int fd, const TZipDirectoryEntry& entry) {
  unsigned char header[kLocalSize];
  if (!ReadAt(fd, entry.localHeader, header, sizeof header)) return std::nullopt;
  const TFields fields(header, sizeof header);
  const std::size_t nameSize = fields.U16(26), extraSize = fields.U16(28);
  if (fields.U32(0) != kLocalSignature || nameSize != entry.name.size()) return std::nullopt;
  std::string name(nameSize, '\0');
  if (!ReadAt(fd, entry.localHeader + kLocalSize, name.data(), name.size()) || name != entry.name) return std::nullopt;
  return entry.localHeader + kLocalSize + nameSize + extraSize;
}
