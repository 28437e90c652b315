#pragma once
// Zip archives for the tests of the archive readers: written by libzip from entries in memory, or put
// together byte by byte in the zip64 form that libzip writes only for entries of 4 GiB and more.

#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>


struct TZipBytesEntry {
  std::string name;
  std::string data;
  int method = ZIP_CM_STORE;
};

// The archive written by libzip, each entry with its method.
inline void WriteZipWithLibzip(const std::filesystem::path& archive, const std::vector<TZipBytesEntry>& entries) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) return;
  for (const TZipBytesEntry& entry : entries) {
    zip_source_t* source = zip_source_buffer(zip, entry.data.data(), entry.data.size(), 0);
    const zip_int64_t index = zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), entry.method, 0);
  }
  zip_close(zip);
}

// Stored entries in zip64 form: every local header and central record gives its sizes (and the central
// one its offset) in a zip64 extra field, and a zip64 end record with its locator stands before the end
// record, whose counts are all ones.
inline std::string Zip64Bytes(const std::vector<TZipBytesEntry>& entries) {
  std::string bytes, directory;
  const auto put = [](std::string& to, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) to += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  for (const TZipBytesEntry& entry : entries) {
    const std::uint64_t offset = bytes.size(), size = entry.data.size();
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const unsigned char*>(entry.data.data()), entry.data.size()));
    put(bytes, 0x04034b50, 4);
    put(bytes, 45, 2);  // version needed: zip64
    put(bytes, 0, 2);   // flags
    put(bytes, 0, 2);   // stored
    put(bytes, 0, 2);   // time
    put(bytes, 0x21, 2);  // date: 1980-01-01
    put(bytes, crc, 4);
    put(bytes, 0xFFFFFFFF, 4);
    put(bytes, 0xFFFFFFFF, 4);
    put(bytes, entry.name.size(), 2);
    put(bytes, 20, 2);
    bytes += entry.name;
    put(bytes, 0x0001, 2);
    put(bytes, 16, 2);
    put(bytes, size, 8);
    put(bytes, size, 8);
    bytes += entry.data;

    put(directory, 0x02014b50, 4);
    put(directory, 45 | 3 << 8, 2);  // made by: Unix
    put(directory, 45, 2);
    put(directory, 0, 2);
    put(directory, 0, 2);
    put(directory, 0, 2);
    put(directory, 0x21, 2);
    put(directory, crc, 4);
    put(directory, 0xFFFFFFFF, 4);
    put(directory, 0xFFFFFFFF, 4);
    put(directory, entry.name.size(), 2);
    put(directory, 28, 2);
    put(directory, 0, 2);  // comment
    put(directory, 0, 2);  // disk
    put(directory, 0, 2);  // internal attributes
    put(directory, 0100644u << 16, 4);
    put(directory, 0xFFFFFFFF, 4);
    directory += entry.name;
    put(directory, 0x0001, 2);
    put(directory, 24, 2);
    put(directory, size, 8);
    put(directory, size, 8);
    put(directory, offset, 8);
  }
  const std::uint64_t directoryAt = bytes.size();
  bytes += directory;
  const std::uint64_t end64At = bytes.size();
  put(bytes, 0x06064b50, 4);
  put(bytes, 44, 8);
  put(bytes, 45 | 3 << 8, 2);
  put(bytes, 45, 2);
  put(bytes, 0, 4);
  put(bytes, 0, 4);
  put(bytes, entries.size(), 8);
  put(bytes, entries.size(), 8);
  put(bytes, directory.size(), 8);
  put(bytes, directoryAt, 8);
  put(bytes, 0x07064b50, 4);
  put(bytes, 0, 4);
  put(bytes, end64At, 8);
  put(bytes, 1, 4);
  put(bytes, 0x06054b50, 4);
  put(bytes, 0, 2);
  put(bytes, 0, 2);
  put(bytes, 0xFFFF, 2);
  put(bytes, 0xFFFF, 2);
  put(bytes, 0xFFFFFFFF, 4);
  put(bytes, 0xFFFFFFFF, 4);
  put(bytes, 0, 2);
  return bytes;
}
