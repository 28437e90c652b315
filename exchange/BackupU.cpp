#include "BackupU.h"
#include "ExchangePathsU.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "JobU.h"
#include "SafeFileU.h"
#include "ZipDirectoryU.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kArchiveExtension = ".zip";

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), text.end() - static_cast<std::ptrdiff_t>(tail.size()),
                    [](char a, char b) {
                      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
                      return lower(a) == lower(b);
                    });
}

// Shares done, counted in bytes so that large images move the bar as they are read.
class TByteProgress {
 public:
  TByteProgress(const TBackupProgress& progress, std::uintmax_t total) : progress_(progress), total_(total) {}

  void Start(const std::string& name) {
    if (progress_.File) progress_.File(name);
  }
  void Add(std::uintmax_t bytes) {
    done_ += bytes;
    const int percent = total_ == 0 ? 100 : static_cast<int>(done_ * 100 / total_);
    if (percent != lastPercent_ && progress_.Percent) progress_.Percent(std::min(percent, 100));
    lastPercent_ = percent;
  }
  bool Cancelled() const { return progress_.Cancelled && progress_.Cancelled(); }
  void CheckCancel() const {
    if (Cancelled()) throw Exception(TJob::CancelledText());
  }

 private:
  const TBackupProgress& progress_;
  std::uintmax_t total_;
  std::uintmax_t done_ = 0;
  int lastPercent_ = -1;
};

// What the archive's writing found wrong, kept by the sources that libzip reads from.
struct TWriteState {
  TByteProgress* progress = nullptr;
  std::string failedName;  // the entry that could not be read
  bool cancelled = false;
  std::vector<char> buffer;  // the read buffer of the one file open at a time
};

// A zip source over one file that reports the file when libzip opens it, counts its bytes, stops on a
// cancel and remembers which file failed. The file is opened only while libzip copies it.
class TFileSource {
 public:
  TFileSource(const TBackupFile& file, TWriteState& state) : file_(file), state_(state) { zip_error_init(&error_); }
  ~TFileSource() {
    Close();
    zip_error_fini(&error_);
  }

  static zip_int64_t Callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<TFileSource*>(self)->Command(data, length, command);
  }

 private:
  zip_int64_t Command(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        if (Stop()) return -1;
        if (state_.progress->Cancelled()) return Cancel();
        state_.progress->Start(file_.name);
        file_handle_ = std::fopen(file_.source.c_str(), "rb");
        if (!file_handle_) return Fail(ZIP_ER_OPEN, errno);
        // libzip asks for small blocks: a large buffer keeps the reads few.
        state_.buffer.resize(1 << 20);
        std::setvbuf(file_handle_, state_.buffer.data(), _IOFBF, state_.buffer.size());
        return 0;
      case ZIP_SOURCE_READ: {
        if (Stop()) return -1;
        if (state_.progress->Cancelled()) return Cancel();
        const std::size_t got = std::fread(data, 1, length, file_handle_);
        if (got < length && std::ferror(file_handle_)) return Fail(ZIP_ER_READ, errno);
        state_.progress->Add(got);
        return static_cast<zip_int64_t>(got);
      }
      case ZIP_SOURCE_CLOSE:
        Close();
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = file_.size;
        stat->valid = ZIP_STAT_SIZE;
        std::error_code ec;
        const auto written = fs::last_write_time(file_.source, ec);
        if (!ec) {
          stat->mtime = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
          stat->valid |= ZIP_STAT_MTIME;
        }
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        delete this;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  // After a failure or a cancel no further file is touched.
  bool Stop() {
    if (state_.cancelled || !state_.failedName.empty()) {
      zip_error_set(&error_, state_.cancelled ? ZIP_ER_CANCELLED : ZIP_ER_READ, 0);
      return true;
    }
    return false;
  }
  zip_int64_t Cancel() {
    state_.cancelled = true;
    zip_error_set(&error_, ZIP_ER_CANCELLED, 0);
    return -1;
  }
  zip_int64_t Fail(int code, int systemError) {
    state_.failedName = file_.name;
    zip_error_set(&error_, code, systemError);
    return -1;
  }
  void Close() {
    if (file_handle_) std::fclose(file_handle_);
    file_handle_ = nullptr;
  }

  TBackupFile file_;
  TWriteState& state_;
  std::FILE* file_handle_ = nullptr;
  zip_error_t error_;
};

