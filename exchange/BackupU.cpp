#include "BackupU.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "JobU.h"
#include "SafeFileU.h"

namespace fs = std::filesystem;
using codepage::FromUtf8;
using codepage::PathText;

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

std::string ArchiveText(const fs::path& archive) { return PathText(archive); }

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
  struct TStreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
  };
  std::vector<char> buffer_;  // the stream's buffer: declared before it, so it outlives it
  std::unique_ptr<std::FILE, TStreamCloser> out_;  // declared after file_: closed before it goes
  zip_error_t error_;
};


// What the readers of one archive share.
struct TTestShared {
  std::atomic<zip_uint64_t> next{0};        // the next entry nobody reads yet
  std::atomic<std::uintmax_t> done{0};      // bytes read
  std::atomic<zip_int64_t> current{-1};     // the entry started last
  std::atomic<bool> stop{false};
  std::mutex mutex;                         // guards what follows
  std::condition_variable ended;
  unsigned finished = 0;                    // readers that have ended
  zip_int64_t failed = -1;                  // the first entry found damaged
  bool openFailed = false;
};

// One reader: its own handle on the archive; reads whole entries (libzip checks the CRC at the end of
// each) until none is left or the work stops.
void TestEntries(const fs::path& archive, std::size_t count, TTestShared& shared) {
  int openError = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &openError);
  std::vector<char> buffer(zip ? 1 << 20 : 0);
  bool openFailed = !zip;
  zip_int64_t failed = -1;
  while (zip && !shared.stop) {
    const zip_uint64_t index = shared.next++;
    if (index >= count) break;
    shared.current = static_cast<zip_int64_t>(index);
    zip_file_t* entry = zip_fopen_index(zip, index, 0);
    zip_int64_t got = entry ? 1 : -1;
    while (entry && !shared.stop && (got = zip_fread(entry, buffer.data(), buffer.size())) > 0)
      shared.done += static_cast<std::uintmax_t>(got);
    if (entry && zip_fclose(entry) != 0) got = -1;
    if (got < 0 && !shared.stop) {
      failed = static_cast<zip_int64_t>(index);
      shared.stop = true;
    }
  }
  if (zip) zip_discard(zip);
  std::lock_guard lock(shared.mutex);
  if (openFailed) {
    shared.openFailed = true;
    shared.stop = true;
  }
  if (failed >= 0 && (shared.failed < 0 || failed < shared.failed)) shared.failed = failed;
  ++shared.finished;
  shared.ended.notify_all();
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
  if (ec) throw Exception(FileFailureText(catalogueFile.filename().string()));
  files.push_back({catalogueFile, catalogueFile.filename().generic_string(), catalogueSize});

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
    dataFiles.push_back({path, path.lexically_relative(base).generic_string(), size});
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
    if (index < 0 || zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) < 0) {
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
  std::vector<std::string> names;
  std::uintmax_t total = 0;
  {
    int openError = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openError);
    if (!zip) throw Exception(FileFailureText(archive.filename().string()));
    std::unique_ptr<zip_t, decltype(&zip_discard)> holder(zip, &zip_discard);
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
      names.emplace_back(name ? name : "");
      zip_stat_t stat;
      if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
        total += stat.size;
    }
  }
  // The CRC check is slower than reading: entries are checked on a few threads at once, while this one
  // reports the progress and passes a cancel on.
  TTestShared shared;
  const unsigned readers = std::clamp<std::size_t>(std::min<std::size_t>(std::thread::hardware_concurrency(), 4),
                                                   1, std::max<std::size_t>(names.size(), 1));
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < readers; ++i)
    threads.emplace_back([&archive, &shared, count = names.size()] { TestEntries(archive, count, shared); });
  bool cancelled = false;
  zip_int64_t reported = -1;
  int lastPercent = -1;
  const auto report = [&] {
    const zip_int64_t current = shared.current.load();
    if (current != reported && current >= 0 && progress.File) progress.File(names[static_cast<std::size_t>(current)]);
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
      if (!cancelled && progress.Cancelled && progress.Cancelled()) {
        cancelled = true;
        shared.stop = true;
      }
      lock.lock();
    }
  }
  for (std::thread& thread : threads) thread.join();
  if (cancelled) throw Exception(TJob::CancelledText());
  if (shared.openFailed) throw Exception(FileFailureText(archive.filename().string()));
  if (shared.failed >= 0) throw Exception(FileFailureText(names[static_cast<std::size_t>(shared.failed)]));
  report();
}

std::string DefaultArchiveName(const fs::path& catalogueFile, std::string_view todayText) {
  return catalogueFile.filename().string() + " (" + std::string(todayText) + ") (Kadrolix 2.5.722)";
}

fs::path ArchivePathOf(const fs::path& typed) {
  if (typed.extension() == ".zip") return typed;
  fs::path archive = typed;
  archive += ".zip";
  return archive;
}

std::string FileFailureText(std::string_view name) {
  return std::string("Возникла ошибка во время обработки файла "_w) + FromUtf8(name);
}

std::string DiskFullText(const fs::path& archive) {
  return std::string("Не удалось создать архив\r\n  "_w) + ArchiveText(archive) +
         std::string("\r\nНа диске не достаточно места.\r\nРезервное копирование прервано."_w);
}
