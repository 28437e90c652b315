#include "CatalogueLockU.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether Path names, without following a link, the regular file open as Fd.
bool NamesFile(const fs::path& path, int fd) {
  struct stat named {}, held {};
  return ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::lstat(path.c_str(), &named) == 0 &&
         SameFile(named, held);
}

}  // namespace

fs::path TCatalogueLock::LockFileOf(const fs::path& catalogue) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(catalogue, error);
  if (error) resolved = catalogue;
  resolved += ".lock";
  return resolved;
}

TCatalogueLock::TResult TCatalogueLock::Take(const fs::path& catalogue, std::shared_ptr<TCatalogueLock>& lock) {
  lock.reset();
  const fs::path file = LockFileOf(catalogue);
  // A holder that leaves removes the file while it still holds it: a lock then taken on the old file, now
  // without a name, holds nothing, and the next try meets the file as it is now.
  for (int attempt = 0; attempt < 8; ++attempt) {
    bool created = true;
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0666);
    if (fd < 0 && errno == EEXIST) {
      created = false;
      fd = ::open(file.c_str(), O_RDWR | kOpenFlags);
      // A lock file another user made, in a folder shared read-only with us, still tells who has it.
      if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) fd = ::open(file.c_str(), O_RDONLY | kOpenFlags);
      if (fd < 0 && errno == ENOENT) continue;  // removed between the two opens
    }
    if (fd < 0) return TResult::NotPossible;  // also a folder that does not exist yet
    struct stat held {};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      return TResult::NotPossible;
    }
    int locked = 0;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
      const int failure = errno;
      const bool named = NamesFile(file, fd);
      // Made by this try on a file system without locks: nobody else can hold it either.
      if (failure != EWOULDBLOCK && created && named) ::unlink(file.c_str());
      ::close(fd);
      if (failure != EWOULDBLOCK) return TResult::NotPossible;
      if (named) return TResult::HeldElsewhere;
      continue;  // its holder has just left
    }
    if (NamesFile(file, fd)) {
      lock.reset(new TCatalogueLock(fd, file, created));
      return TResult::Taken;
    }
    ::close(fd);
  }
  return TResult::NotPossible;
}

TCatalogueLock::TCatalogueLock(int fd, fs::path file, bool created) : fd_(fd), file_(std::move(file)), created_(created) {}

TCatalogueLock::~TCatalogueLock() {
  // Removed while still held, so that nobody takes the lock of a file about to lose its name.
  if (created_ && NamesFile(file_, fd_)) ::unlink(file_.c_str());
  ::close(fd_);
}

bool TCatalogueLock::Covers(const fs::path& catalogue) const { return NamesFile(LockFileOf(catalogue), fd_); }