// A path in a message: shown as it is spelt, whatever alphabet it is in.
std::string ArchiveText(const fs::path& archive) { return codepage::MessagePathText(archive); }

// The archive as libzip writes it: a new archive only (it is never read), written into a temporary file
// beside the archive (unnamed where the file system allows it, see TAtomicFile) that takes the archive's
// name when libzip commits; a rollback, or a writer killed on the way, leaves no file behind.
class TArchiveTarget {
 public:
  explicit TArchiveTarget(fs::path archive) : archive_(std::move(archive)) { zip_error_init(&error_); }
  ~TArchiveTarget() {
    Rollback();
    zip_error_fini(&error_);
  }

  static zip_int64_t Callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<TArchiveTarget*>(self)->Command(data, length, command);
  }

 private:
  zip_int64_t Command(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_STAT: {
        // Reported missing, so that libzip starts a new archive and reads nothing.
        zip_error_set(&error_, ZIP_ER_READ, ENOENT);
        return -1;
      }
      case ZIP_SOURCE_BEGIN_WRITE:
        try {
          // A link at the archive's place is replaced, as a rename replaces it, and nothing it names is written.
          file_ = std::make_unique<TAtomicFile>(archive_, false, TAtomicFile::kReplaceLink);
        } catch (const EInOutError&) {
          return Fail(ZIP_ER_TMPOPEN, errno);
        }
        // stdio over a copy of the descriptor: its large buffer gathers libzip's small blocks, and the
        // seeks back to each entry's local header are its own.
        if (const int copy = ::fcntl(file_->Fd(), F_DUPFD_CLOEXEC, 0); copy >= 0) {
          out_.reset(::fdopen(copy, "wb"));
          if (!out_) ::close(copy);
        }
        if (!out_) return Fail(ZIP_ER_TMPOPEN, errno);
        buffer_.resize(1 << 20);
        std::setvbuf(out_.get(), buffer_.data(), _IOFBF, buffer_.size());
        return 0;
      case ZIP_SOURCE_WRITE:
        if (std::fwrite(data, 1, length, out_.get()) != length) return Fail(ZIP_ER_WRITE, errno);
        StartWriteBack(length);
        return static_cast<zip_int64_t>(length);
      case ZIP_SOURCE_SEEK_WRITE: {
        auto* seek = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &error_);
        if (!seek) return -1;
        if (::fseeko(out_.get(), static_cast<off_t>(seek->offset), seek->whence) != 0) return Fail(ZIP_ER_SEEK, errno);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE: {
        const off_t at = ::ftello(out_.get());
        return at < 0 ? Fail(ZIP_ER_TELL, errno) : at;
      }
      case ZIP_SOURCE_COMMIT_WRITE: {
        if (std::fclose(out_.release()) != 0) return Fail(ZIP_ER_WRITE, errno);
        try {
          file_->Commit();
        } catch (const EInOutError&) {
          return Fail(ZIP_ER_RENAME, errno);
        }
        file_.reset();
        return 0;
      }
      case ZIP_SOURCE_ROLLBACK_WRITE:
        Rollback();
        return 0;
      case ZIP_SOURCE_REMOVE:
        return 0;  // an archive with no entry is never made
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        delete this;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  // Every kWriteBackStep bytes the disk is set to write what has reached the file so far, without waiting:
  // it writes while libzip reads and checksums the next files, and the sync at the commit has little left.
  void StartWriteBack(zip_uint64_t length) {
    static constexpr zip_uint64_t kWriteBackStep = 32 << 20;
    unstarted_ += length;
    if (unstarted_ < kWriteBackStep) return;
    unstarted_ = 0;
    ::sync_file_range(file_->Fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
  }

  zip_int64_t Fail(int code, int systemError) {
    zip_error_set(&error_, code, systemError);
    return -1;
  }
  void Rollback() {
    out_.reset();
    file_.reset();
  }

  fs::path archive_;
  std::unique_ptr<TAtomicFile> file_;
  zip_uint64_t unstarted_ = 0;  // bytes written since the disk was last set to write
  struct TStreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
  };
  std::vector<char> buffer_;  // the stream's buffer: declared before it, so it outlives it
  std::unique_ptr<std::FILE, TStreamCloser> out_;  // declared after file_: closed before it goes
  zip_error_t error_;
};


