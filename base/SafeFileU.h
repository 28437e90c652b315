#pragma once
// Files that the program rewrites are never written in place: the new content goes to a temporary file
// in the same folder, is flushed to the disk and renamed over the old file, so a failure at any point
// leaves the old file whole.

#include <filesystem>
#include <string>
#include <string_view>

// A file being written beside Target. Commit() makes it Target; destroying it uncommitted removes it.
class TAtomicFile {
 public:
  // OwnerOnly makes the file readable by its owner only; otherwise it takes the old file's permissions.
  // A symbolic link at Target is followed when FollowLink is set (the file it names is replaced and the
  // link stays); otherwise the link itself is replaced, so nothing outside Target's folder is written.
  // EInOutError when no temporary file can be made.
  enum TLinks { kFollowLink, kReplaceLink };
  explicit TAtomicFile(const std::filesystem::path& target, bool ownerOnly = false, TLinks links = kFollowLink);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  int Fd() const { return fd_; }
  // Writes all of Bytes; EInOutError on failure.
  void Write(std::string_view bytes);
  // Flushes, closes and renames over the target; EInOutError on failure (the target is then untouched).
  void Commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// Writes Bytes as the whole new content of FileName through TAtomicFile; EInOutError on failure.
void WriteFileAtomically(const std::filesystem::path& fileName, std::string_view bytes, bool ownerOnly = false,
                         TAtomicFile::TLinks links = TAtomicFile::kFollowLink);

// The whole content of a file; EInOutError when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& fileName);

// The copy kept of a file whose load failed, before the program first writes over it, so that what the
// load could not take in is never lost: the file's name followed by ".bak", in the same folder.
std::filesystem::path BackupCopyName(const std::filesystem::path& fileName);
// Copies the file to BackupCopyName (replacing an older copy, atomically). A missing file needs no copy.
// EInOutError when the file cannot be read or the copy cannot be written; the caller must then leave
// the file alone.
void KeepBackupCopy(const std::filesystem::path& fileName, bool ownerOnly = false);
