#pragma once
// Files that the program rewrites are never written in place: the new content goes to a temporary file
// in the same folder, is flushed to the disk and renamed over the old file, so a failure at any point
// leaves the old file whole.
//
// The temporary file is unnamed (O_TMPFILE) where the file system allows it: a writer that is killed or
// loses power while writing leaves nothing behind, since the file gets a name only when it is complete.
// Elsewhere it is a hidden file ".<name>.tmp<pid>-<number>" that its writer holds locked (flock) while it
// lives; every later save of the same file removes such files whose lock is free, because the kernel
// drops a lock when its holder dies, however it dies (a process id could be reused, a lock cannot).

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// A file being written beside Target. Commit() makes it Target; destroying it uncommitted removes it.
//
// An existing target that may not be written is refused as writing over it would be ("нет прав на
// запись"), and is left as it is. Not writable means: this process may not write it (access rights,
// a read-only file system), or its owner's write permission is off. The second rule is the owner's own
// "read-only" mark, and it holds also for a process that permissions do not bind (root), which could
// otherwise replace the file that the owner protected.
class TAtomicFile {
 public:
  // OwnerOnly makes the file readable by its owner only; otherwise it takes the old file's permissions.
  // A symbolic link at Target is followed when FollowLink is set (the file it names is replaced and the
  // link stays); otherwise the link itself is replaced, so nothing outside Target's folder is written.
  // EInOutError when the target may not be written or no temporary file can be made.
  enum TLinks { kFollowLink, kReplaceLink };
  explicit TAtomicFile(const std::filesystem::path& target, bool ownerOnly = false, TLinks links = kFollowLink);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  int Fd() const { return fd_; }
  // Writes all of Bytes; EInOutError on failure.
  void Write(std::string_view bytes);
  // Writes Bytes over those written before at Offset, leaving the end where it is; EInOutError on failure.
  void WriteAt(std::uint64_t offset, std::string_view bytes);
  // Up to Size bytes written before, from Offset (fewer at the end); EInOutError on failure.
  std::string ReadAt(std::uint64_t offset, std::size_t size) const;
  // Flushes the file, gives it its permissions and puts it in place of the target in one rename;
  // EInOutError on failure (the target is then untouched and no temporary file stays).
  void Commit();
  // True while the content is in an unnamed file, which only Commit links into the folder.
  bool IsUnnamed() const { return unnamed_; }
  // False when the file was made within a TDeferredSync of its thread: Commit then renames it into place
  // without syncing it and its folder.
  bool SyncsOnCommit() const { return syncs_; }

 private:
  int LinkUnnamedFile();

  std::filesystem::path target_;
  std::filesystem::path folder_;
  std::filesystem::path temp_;  // the named temporary file; empty while there is none
  std::string prefix_;          // of temporary names of the target, once one is needed
  int fd_ = -1;
  int mode_ = -1;  // the permissions Commit gives the file; -1 keeps those it was made with
  bool unnamed_ = false;
  bool committed_ = false;
  bool syncs_ = true;
};

// Many files written in one go (an export of thousands of files): while one lives, the files that its
// thread commits through TAtomicFile still replace their targets whole by one rename, but skip their own
// syncs (the file and its folder, two each), which would cost far more than the writing. Finish then syncs
// the whole file system of Folder once. Until it has, a crash may lose any of those files (or leave one
// empty), so the writer reports its files done only after Finish.
class TDeferredSync {
 public:
  // Folder is on the file system written to; it is opened now, so that Finish also sees a write that
  // fails on its way to the disk before then. kAlong also syncs the file system again and again from a
  // thread of its own while the files are written (a long export): the disk then writes while the
  // program does, and Finish waits only for the rest.
  enum TWhen { kAtFinish, kAlong };
  explicit TDeferredSync(const std::filesystem::path& folder, TWhen when = kAtFinish);
  ~TDeferredSync();
  TDeferredSync(const TDeferredSync&) = delete;
  TDeferredSync& operator=(const TDeferredSync&) = delete;

  // Puts every file written to the file system so far on the disk (syncfs); EInOutError when that fails
  // (or failed along the way), naming the folder, or when the folder could not be opened.
  void Finish();

 private:
  void SyncAlong();
  void StopSyncingAlong();

  std::filesystem::path folder_;
  int fd_ = -1;
  int openError_ = 0;
  std::thread along_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  int alongError_ = 0;  // a failure seen along the way: a later syncfs of the same file would not report it
};

