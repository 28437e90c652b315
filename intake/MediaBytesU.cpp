#include "MediaBytesU.h"

#include <cstring>
#include <system_error>

TFileByteSource::~TFileByteSource() {
  if (file_) std::fclose(file_);
}

bool TFileByteSource::Open(const std::filesystem::path& path) {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) return false;
  if (fseeko(file_, 0, SEEK_END) != 0) {
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  const off_t end = ftello(file_);
  size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  return true;
}

bool TFileByteSource::Read(std::uint64_t offset, void* buffer, std::size_t count) {
  if (!file_ || offset > size_ || count > size_ - offset) return false;
  if (count == 0) return true;
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(buffer, 1, count, file_) == count;
}

bool TMemoryByteSource::Read(std::uint64_t offset, void* buffer, std::size_t count) {
  if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
  if (count) std::memcpy(buffer, bytes_.data() + offset, count);
  return true;
}