// A file descriptor closed with its owner.
struct TDescriptor {
  explicit TDescriptor(int open) : fd(open) {}
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  ~TDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  const int fd;
};

// One entry as the test reads it.
struct TTestEntry {
  std::string name;  // as reported
  // Read with plain reads at the place the archive's own directory gives, its size and CRC as libzip
  // reads them too; without it, through libzip.
  std::optional<TZipDirectoryEntry> place;
};

// What the readers of one archive share.
struct TTestShared {
  std::atomic<std::size_t> next{0};          // the next entry nobody reads yet
  std::atomic<std::uintmax_t> done{0};       // bytes read
  std::atomic<std::size_t> current{SIZE_MAX};  // the entry started last
  std::atomic<bool> cancelled{false};
  std::atomic<std::size_t> failed{SIZE_MAX};   // the first entry found damaged
  std::atomic<bool> openFailed{false};
  std::mutex mutex;                          // guards what follows
  std::condition_variable ended;
  unsigned finished = 0;                     // readers that have ended
};

// Read in blocks that stay in the core's cache between the copy and the CRC.
constexpr std::size_t kTestBlock = 256 << 10;

// One reader: takes entries in their order until none is left, the test is cancelled or an entry before
// them is found damaged; an entry after a damaged one is left unread, one before it is read to its end,
// so the first damaged entry is the one reported.
class TEntryReader {
 public:
  TEntryReader(const fs::path& archive, int fd, const std::vector<TTestEntry>& entries, TTestShared& shared)
      : archive_(archive), fd_(fd), entries_(entries), shared_(shared), buffer_(kTestBlock) {}
  ~TEntryReader() {
    if (zip_) zip_discard(zip_);
  }

  void Run() {
    for (std::size_t index; !shared_.openFailed && (index = shared_.next++) < entries_.size() && Wanted(index);) {
      shared_.current = index;
      const TTestEntry& entry = entries_[index];
      const std::optional<std::uint64_t> data = entry.place ? ZipDataOffset(fd_, *entry.place) : std::nullopt;
      const TRead read = entry.place && data ? ReadPlainly(*entry.place, *data, index) : ReadThroughLibzip(index);
      std::size_t first = shared_.failed;
      while (read == TRead::Damaged && index < first && !shared_.failed.compare_exchange_weak(first, index)) {
      }
    }
  }

 private:
  enum class TRead { Whole, Damaged, Stopped };

  // Whether the entry is still to be read: the test goes on, and no entry before it is damaged.
  bool Wanted(std::size_t index) const { return !shared_.cancelled && index < shared_.failed; }

