#pragma once
// The catalogue file: fixed-width little-endian records, read and written whole in one pass.
//   header (3,343 bytes) | field count | field descriptors (68 bytes each) | live-record count |
//   string count, strings (256 bytes each) | records: key, then each value in its field's stored form.
// A short text of capacity C takes C + 1 bytes: a length byte, the characters, filler. A long text
// (capacity 256 and more) takes N + 1 bytes: a 0 byte, the characters, 0 bytes to the end.
// TSDataBase::LoadFromFile/LoadFromMemory/SaveToFile are implemented beside these helpers.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "SDataBaseU.h"

namespace catalogue_file {
// Offsets of the header members.
inline constexpr std::size_t kSignature = 0, kVersion = 33, kHeaderNote = 66, kHeaderText = 167, kHeaderFlag = 423,
                             kLogin = 424, kPassword = 680, kCreationDate = 936, kModificationDate = 947,
                             kReservedBytes = 958, kReservedTexts = 967, kReservedNumbers = 3271,
                             kHeaderSize = 3343;
inline constexpr std::size_t kDescriptorSize = 68;
inline constexpr std::size_t kStringSize = 256;
// Sanity limits of the reader: larger counts and keys only come from damaged files.
inline constexpr int kMaxFields = 4096;
inline constexpr int kMaxKey = (1 << 24) - 1;
// Every stored value takes at least one byte of the record table, except values of types that store
// nothing: of those only a few million are allowed, so that a small file cannot claim gigabytes of memory.
inline constexpr std::uint64_t kMaxValuesBeyondBytes = 1 << 22;
inline bool ValueCountFits(std::uint64_t records, std::uint64_t fields, std::uint64_t recordSize) {
  return records * fields <= records * recordSize + kMaxValuesBeyondBytes;
}
}  // namespace catalogue_file

// Whether a "double" value is written to the file as a text that reads back as the same number (the file
// keeps 7 characters of it).
bool IsDoubleStoredWhole(double value);
// Whether the file starts with Signature and a version that does not sort after Version. Never fails.
bool IsCompatibleDataBaseFile(const std::filesystem::path& fileName, std::string_view signature,
                              std::string_view version);
// The stored login and stored (scrambled) password; both '' when the file does not exist. Raises
// EInOutError when the file is too short or cannot be read.
void ReadDataBaseLogin(std::string& login, std::string& password, const std::filesystem::path& fileName);
