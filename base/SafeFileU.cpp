#include "SafeFileU.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

#include "CodePageU.h"
#include "ErrorsU.h"

using codepage::PathText;

namespace {

// A short Russian reason for the failures a user can do something about.
std::string ReasonText(int error) {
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

[[noreturn]] void ThrowWriteError(const std::filesystem::path& fileName, int error) {
  throw EInOutError(std::string("Не удалось записать файл \""_w) + PathText(fileName) + "\": " + ReasonText(error) +
                    ".");
}

std::string TemporaryName(const std::filesystem::path& fileName) {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  return "." + fileName.filename().string() + ".tmp" + std::to_string(::getpid()) + "-" +
         std::to_string(seed ^ (counter.fetch_add(1) * 2654435761u));
}

}  // namespace

TAtomicFile::TAtomicFile(const std::filesystem::path& target, bool ownerOnly, TLinks links) : target_(target) {
  std::error_code ec;
  if (links == kFollowLink && std::filesystem::is_symlink(target_, ec)) {
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(target_, ec);
    if (!ec) target_ = resolved;
  }
  if (std::filesystem::is_directory(target_, ec)) ThrowWriteError(target, EISDIR);
  const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : ".";
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_ = folder / TemporaryName(target_);
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    if (fd_ < 0 && errno != EEXIST) ThrowWriteError(target, errno);
  }
  if (fd_ < 0) ThrowWriteError(target, EEXIST);
  // The new file gets the old one's permissions unless it must stay private.
  struct stat old {};
  if (ownerOnly)
    ::fchmod(fd_, 0600);
  else if (::lstat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    ::fchmod(fd_, old.st_mode & 07777);
}

TAtomicFile::~TAtomicFile() {
  if (committed_) return;
  if (fd_ >= 0) ::close(fd_);
  ::unlink(temp_.c_str());
}

void TAtomicFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowWriteError(target_, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void TAtomicFile::Commit() {
  int error = 0;
  if (::fsync(fd_) != 0) error = errno;
  if (::close(fd_) != 0 && !error) error = errno;
  fd_ = -1;
  if (!error && ::rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
  if (error) ThrowWriteError(target_, error);
  committed_ = true;
  // Make the rename itself durable; a failure here leaves a complete file either way.
  const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void WriteFileAtomically(const std::filesystem::path& fileName, std::string_view bytes, bool ownerOnly,
                         TAtomicFile::TLinks links) {
  TAtomicFile file(fileName, ownerOnly, links);
  file.Write(bytes);
  file.Commit();
}

std::string ReadWholeFile(const std::filesystem::path& fileName) {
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
  if (ok) bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!ok) throw fail();
  return bytes;
}

std::filesystem::path BackupCopyName(const std::filesystem::path& fileName) {
  std::filesystem::path copy = fileName;
  copy += ".bak";
  return copy;
}

void KeepBackupCopy(const std::filesystem::path& fileName, bool ownerOnly) {
  std::error_code ec;
  if (!std::filesystem::exists(fileName, ec) && !ec) return;
  WriteFileAtomically(BackupCopyName(fileName), ReadWholeFile(fileName), ownerOnly);
}
