#include "SafeFileU.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <cerrno>
#include <cstdio>
#include <random>

#include "CodePageU.h"
#include "ErrorsU.h"

using codepage::PathText;

std::string WriteFailureReason(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return std::string("нет прав на запись"_w);
    case ENOSPC:
    case EDQUOT:
      return std::string("нет места на диске"_w);
    case EROFS:
      return std::string("диск доступен только для чтения"_w);
    case EFBIG:
      return std::string("превышен допустимый размер файла"_w);
    case EISDIR:
      return std::string("на этом месте находится папка"_w);
    case ENOENT:
      return std::string("папка не существует"_w);
    default:
      return std::string("ошибка ввода-вывода"_w);
  }
}

namespace {

std::atomic<bool> unnamedAllowed{true};

// The fault a test set (SetWriteFault); the flag spares every write the lock while none is.
std::atomic<bool> writeFaultSet{false};
std::mutex writeFaultMutex;
TWriteFault& WriteFault() {
  static TWriteFault fault;
  return fault;
}

int InjectedWriteError(const std::filesystem::path& target) {
  if (!writeFaultSet.load(std::memory_order_acquire)) return 0;
  std::lock_guard guard(writeFaultMutex);
  return WriteFault() ? WriteFault()(target) : 0;
}
// How many TDeferredSync live on this thread.
thread_local int deferredSyncs = 0;

[[noreturn]] void ThrowWriteError(const std::filesystem::path& fileName, int error) {
  const std::string reason = WriteFailureReason(error);
  throw EInOutError(std::string("Не удалось записать файл \""_w) + PathText(fileName) + "\": " + reason + ".", reason);
}

std::filesystem::path FolderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// The file's name and Tail, beside it, within the folder's limit.
std::filesystem::path NameBeside(const std::filesystem::path& fileName, std::string_view tail) {
  return fileName.parent_path() / FittingName(fileName.filename().string(), tail, NameMaxOf(FolderOf(fileName)));
}

// The most the two numbers of a temporary name take: a process id and an unsigned number, and the dash.
constexpr std::size_t kNumbersLength = 10 + 1 + 10;

// Temporary files of a target are ".<name>.tmp<pid>-<number>": the prefix, then the two numbers. Where that
// would not fit the folder's limit, the name in it is shortened (FittingName); the prefix is the same for
// every run, so that a later save still finds a dead writer's file.
std::string TemporaryPrefix(const std::filesystem::path& target) {
  const std::size_t nameMax = NameMaxOf(FolderOf(target));
  return "." + FittingName(target.filename().string(), ".tmp", nameMax > kNumbersLength + 1 ? nameMax - kNumbersLength - 1 : 0);
}

std::string TemporaryName(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  return prefix + std::to_string(::getpid()) + "-" + std::to_string(seed ^ (counter.fetch_add(1) * 2654435761u));
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Only names of exactly that form are ever removed, so a file of the user's that merely begins the same
// way stays.
bool IsTemporaryNameOf(std::string_view name, std::string_view prefix) {
  if (name.substr(0, prefix.size()) != prefix) return false;
  const std::string_view numbers = name.substr(prefix.size());
  const std::size_t dash = numbers.find('-');
  return dash != std::string_view::npos && AllDigits(numbers.substr(0, dash)) && AllDigits(numbers.substr(dash + 1));
}

// 0 when the file may be replaced, else the reason to refuse it (see TAtomicFile). A missing file, a
// folder (the rename reports it) and a link that is itself replaced are no concern here.
// St is the target's lstat.
int RefusalOf(const std::filesystem::path& target, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return 0;
  if ((st.st_mode & S_IWUSR) == 0) return EACCES;
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 &&
      (errno == EACCES || errno == EPERM || errno == EROFS))
    return errno;
  return 0;
}

// Whether a descriptor's /proc link names its file, which linking an unnamed file needs. Asked once: it
// does not change while the process runs.
bool ProcLinksWork(int fd) {
  static const bool works = [fd] {
    struct stat proc {};
    return ::stat(("/proc/self/fd/" + std::to_string(fd)).c_str(), &proc) == 0;
  }();
  return works;
}

// Marks the file as its writer's while the descriptor is open. On a file system without locks the call
// fails; the file is then never taken for stale either, as the clean-up needs the lock too.
void LockFile(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

}  // namespace

void SetUnnamedTemporaryFilesAllowed(bool allowed) { unnamedAllowed = allowed; }

std::size_t NameMaxOf(const std::filesystem::path& folder) {
  const long max = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return max > 0 ? static_cast<std::size_t>(max) : 255;
}

std::string FittingName(std::string_view name, std::string_view tail, std::size_t limit) {
  if (name.size() + tail.size() <= limit) return std::string(name).append(tail);
  // The extension stays, so that the name still tells the kind of file (a clean-up of ".zip" files finds it).
  std::string_view extension;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= 16) extension = name.substr(dot);
  const std::string_view stem = name.substr(0, name.size() - extension.size());
  std::uint32_t hash = 2166136261u;  // FNV-1a of the whole name: long names with one start stay apart
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char mark[16];
  std::snprintf(mark, sizeof mark, "~%08x", static_cast<unsigned>(hash));
  const std::size_t fixed = 9 + extension.size() + tail.size();
  std::size_t keep = limit > fixed ? std::min(stem.size(), limit - fixed) : 0;
  // Cut between characters: a UTF-8 sequence is never split.
  while (keep > 0 && keep < stem.size() && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
  return std::string(stem.substr(0, keep)).append(mark).append(extension).append(tail);
}

namespace {

// Removes the files of Folder whose names Ours accepts and that nobody holds locked.
template <typename TNames>
int RemoveStaleFiles(const std::filesystem::path& folder, TNames ours) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  const int dirFd = ::dirfd(dir);
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (!ours(std::string_view(name))) continue;
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    // A free lock means the writer is gone. The name must still be the file that was locked: a writer
    // that made a file of that name meanwhile holds a different one.
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino && ::unlinkat(dirFd, name, 0) == 0)
      ++removed;
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

}  // namespace

