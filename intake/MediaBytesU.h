#pragma once
// Random access to the bytes of a media file, or of a buffer that holds one, for the header readers. Every
// read names its range and fails when the range passes the end, so a reader cannot run past the data.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

class TByteSource {
 public:
  virtual ~TByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Reads Count bytes at Offset into Buffer; false when the range passes the end or the read fails.
  virtual bool Read(std::uint64_t offset, void* buffer, std::size_t count) = 0;
};

// A file opened for reading only; closed by the destructor. Small reads are served from a window of the
// file read ahead, since the readers ask for a few bytes at a time.
class TFileByteSource : public TByteSource {
 public:
  TFileByteSource() = default;
  ~TFileByteSource() override;
  TFileByteSource(const TFileByteSource&) = delete;
  TFileByteSource& operator=(const TFileByteSource&) = delete;

  // False when the path is no regular file or cannot be opened.
  bool Open(const std::filesystem::path& path);
  std::uint64_t Size() const override { return size_; }
  bool Read(std::uint64_t offset, void* buffer, std::size_t count) override;

 private:
  static constexpr std::size_t kWindow = 16384;
  bool ReadAll(std::uint64_t offset, char* buffer, std::size_t count);

  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::vector<char> window_;
  std::uint64_t windowStart_ = 0;
};

// Bytes held by the caller, who keeps them alive while the source is used.
class TMemoryByteSource : public TByteSource {
 public:
  explicit TMemoryByteSource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool Read(std::uint64_t offset, void* buffer, std::size_t count) override;

 private:
  std::string_view bytes_;
};

// Little- and big-endian numbers of a byte buffer.
inline std::uint32_t LittleEndian32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint16_t LittleEndian16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