  // The stored bytes at `data`, their count and their CRC as the central directory gives them; libzip
  // has checked that the local header agrees.
  TRead ReadPlainly(const TZipDirectoryEntry& entry, std::uint64_t data, std::size_t index) {
    std::uint32_t crc = 0;
    for (std::uint64_t left = entry.size; left > 0;) {
      if (!Wanted(index)) return TRead::Stopped;
      const std::size_t block = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size()));
      const ssize_t got = ::pread(fd_, buffer_.data(), block, static_cast<off_t>(data));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return TRead::Damaged;  // a read error, or the archive ends inside the entry
      crc = libdeflate_crc32(crc, buffer_.data(), static_cast<std::size_t>(got));
      data += static_cast<std::uint64_t>(got);
      left -= static_cast<std::uint64_t>(got);
      shared_.done += static_cast<std::uintmax_t>(got);
    }
    return crc == entry.crc ? TRead::Whole : TRead::Damaged;
  }

  // The entry read whole through libzip, which checks its CRC at the end, on a handle of this reader's.
  TRead ReadThroughLibzip(std::size_t index) {
    if (!zip_) {
      int openError = 0;
      zip_ = zip_open(archive_.c_str(), ZIP_RDONLY, &openError);
      if (!zip_) {
        shared_.openFailed = true;
        return TRead::Stopped;
      }
    }
    zip_file_t* file = zip_fopen_index(zip_, index, 0);
    zip_int64_t got = file ? 1 : -1;
    while (file && Wanted(index) && (got = zip_fread(file, buffer_.data(), buffer_.size())) > 0)
      shared_.done += static_cast<std::uintmax_t>(got);
    if (file && zip_fclose(file) != 0) got = -1;
    if (got < 0) return TRead::Damaged;
    return got == 0 ? TRead::Whole : TRead::Stopped;
  }

  const fs::path& archive_;
  int fd_;
  const std::vector<TTestEntry>& entries_;
  TTestShared& shared_;
  std::vector<char> buffer_;
  zip_t* zip_ = nullptr;
};

}  // namespace

namespace {

// Read, write and execute for owner, group and others; a set-id bit is not carried into a copy.
unsigned PermissionBits(const fs::file_status& status) {
  return static_cast<unsigned>(status.permissions() & fs::perms::all);
}

}  // namespace

bool IsExcludedFromBackup(std::string_view fileName, const TBackupOptions& options) {
  return EndsWithNoCase(fileName, ".exe") || EndsWithNoCase(fileName, ".dll") ||
         EndsWithNoCase(fileName, "Thumbs.db") || (options.IgnoreImages && EndsWithNoCase(fileName, ".jpg")) ||
         (options.IgnoreDescriptions && EndsWithNoCase(fileName, "Description.txt"));
}

std::vector<TBackupFile> CollectBackupFiles(const fs::path& catalogueFile, const fs::path& archive,
                                            const TBackupOptions& options) {
  std::vector<TBackupFile> files;
  std::error_code ec;
  const std::uintmax_t catalogueSize = fs::file_size(catalogueFile, ec);
  const fs::file_status catalogueStatus = ec ? fs::file_status() : fs::status(catalogueFile, ec);
  if (ec) throw Exception(FileFailureText(catalogueFile.filename().string()));
  files.push_back({catalogueFile, catalogueFile.filename().generic_string(), catalogueSize,
                   PermissionBits(catalogueStatus)});

  const fs::path base = fs::weakly_canonical(fs::absolute(catalogueFile)).parent_path();
  const fs::path data = base / "Data";
  if (!fs::is_directory(fs::symlink_status(data, ec))) return files;
  // Compared with the walk's own paths, which are canonical as long as no link is followed.
  const fs::path archiveFolder = fs::weakly_canonical(fs::absolute(archive)).parent_path();
  std::vector<TBackupFile> dataFiles;
  fs::recursive_directory_iterator walk(data, fs::directory_options::none, ec);
  for (; !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
    const fs::directory_entry& entry = *walk;
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) break;
    if (!fs::is_regular_file(status)) continue;  // folders are walked; links, pipes and devices are not taken
    const fs::path& path = entry.path();
    const std::string fileName = path.filename().string();
    if (IsExcludedFromBackup(fileName, options)) continue;
    // The archive's folder holds the archive being written and the earlier ones.
    if (path.parent_path() == archiveFolder &&
        (EndsWithNoCase(fileName, ".zip") || IsTemporaryFileName(fileName, kArchiveExtension)))
      continue;
    const std::uintmax_t size = entry.file_size(ec);
    if (ec) break;
    dataFiles.push_back({path, path.lexically_relative(base).generic_string(), size, PermissionBits(status)});
  }
  if (ec) throw Exception(FileFailureText(walk == fs::recursive_directory_iterator()
                                              ? std::string("Data")
                                              : walk->path().lexically_relative(base).generic_string()));
  std::sort(dataFiles.begin(), dataFiles.end(), [](const TBackupFile& a, const TBackupFile& b) { return a.name < b.name; });
  files.insert(files.end(), std::make_move_iterator(dataFiles.begin()), std::make_move_iterator(dataFiles.end()));
  return files;
}