int RemoveStaleTemporaryFiles(const std::filesystem::path& target) {
  const std::string prefix = TemporaryPrefix(target);
  return RemoveStaleFiles(FolderOf(target), [&](std::string_view name) { return IsTemporaryNameOf(name, prefix); });
}

bool IsTemporaryFileName(std::string_view name, std::string_view extension) {
  // ".<name><extension>.tmp<pid>-<number>", the target's name not empty.
  const std::string tail = std::string(extension) + ".tmp";
  const std::size_t at = name.rfind(tail);
  return !extension.empty() && name.size() > 1 && name[0] == '.' && at != std::string_view::npos && at > 1 &&
         IsTemporaryNameOf(name, name.substr(0, at + tail.size()));
}

int RemoveStaleTemporaryFilesIn(const std::filesystem::path& folder, std::string_view extension) {
  return RemoveStaleFiles(folder.empty() ? std::filesystem::path(".") : folder,
                          [&](std::string_view name) { return IsTemporaryFileName(name, extension); });
}

TAtomicFile::TAtomicFile(const std::filesystem::path& target, bool ownerOnly, TLinks links) : target_(target) {
  // One lstat of the target answers what it is, whether it may be replaced and its permissions.
  struct stat old {};
  bool exists = ::lstat(target_.c_str(), &old) == 0;
  if (exists && S_ISLNK(old.st_mode)) {
    std::error_code ec;
    if (links == kFollowLink) {
      const std::filesystem::path resolved = std::filesystem::weakly_canonical(target_, ec);
      if (!ec) target_ = resolved;
      exists = ::lstat(target_.c_str(), &old) == 0;
    }
    // A link to a folder is refused as the folder itself would be.
    if (exists && S_ISLNK(old.st_mode) && std::filesystem::is_directory(target_, ec)) ThrowWriteError(target, EISDIR);
  }
  if (exists && S_ISDIR(old.st_mode)) ThrowWriteError(target, EISDIR);
  if (const int refusal = exists ? RefusalOf(target_, old) : 0) ThrowWriteError(target, refusal);
  folder_ = FolderOf(target_);
  syncs_ = deferredSyncs == 0;

  // The file is private while it is written; Commit gives it the old file's permissions. A new file
  // takes the usual ones from the start.
  if (ownerOnly)
    mode_ = 0600;
  else if (exists && S_ISREG(old.st_mode))
    mode_ = static_cast<int>(old.st_mode & 07777);
  const mode_t createMode = mode_ < 0 ? 0666 : 0600;

  if (unnamedAllowed) {
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, createMode);
    if (fd_ < 0) {
      // Refused by a file system or kernel without unnamed files: the named file below.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) ThrowWriteError(target, errno);
    } else if (ProcLinksWork(fd_)) {
      unnamed_ = true;  // locked only if Commit gives it a temporary name
    } else {
      // The file is linked through /proc; without /proc it could get no name, so it is not used.
      ::close(fd_);
      fd_ = -1;
    }
  }
  // Named temporary files of dead writers are left only where named files are made. A bulk write (an
  // export of thousands of new files, each in a folder of its own) that got an unnamed file skips the
  // look: it would read every folder it writes to.
  if (!unnamed_ || syncs_) {
    prefix_ = TemporaryPrefix(target_);
    RemoveStaleFiles(folder_, [this](std::string_view name) { return IsTemporaryNameOf(name, prefix_); });
  }
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_ = folder_ / TemporaryName(prefix_);
    fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
    if (fd_ < 0) {
      const int error = errno;
      temp_.clear();
      if (error != EEXIST) ThrowWriteError(target, error);
      continue;
    }
    // Another save's clean-up may have taken the file for stale between its creation and the lock; then
    // the name is gone and a new file is made.
    LockFile(fd_);
    struct stat held {}, named {};
    if (::fstat(fd_, &held) == 0 && ::lstat(temp_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      break;
    ::close(fd_);
    fd_ = -1;
    temp_.clear();
  }
  if (fd_ < 0) ThrowWriteError(target, EEXIST);
}