// Makes Folder and any missing parents as std::filesystem::create_directories does (Error set alike), trying
// the folder itself first: an export makes thousands of new folders whose parent stands.
void MakeFolders(const std::filesystem::path& folder, std::error_code& error);

// Makes File, where nothing may stand yet (nor a link), with Bytes as its content. For a folder its writer
// alone writes to (an export's staging folder), where a file is seen by nobody before it is whole: no
// temporary file, no look at the target, and within a TDeferredSync of the thread no sync. EInOutError
// on failure, with nothing left at File (a file made by this call is removed).
void WriteNewFile(const std::filesystem::path& file, std::string_view bytes);

// A short Russian reason for a failed write (an errno value) that the user can act on ("нет места на диске").
std::string WriteFailureReason(int error);

// Writes Bytes as the whole new content of FileName through TAtomicFile; EInOutError on failure.
void WriteFileAtomically(const std::filesystem::path& fileName, std::string_view bytes, bool ownerOnly = false,
                         TAtomicFile::TLinks links = TAtomicFile::kFollowLink);

// Removes the named temporary files of Target (in its folder) whose writers are gone: those that nobody
// holds locked. Every TAtomicFile does it before it writes; returns how many were removed.
int RemoveStaleTemporaryFiles(const std::filesystem::path& target);
// Whether a file name (without folder) is that of a named temporary file of a target whose name ends
// with Extension (".zip").
bool IsTemporaryFileName(std::string_view name, std::string_view extension);
// The same for every target in Folder whose name ends with Extension: for writers whose targets change
// name from one run to the next (a backup named by its date). Returns how many were removed.
int RemoveStaleTemporaryFilesIn(const std::filesystem::path& folder, std::string_view extension);

// False makes every TAtomicFile made afterwards take a named temporary file, as on a file system without
// O_TMPFILE; for tests of that path. True (the default) uses unnamed files where they work.
void SetUnnamedTemporaryFilesAllowed(bool allowed);

// For tests of a disk that fails under a writer: while a fault is set, every TAtomicFile write whose target
// it gives a non-zero errno for fails with that error (ENOSPC: the disk is full), as the disk would answer.
// Null (the default) lets every write through.
using TWriteFault = std::function<int(const std::filesystem::path& target)>;
void SetWriteFault(TWriteFault fault);

// The whole content of a file; EInOutError when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& fileName);
// At most MaxBytes from the start of a file; *Whole (when given) tells whether that is all of it.
// EInOutError when it cannot be read.
std::string ReadFileStart(const std::filesystem::path& fileName, std::size_t maxBytes, bool* whole = nullptr);

// The copy kept of a file whose load failed, before the program first writes over it, so that what the
// load could not take in is never lost: the file's name followed by ".bak", in the same folder.
std::filesystem::path BackupCopyName(const std::filesystem::path& fileName);
// Copies the file to BackupCopyName, or where an older copy stands (it is never written over) to the first
// free "<name>.N.bak" from 2 up, and returns the copy's path. A missing file needs no copy (an empty path).
// EInOutError when the file cannot be read or the copy cannot be written; the caller must then leave
// the file alone.
std::filesystem::path KeepBackupCopy(const std::filesystem::path& fileName, bool ownerOnly = false);

// The longest file name Folder takes, in bytes; 255 where the file system does not say.
std::size_t NameMaxOf(const std::filesystem::path& folder);
// A name for a file the program makes beside the file Name: Name followed by Tail where that fits Limit
// bytes; otherwise the start of Name's stem (cut between UTF-8 characters), "~" and eight hex digits of a
// hash of the whole name, Name's extension and Tail. The same Name always gives the same name, and two
// long names that begin alike give two.
std::string FittingName(std::string_view name, std::string_view tail, std::size_t limit);

// Renames From to To without replacing anything at To; false with errno (EEXIST when the name is taken).
// Where the file system cannot rename so (FAT, exFAT or NTFS through a user-space driver, network shares),
// a hard link takes the new name and the old goes; where it has no hard links either, the new name is
// looked at just before a plain rename, which holds in a folder the caller holds (a catalogue's record
// folder), where no other writer makes names.
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// The system calls RenameNoReplace makes, each answering as the system does (0, or -1 with errno), so
// that a test can play a file system without them.
struct TRenameCalls {
  int (*RenameNoReplace)(const char* from, const char* to);  // renameat2 with RENAME_NOREPLACE
  int (*Link)(const char* from, const char* to);
};
// Makes RenameNoReplace use Calls (null: the system's) until the next call; the calls used before.
const TRenameCalls* SetRenameCalls(const TRenameCalls* calls);