void ArchiveCatalogue(const fs::path& catalogueFile, const fs::path& archive, const TBackupOptions& options,
                      const TBackupProgress& progress) {
  // Where unnamed files cannot be made, a backup killed on its way leaves its named temporary file; each
  // backup removes those of earlier ones whose writers are gone, whatever archive they were for.
  RemoveStaleTemporaryFilesIn(archive.parent_path(), kArchiveExtension);
  const std::vector<TBackupFile> files = CollectBackupFiles(catalogueFile, archive, options);
  std::uintmax_t total = 0;
  for (const TBackupFile& file : files) total += file.size;
  TByteProgress bytes(progress, total);
  bytes.CheckCancel();

  zip_error_t openError;
  zip_error_init(&openError);
  zip_source_t* target =
      zip_source_function_create(&TArchiveTarget::Callback, new TArchiveTarget(archive), &openError);
  zip_t* zip = target ? zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &openError) : nullptr;
  zip_error_fini(&openError);
  if (!zip) {
    if (target) zip_source_free(target);
    throw Exception(std::string("Не удалось создать архив "_w) + ArchiveText(archive));
  }
  const auto discard = [zip] { zip_discard(zip); };
  TWriteState state;
  state.progress = &bytes;
  for (const TBackupFile& file : files) {
    auto* source = new TFileSource(file, state);
    zip_source_t* zipSource = zip_source_function(zip, &TFileSource::Callback, source);
    if (!zipSource) {
      delete source;
      discard();
      throw Exception(FileFailureText(file.name));
    }
    const zip_int64_t index = zip_file_add(zip, file.name.c_str(), zipSource, ZIP_FL_ENC_UTF_8);
    // The entry keeps the file's own permissions, as a Unix archiver stores them (type and mode in the
    // upper half of the external attributes): unzip gives them back rather than libzip's default 0666.
    if (index < 0 || zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) < 0 ||
        zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(S_IFREG | file.mode) << 16) < 0) {
      if (index < 0) zip_source_free(zipSource);
      discard();
      throw Exception(FileFailureText(file.name));
    }
  }
  if (zip_close(zip) == 0) return;
  const zip_error_t* error = zip_get_error(zip);
  const bool diskFull = zip_error_code_system(error) == ENOSPC;
  discard();
  if (state.cancelled) throw Exception(TJob::CancelledText());
  if (!state.failedName.empty()) throw Exception(FileFailureText(state.failedName));
  if (diskFull) throw Exception(DiskFullText(archive));
  throw Exception(std::string("Не удалось создать архив "_w) + ArchiveText(archive));
}

