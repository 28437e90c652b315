/*
 * File and memory byte sources with bounds-checked reads at an offset. The file source opens only
 * regular files, records their size, serves small reads from a cached window refilled at the
 * requested offset, and sends reads of kWindow bytes or more straight to pread.
 */
#include "MediaBytesU.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

TFileByteSource::~TFileByteSource() {
  if (fd_ >= 0) close(fd_);
}

// Any earlier descriptor, size and window are dropped first, so a failed open leaves a source
// whose every Read fails.
bool TFileByteSource::Open(const std::filesystem::path& path) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  size_ = 0;
  window_.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Only regular files: a pipe or a device would block or never end.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool TFileByteSource::ReadAll(std::uint64_t offset, char* buffer, std::size_t count) {
  while (count > 0) {
    const ssize_t n = pread(fd_, buffer, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // pread may return fewer bytes than asked, so the loop goes on from where it stopped.
    if (n <= 0) return false;  // a file that shrank under the reader
    buffer += n;
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool TFileByteSource::Read(std::uint64_t offset, void* buffer, std::size_t count) {
  // Written as count > size_ - offset so that offset + count cannot overflow.
  if (fd_ < 0 || offset > size_ || count > size_ - offset) return false;
  if (count == 0) return true;
  if (count >= kWindow) return ReadAll(offset, static_cast<char*>(buffer), count);
  // A miss refills the window from offset. Because count is below kWindow and within the file, the
  // requested bytes always land inside it.
  if (offset < windowStart_ || offset + count > windowStart_ + window_.size()) {
    window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size_ - offset)));
    windowStart_ = offset;
    if (!ReadAll(offset, window_.data(), window_.size())) {
      // Emptying the window makes the next read miss instead of reusing partly read bytes.
      window_.clear();
      return false;
    }
  }
  std::memcpy(buffer, window_.data() + (offset - windowStart_), count);
  return true;
}

bool TMemoryByteSource::Read(std::uint64_t offset, void* buffer, std::size_t count) {
  if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
  if (count) std::memcpy(buffer, bytes_.data() + offset, count);
  return true;
}
