#include "CatalogueLockU.h"

#include "CataloguePlaceU.h"
#include "SafeFileU.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether Path names, without following a link, the regular file (or the folder) open as Fd.
bool NamesFile(const fs::path& path, int fd) {
  struct stat named {}, held {};
  return ::fstat(fd, &held) == 0 && (S_ISREG(held.st_mode) || S_ISDIR(held.st_mode)) &&
         ::lstat(path.c_str(), &named) == 0 && SameFile(named, held);
}

// The "Data" holds of this process by their lock files. A child made by fork shares the parent's open
// files, and so its locks: it takes its own.
struct TSharedHold {
  pid_t Process;
  std::weak_ptr<TCatalogueLock> Hold;
};
std::mutex& SharedHoldsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, TSharedHold>& SharedHolds() {
  static std::map<std::string, TSharedHold> holds;
  return holds;
}

}  // namespace

fs::path TCatalogueLock::LockFileOf(const fs::path& catalogue) {
  TCataloguePlace place = PlaceOf(catalogue);
  // A catalogue file that is a link: its lock stands beside the file it leads to, which every path to
  // that file meets.
  struct stat st {};
  if (::lstat(place.File.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::error_code error;
    const fs::path target = fs::canonical(place.File, error);
    if (!error) place = PlaceOf(target);
  }
  return place.Folder / FittingName(place.File.filename().string(), ".lock", NameMaxOf(place.Folder));
}

fs::path TCatalogueLock::DataLockFileOf(const fs::path& catalogue) { return PlaceOf(catalogue).Folder / "Data.lock"; }

TCatalogueLock::TResult TCatalogueLock::Take(const fs::path& catalogue, std::shared_ptr<TCatalogueLock>& lock) {
  lock.reset();
  const fs::path file = LockFileOf(catalogue), dataFile = DataLockFileOf(catalogue);
  // The folder's hold first: a copy that meets it leaves no file of its own behind, not even for a moment.
  std::shared_ptr<TCatalogueLock> data, dataFolder;
  if (file != dataFile && TakeShared(dataFile, data) == TResult::HeldElsewhere) return TResult::HeldElsewhere;
  // "Data" itself is held too: catalogue folders whose "Data" links lead to one folder meet there, and
  // nothing is written beside a folder elsewhere.
  const fs::path dataPath = PlaceOf(catalogue).Data;
  struct stat st {};
  if (::lstat(dataPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
      TakeShared(dataPath, dataFolder, true) == TResult::HeldElsewhere)
    return TResult::HeldElsewhere;
  const TResult result = TakeFile(file, lock);
  // A catalogue whose own lock cannot be had holds nothing, not its folder either.
  if (lock) {
    lock->data_ = std::move(data);
    lock->dataFolder_ = std::move(dataFolder);
  }
  return result;
}

TCatalogueLock::TResult TCatalogueLock::TakeShared(const fs::path& file, std::shared_ptr<TCatalogueLock>& lock,
                                                   bool folder) {
  std::lock_guard guard(SharedHoldsMutex());
  auto& holds = SharedHolds();
  const auto found = holds.find(file.native());
  if (found != holds.end() && found->second.Process == ::getpid())
    if (auto held = found->second.Hold.lock(); held && NamesFile(file, held->fd_)) {
      lock = std::move(held);
      return TResult::Taken;
    }
  const TResult result = folder ? TakeFolder(file, lock) : TakeFile(file, lock);
  if (result == TResult::Taken) holds[file.native()] = {::getpid(), lock};
  return result;
}

TCatalogueLock::TResult TCatalogueLock::TakeFile(const fs::path& file, std::shared_ptr<TCatalogueLock>& lock) {
  lock.reset();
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

TCatalogueLock::TResult TCatalogueLock::TakeFolder(const fs::path& folder, std::shared_ptr<TCatalogueLock>& lock) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | kOpenFlags);
  if (fd < 0) return TResult::NotPossible;
  int locked = 0;
  while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    const int failure = errno;
    ::close(fd);
    return failure == EWOULDBLOCK ? TResult::HeldElsewhere : TResult::NotPossible;
  }
  lock.reset(new TCatalogueLock(fd, folder, false));
  return TResult::Taken;
}

TCatalogueLock::TCatalogueLock(int fd, fs::path file, bool created) : fd_(fd), file_(std::move(file)), created_(created) {}

TCatalogueLock::~TCatalogueLock() {
  // Removed while still held, so that nobody takes the lock of a file about to lose its name.
  if (created_ && NamesFile(file_, fd_)) ::unlink(file_.c_str());
  ::close(fd_);
}

bool TCatalogueLock::Covers(const fs::path& catalogue) const { return NamesFile(LockFileOf(catalogue), fd_); }