TAtomicFile::~TAtomicFile() {
  if (committed_) return;
  // Removed while still locked, so that no clean-up can mistake it for another file.
  if (!temp_.empty()) ::unlink(temp_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

void TAtomicFile::Write(std::string_view bytes) {
  if (const int error = bytes.empty() ? 0 : InjectedWriteError(target_)) ThrowWriteError(target_, error);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowWriteError(target_, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void TAtomicFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
  if (const int error = bytes.empty() ? 0 : InjectedWriteError(target_)) ThrowWriteError(target_, error);
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowWriteError(target_, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
}

std::string TAtomicFile::ReadAt(std::uint64_t offset, std::size_t size) const {
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd_, bytes.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowWriteError(target_, errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// Gives the unnamed file a temporary name; it cannot take the target's name directly, as a link never
// replaces an existing file. 0 or the failure.
int TAtomicFile::LinkUnnamedFile() {
  const std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
  if (prefix_.empty()) prefix_ = TemporaryPrefix(target_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = folder_ / TemporaryName(prefix_);
    if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int error = errno;
    // The descriptor itself, where the process may link it so (privileged, or newer kernels).
    if (error != EEXIST && ::linkat(fd_, "", AT_FDCWD, temp_.c_str(), AT_EMPTY_PATH) == 0) return 0;
    temp_.clear();
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

void TAtomicFile::Commit() {
  // The sequence: permissions, data on the disk, a name in the folder (still locked), then one rename
  // over the target, then the folder on the disk. Up to the rename the target is untouched; a failure
  // leaves the temporary file to the destructor. Within a TDeferredSync both syncs are left to its Finish.
  if (mode_ >= 0) ::fchmod(fd_, static_cast<mode_t>(mode_));
  int error = syncs_ && ::fsync(fd_) != 0 ? errno : 0;
  // A new file takes the target's name at once when there is none (a link never replaces a name): the
  // link is as whole as the rename, and saves a name and a rename in the folder (an export writes
  // thousands of new files).
  bool linked = false;
  if (!error && unnamed_) {
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
    linked = ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
  if (!error && !linked) {
    // The owner may have marked the file read-only while it was written.
    struct stat st {};
    if (::lstat(target_.c_str(), &st) == 0) error = RefusalOf(target_, st);
    // Locked before it has a name, so that no clean-up takes the name for a dead writer's.
    if (!error && unnamed_) {
      LockFile(fd_);
      error = LinkUnnamedFile();
    }
  }
  if (!error && !linked && ::rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
  if (error) ThrowWriteError(target_, error);
  committed_ = true;
  // Closed only now: the lock keeps the named file from any clean-up until the rename. fsync has
  // reported every write error already.
  ::close(fd_);
  fd_ = -1;
  if (!syncs_) return;
  // Make the rename itself durable; a failure here leaves a complete file either way.
  const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void MakeFolders(const std::filesystem::path& folder, std::error_code& error) {
  error.clear();
  if (::mkdir(folder.c_str(), 0777) == 0) return;
  struct stat st {};
  if (errno == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  std::filesystem::create_directories(folder, error);
}

void WriteFileAtomically(const std::filesystem::path& fileName, std::string_view bytes, bool ownerOnly,
                         TAtomicFile::TLinks links) {
  TAtomicFile file(fileName, ownerOnly, links);
  file.Write(bytes);
  file.Commit();
}

void WriteNewFile(const std::filesystem::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) ThrowWriteError(file, errno);
  int error = 0;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!error && deferredSyncs == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error && errno != EINTR) error = errno;
  if (error) {
    ::unlink(file.c_str());
    ThrowWriteError(file, error);
  }
}

TDeferredSync::TDeferredSync(const std::filesystem::path& folder, TWhen when)
    : folder_(folder.empty() ? "." : folder) {
  fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) openError_ = errno;
  ++deferredSyncs;
  if (fd_ >= 0 && when == kAlong) along_ = std::thread([this] { SyncAlong(); });
}

TDeferredSync::~TDeferredSync() {
  StopSyncingAlong();
  --deferredSyncs;
  if (fd_ >= 0) ::close(fd_);
}

void TDeferredSync::SyncAlong() {
  // Often enough that the disk never waits long for work, seldom enough that each sync has a batch
  // of files to write in one go.
  constexpr auto kPause = std::chrono::milliseconds(100);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_.wait_for(lock, kPause, [this] { return stopping_; })) {
    lock.unlock();
    const int error = ::syncfs(fd_) != 0 ? errno : 0;
    lock.lock();
    if (error && !alongError_) alongError_ = error;
  }
}

void TDeferredSync::StopSyncingAlong() {
  if (!along_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  along_.join();
}

void TDeferredSync::Finish() {
  StopSyncingAlong();
  int error = fd_ < 0 ? openError_ : ::syncfs(fd_) != 0 ? errno : 0;
  if (!error) error = alongError_;
  if (error)
    throw EInOutError(std::string("Не удалось записать файлы в папке \""_w) + PathText(folder_) +
                      std::string("\" на диск: "_w) + WriteFailureReason(error) + ".");
}

std::string ReadFileStart(const std::filesystem::path& fileName, std::size_t maxBytes, bool* whole) {
  const auto fail = [&]() -> EInOutError {
    return EInOutError(std::string("Не удалось прочитать файл \""_w) + PathText(fileName) + "\".");
  };
  // Plain reads: a stream would throw its own exception for a folder and end quietly on a read error.
  // Only a regular file is read; O_NONBLOCK keeps a pipe from hanging the open.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw fail();
  struct stat st {};
  std::string bytes;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) bytes.reserve(std::min(static_cast<std::size_t>(st.st_size), maxBytes));
  bool atEnd = false;
  char buffer[65536];
  // One byte past the limit tells whether anything is left.
  while (ok && bytes.size() <= maxBytes) {
    const std::size_t wanted = std::min(sizeof buffer, maxBytes + 1 - bytes.size());
    const ssize_t n = ::read(fd, buffer, wanted);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      atEnd = true;
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    // A short read that reaches the size the file had at the open is its end: no read to learn it.
    if (static_cast<std::size_t>(n) < wanted && bytes.size() == static_cast<std::size_t>(st.st_size)) {
      atEnd = true;
      break;
    }
  }
  ::close(fd);
  if (!ok) throw fail();
  if (whole) *whole = atEnd && bytes.size() <= maxBytes;
  if (bytes.size() > maxBytes) bytes.resize(maxBytes);
  return bytes;
}

std::string ReadWholeFile(const std::filesystem::path& fileName) {
  return ReadFileStart(fileName, std::numeric_limits<std::size_t>::max() - 1, nullptr);
}

std::filesystem::path BackupCopyName(const std::filesystem::path& fileName) {
  return NameBeside(fileName, ".bak");
}

std::filesystem::path KeepBackupCopy(const std::filesystem::path& fileName, bool ownerOnly) {
  std::error_code ec;
  if (!std::filesystem::exists(fileName, ec) && !ec) return {};
  const std::string bytes = ReadWholeFile(fileName);
  // An older copy holds what an earlier failed load could not take in: it stays, and this one takes the
  // first free name.
  std::filesystem::path copy = BackupCopyName(fileName);
  for (int n = 2;; ++n) {
    const auto status = std::filesystem::symlink_status(copy, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
      throw EInOutError(std::string("Не удалось записать файл \""_w) + PathText(copy) + "\".");
    if (!std::filesystem::exists(status)) break;
    copy = NameBeside(fileName, "." + std::to_string(n) + ".bak");
  }
  WriteFileAtomically(copy, bytes, ownerOnly);
  return copy;
}

namespace {

int SystemRenameNoReplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

const TRenameCalls kSystemRenameCalls{&SystemRenameNoReplace, &::link};
std::atomic<const TRenameCalls*> renameCalls{&kSystemRenameCalls};

}  // namespace

const TRenameCalls* SetRenameCalls(const TRenameCalls* calls) {
  return renameCalls.exchange(calls ? calls : &kSystemRenameCalls);
}

bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  const TRenameCalls& calls = *renameCalls.load();
  if (calls.RenameNoReplace(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link fails on an existing name, which keeps the guarantee.
  if (calls.Link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) == 0) return true;
    const int saved = errno;
    ::unlink(to.c_str());
    errno = saved;
    return false;
  }
  // Nor hard links (FAT and exFAT through a user-space driver, network shares): the new name is looked at
  // just before a plain rename. The folder is the caller's own, where no other writer makes names.
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

void SetWriteFault(TWriteFault fault) {
  std::lock_guard guard(writeFaultMutex);
  WriteFault() = std::move(fault);
  writeFaultSet.store(static_cast<bool>(WriteFault()), std::memory_order_release);
}