void TestArchive(const fs::path& archive, const TBackupProgress& progress) {
  std::vector<TTestEntry> entries;
  std::uintmax_t total = 0;
  // The archive as plain reads see it, open for the whole test.
  const TDescriptor file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  const int fd = file.fd;
  {
    // libzip checks the structure: the end records, the central directory, every local header against it.
    int openError = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openError);
    if (!zip) throw Exception(FileFailureText(archive.filename().string()));
    std::unique_ptr<zip_t, decltype(&zip_discard)> holder(zip, &zip_discard);
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    std::optional<std::vector<TZipDirectoryEntry>> places = fd >= 0 ? ReadZipDirectory(fd) : std::nullopt;
    if (places && places->size() != static_cast<std::uint64_t>(std::max<zip_int64_t>(count, 0))) places.reset();
    for (zip_int64_t i = 0; i < count; ++i) {
      const auto index = static_cast<zip_uint64_t>(i);
      TTestEntry& entry = entries.emplace_back();
      const char* name = zip_get_name(zip, index, ZIP_FL_ENC_GUESS);
      entry.name = name ? name : "";
      zip_stat_t stat;
      if (zip_stat_index(zip, index, 0, &stat) != 0) continue;
      if (stat.valid & ZIP_STAT_SIZE) total += stat.size;
      // Read plainly: a stored entry, neither empty (libzip takes those for whole whatever their CRC) nor
      // encrypted nor of two sizes, which both readings of the directory see alike; any other goes
      // through libzip as a whole.
      const char* rawName = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
      const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD |
                                  ZIP_STAT_ENCRYPTION_METHOD;
      if (!places || !rawName || (stat.valid & needed) != needed) continue;
      const TZipDirectoryEntry& place = (*places)[static_cast<std::size_t>(i)];
      if (stat.size > 0 && stat.comp_method == ZIP_CM_STORE && stat.encryption_method == ZIP_EM_NONE &&
          stat.size == stat.comp_size && place.method == ZIP_CM_STORE && (place.flags & 1) == 0 &&
          place.size == stat.size && place.compressedSize == stat.comp_size && place.crc == stat.crc &&
          place.name == rawName)
        entry.place = place;
    }
  }
  if (fd >= 0) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // Entries are checked on a few threads at once (the copies from the page cache and the CRCs of one
  // core fall well short of the memory's speed), while this one reports the progress and passes a
  // cancel on.
  TTestShared shared;
  const unsigned readers = std::clamp<std::size_t>(std::min<std::size_t>(std::thread::hardware_concurrency(), 4),
                                                   1, std::max<std::size_t>(entries.size(), 1));
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < readers; ++i)
    threads.emplace_back([&] {
      TEntryReader(archive, fd, entries, shared).Run();
      std::lock_guard lock(shared.mutex);
      ++shared.finished;
      shared.ended.notify_all();
    });
  std::size_t reported = SIZE_MAX;
  int lastPercent = -1;
  const auto report = [&] {
    const std::size_t current = shared.current.load();
    if (current != reported && current < entries.size() && progress.File) progress.File(entries[current].name);
    reported = current;
    const int percent = total == 0 ? 100 : static_cast<int>(shared.done.load() * 100 / total);
    if (percent != lastPercent && progress.Percent) progress.Percent(std::min(percent, 100));
    lastPercent = percent;
  };
  {
    std::unique_lock lock(shared.mutex);
    while (!shared.ended.wait_for(lock, std::chrono::milliseconds(50), [&] { return shared.finished == readers; })) {
      lock.unlock();
      report();
      if (!shared.cancelled && progress.Cancelled && progress.Cancelled()) shared.cancelled = true;
      lock.lock();
    }
  }
  for (std::thread& thread : threads) thread.join();
  if (shared.cancelled) throw Exception(TJob::CancelledText());
  if (shared.openFailed) throw Exception(FileFailureText(archive.filename().string()));
  if (shared.failed < entries.size()) throw Exception(FileFailureText(entries[shared.failed].name));
  report();
}

std::string DefaultArchiveName(const fs::path& catalogueFile, std::string_view todayText) {
  const std::string tail = " (" + std::string(todayText) + ") (Kadrolix 2.5.722)";
  // The archive's name with ".zip" fits the file system however long the catalogue's own name is.
  return NameCutToFit(catalogueFile.filename().string(), tail.size() + kArchiveExtension.size()) + tail;
}

fs::path ArchivePathOf(const fs::path& typed) {
  if (typed.extension() == ".zip") return typed;
  fs::path archive = typed;
  archive += ".zip";
  return archive;
}

std::string FileFailureText(std::string_view name) {
  return std::string("Возникла ошибка во время обработки файла "_w) + codepage::MessagePathText(fs::path(name));
}

std::string DiskFullText(const fs::path& archive) {
  return std::string("Не удалось создать архив\r\n  "_w) + ArchiveText(archive) +
         std::string("\r\nНа диске не достаточно места.\r\nРезервное копирование прервано."_w);
}
