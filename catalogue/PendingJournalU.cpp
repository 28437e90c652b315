#include "PendingJournalU.h"

#include <fcntl.h>
#include <openssl/evp.h>
#if defined(__x86_64__) || defined(__i386__)
#include <xxh_x86dispatch.h>  // XXH3 in the widest vector instructions the processor has
#else
#include <xxhash.h>
#endif
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "CataloguePlaceU.h"
#include "CodePageU.h"
#include "ErrorsU.h"
#include "RecordFolderU.h"
#include "SafeFileU.h"

namespace fs = std::filesystem;
using codepage::PathText;

namespace {

std::string S(std::string_view text) { return std::string(text); }

std::mutex& ObserverMutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<void()>& Observer() {
  static std::function<void()> observer;
  return observer;
}

// A catalogue file is named by what travels with it, its size and a hash of its bytes ("<size>\t<kind>:<hex>"),
// so that a copied or restored folder still names the same file; "-\t-" when it cannot be read, or when Stop
// is set before the end. The hash is XXH3's 128 bits: the name only has to tell one catalogue file from
// another, and it is many times faster than SHA-256, whose names (kept by journals of earlier runs) are
// still computed to compare with them.
enum class THashKind { kXxh128, kSha256 };

constexpr std::string_view kXxh128Prefix = "xxh128:";
constexpr std::string_view kSha256Prefix = "sha256:";

// The kind of hash an identity of a journal line is made with.
THashKind HashKindOf(const std::string& identity) {
  const std::size_t tab = identity.find('\t');
  return tab != std::string::npos && identity.compare(tab + 1, kSha256Prefix.size(), kSha256Prefix) == 0
             ? THashKind::kSha256
             : THashKind::kXxh128;
}

// Hashes one stream of bytes in the kind asked for.
class THasher {
 public:
  explicit THasher(THashKind kind) : kind_(kind) {
    if (kind_ == THashKind::kSha256) {
      sha_.reset(EVP_MD_CTX_new());
      ok_ = sha_ && EVP_DigestInit_ex(sha_.get(), EVP_sha256(), nullptr) == 1;
    } else {
      xxh_.reset(XXH3_createState());
      ok_ = xxh_ && XXH3_128bits_reset(xxh_.get()) == XXH_OK;
    }
  }
  void Add(const char* bytes, std::size_t n) {
    if (!ok_) return;
    ok_ = kind_ == THashKind::kSha256 ? EVP_DigestUpdate(sha_.get(), bytes, n) == 1
                                      : XXH3_128bits_update(xxh_.get(), bytes, n) == XXH_OK;
  }
  // "<kind>:<hex>", or '' when the hash could not be made.
  std::string Text() {
    if (!ok_) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (kind_ == THashKind::kSha256) {
      if (EVP_DigestFinal_ex(sha_.get(), digest, &length) != 1) return {};
    } else {
      XXH128_canonical_t canonical;
      XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(xxh_.get()));
      length = sizeof canonical.digest;
      std::memcpy(digest, canonical.digest, length);
    }
    std::string text(kind_ == THashKind::kSha256 ? kSha256Prefix : kXxh128Prefix);
    static const char* const hex = "0123456789abcdef";
    for (unsigned i = 0; i < length; ++i) text.append({hex[digest[i] >> 4], hex[digest[i] & 15]});
    return text;
  }

 private:
  THashKind kind_;
  bool ok_ = false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha_{nullptr, EVP_MD_CTX_free};
  std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> xxh_{nullptr, XXH3_freeState};
};

std::string IdentityOfFd(int fd, const std::atomic<bool>* stop = nullptr, THashKind kind = THashKind::kXxh128) {
  const std::string none = "-\t-";
  {
    std::lock_guard guard(ObserverMutex());
    if (Observer()) Observer()();
  }
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return none;
  THasher hasher(kind);
  std::vector<char> buffer(1 << 20);
  std::uint64_t size = 0;
  for (;;) {
    const ssize_t n = pread(fd, buffer.data(), buffer.size(), off_t(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (stop && stop->load(std::memory_order_relaxed))) return none;
    if (n == 0) break;
    hasher.Add(buffer.data(), std::size_t(n));
    size += std::uint64_t(n);
  }
  const std::string hash = hasher.Text();
  return hash.empty() ? none : std::to_string(size) + "\t" + hash;
}

std::string IdentityOfFile(const fs::path& file, THashKind kind = THashKind::kXxh128) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const std::string identity = IdentityOfFd(fd, nullptr, kind);
  if (fd >= 0) close(fd);
  return identity;
}

// The identity of the catalogue file that stands, hashed at most once in each kind a journal asks for.
class TStanding {
 public:
  explicit TStanding(fs::path file) : file_(std::move(file)) {}
  // Whether the file that stands is the one Identity names, in the kind of hash Identity is made with.
  bool Is(const std::string& identity) { return Of(HashKindOf(identity)) == identity; }
  const std::string& Of(THashKind kind) {
    auto it = known_.find(kind);
    if (it == known_.end()) it = known_.emplace(kind, IdentityOfFile(file_, kind)).first;
    return it->second;
  }
  bool Knows(THashKind kind) const { return known_.contains(kind); }

 private:
  fs::path file_;
  std::map<THashKind, std::string> known_;
};

std::string NormalText(const fs::path& p) {
  std::error_code ec;
  fs::path absolute = fs::absolute(p, ec);
  if (ec) absolute = p;
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, std::weak_ptr<TPendingJournal>>& Registry() {
  static std::map<std::string, std::weak_ptr<TPendingJournal>> registry;
  return registry;
}

std::mutex& StagedMutex() {
  static std::mutex mutex;
  return mutex;
}
std::unordered_set<std::string>& StagedSet() {
  static std::unordered_set<std::string> staged;
  return staged;
}

bool Present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

bool IsStagedName(const fs::path& p) { return p.filename() == kStagedDescriptionFile; }

// A path this run notes: inside the catalogue's "Data" folder, never leading out of it.
bool SafeRelative(const std::string& text) {
  const fs::path p(text);
  if (text.empty() || p.is_absolute()) return false;
  auto it = p.begin();
  if (it == p.end() || *it != "Data") return false;
  for (const fs::path& part : p)
    if (part == ".." || part == ".") return false;
  return text.find_first_of("\t\n") == std::string::npos;
}

// ---- What a journal left on disk may name -------------------------------------------------------------
// A journal comes with its folder from anywhere (a backup, a disc, another machine): a line is acted on only
// when it names a file of the kinds the program notes, and no folder on its way below "Data" is a symbolic
// link. "Data" itself is the folder the catalogue's "Data" resolved to when it was opened, a link there
// followed once: its names ("Data/<key>/...") are taken below that folder.

// Where a journal's name Relative ("Data/...") stands, below the resolved "Data" folder.
fs::path At(const fs::path& data, const std::string& relative) {
  const fs::path p(relative);
  fs::path at = data;
  bool first = true;
  for (const fs::path& part : p) {
    if (!first) at /= part;
    first = false;
  }
  return at;
}

enum TNameKind : unsigned {
  kImage = 1,             // Data/<key>/<name>.jpg
  kStaged = 2,            // Data/<key>/Description.tmp
  kSavedDescription = 4,  // Data/<key>/Description.txt
  kAside = 8,             // Data/Categories.ini.saving
  kCategories = 16,       // Data/Categories.ini
  kRecordFolder = 32,     // Data/<key>
  kThumbnailFolder = 64,  // Data/<key>/Thumbnails
};

std::vector<std::string> SplitPath(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t slash; (slash = text.find('/', from)) != std::string::npos; from = slash + 1)
    parts.push_back(text.substr(from, slash - from));
  parts.push_back(text.substr(from));
  return parts;
}

// A record folder's name as the program makes it: the key in decimal, no sign, no leading zero.
bool IsKeyName(const std::string& part) {
  if (part.empty() || part.size() > 10 || (part.size() > 1 && part[0] == '0')) return false;
  return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsImageName(const std::string& name) {
  if (name.size() <= 4 || name.find('\0') != std::string::npos) return false;
  std::string ext = name.substr(name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".jpg";
}

unsigned KindOf(const std::string& text) {
  const std::vector<std::string> parts = SplitPath(text);
  if (parts.empty() || parts[0] != "Data") return 0;
  const std::string categories = "Categories.ini";
  if (parts.size() == 2) {
    if (parts[1] == categories) return kCategories;
    if (parts[1] == categories + ".saving") return kAside;
    return IsKeyName(parts[1]) ? unsigned(kRecordFolder) : 0u;
  }
  if (parts.size() != 3 || !IsKeyName(parts[1])) return 0;
  if (parts[2] == kThumbnailFolderName) return kThumbnailFolder;
  if (parts[2] == kStagedDescriptionFile) return kStaged;
  if (parts[2] == kDescriptionFile) return kSavedDescription;
  return IsImageName(parts[2]) ? unsigned(kImage) : 0u;
}

// Whether a folder stands there as a real folder (looked at without following a link).
bool RealFolder(const fs::path& p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

enum class TWay { kClear, kMissing, kLink };

// Whether every folder from the resolved Data down to the file, each looked at without following a link, is
// a real folder, and an image's thumbnail folder is one too or is missing; kMissing when a folder on the way
// is missing (there is no file to act on).
TWay WayTo(const fs::path& data, const std::string& relative, unsigned kind) {
  const std::vector<std::string> parts = SplitPath(relative);
  fs::path at = data;
  struct stat st {};
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    at /= parts[i];
    if (lstat(at.c_str(), &st) != 0) return errno == ENOENT ? TWay::kMissing : TWay::kLink;
    if (!S_ISDIR(st.st_mode)) return TWay::kLink;
  }
  if (kind == kImage) {
    const fs::path thumbs = at / kThumbnailFolderName;
    if (lstat(thumbs.c_str(), &st) == 0 ? !S_ISDIR(st.st_mode) : errno != ENOENT) return TWay::kLink;
  }
  return TWay::kClear;
}

// Which names of a journal are acted on: those of Kinds with no link on their way.
struct TNames {
  const fs::path& data;
  int refused = 0;  // lines of other names: left alone
  // The records (their folders' names) whose files stand behind a link: the catalogue's own files, left
  // as they are.
  std::set<std::string> left;
  bool Take(const std::string& relative, unsigned kinds) {
    const unsigned kind = KindOf(relative);
    if (!(kind & kinds)) {
      ++refused;
      return false;
    }
    const TWay way = WayTo(data, relative, kind);
    if (way == TWay::kLink) left.insert(SplitPath(relative)[1]);
    return way == TWay::kClear;
  }
};

// A file whose bytes are read (a staged description committed, an aside file put in place): a plain file or
// none, never a link.
bool NoLinkAt(const fs::path& p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0 ? S_ISREG(st.st_mode) : errno == ENOENT;
}

void SyncFolder(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// One line of a journal read back.
struct TLine {
  std::string Kind;
  std::vector<std::string> Fields;
};

std::vector<TLine> ParseJournal(const std::string& text) {
  std::vector<TLine> lines;
  std::size_t start = 0;
  // A line without its end was cut by the kill: it and nothing after it counts.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    TLine parsed;
    std::size_t from = 0;
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
      parsed.Fields.push_back(line.substr(from, tab - from));
    parsed.Fields.push_back(line.substr(from));
    parsed.Kind = parsed.Fields.front();
    parsed.Fields.erase(parsed.Fields.begin());
    lines.push_back(std::move(parsed));
  }
  return lines;
}

const std::string& Field(const TLine& line, std::size_t i) {
  static const std::string none;
  return i < line.Fields.size() ? line.Fields[i] : none;
}

// The identity of a line that names a catalogue file (B, D, M): its size and hash, as FileIdentity gives it.
std::string IdentityOf(const TLine& line) { return Field(line, 0) + "\t" + Field(line, 1); }

// Takes a rename back: the file goes back to its old name when that is free (its thumbnail with it). Both
// names are checked by the caller. The failure's message, '' when none.
std::string UndoRename(const fs::path& from, const fs::path& to) {
  if (Present(from) || !Present(to)) return {};
  std::error_code ec;
  fs::rename(to, from, ec);
  if (ec) return S("Не удалось переименовать файл "_w) + PathText(to);
  const fs::path thumb = GetThumbnailFileName(to);
  if (Present(thumb) && !Present(GetThumbnailFileName(from))) fs::rename(thumb, GetThumbnailFileName(from), ec);
  return {};
}

// Deletes the files a run created (checked by the caller): images with their thumbnails, staged descriptions,
// aside files.
std::string DeleteCreated(const std::vector<fs::path>& files) {
  TPendingFileChanges created;
  std::string failure;
  for (const fs::path& file : files) {
    if (file.filename().string().ends_with(".saving")) {
      std::error_code ec;
      if (!fs::remove(file, ec) && ec && failure.empty()) failure = S("Не удалось удалить файл "_w) + PathText(file);
      continue;
    }
    (IsStagedName(file) ? created.Descriptions : created.NewImages).push_back(file);
  }
  const std::string more = FinishFileChanges(created, false);
  return failure.empty() ? more : failure;
}

void Keep(std::string& failure, const std::string& next) {
  if (failure.empty()) failure = next;
}

// The record folder ("Data/<key>") a name of the journal lies in or is.
std::string RecordFolderOfName(const std::string& relative) {
  const std::vector<std::string> parts = SplitPath(relative);
  return parts.size() < 2 ? std::string() : parts[0] + "/" + parts[1];
}

// Removes the folders of the P lines that the run made and that are empty now, a thumbnail folder before
// its record folder. A link in a folder's place, or on its way, is left as it stands: rmdir removes no
// link, and only an empty folder.
void RemoveMadeFolders(const fs::path& data, const std::vector<TLine>& lines, TNames& names) {
  std::vector<std::string> folders;
  for (const TLine& line : lines) {
    if (line.Kind != "P") continue;
    const unsigned kind = KindOf(Field(line, 0));
    if (!(kind & (kRecordFolder | kThumbnailFolder))) {
      ++names.refused;
      continue;
    }
    folders.push_back(Field(line, 0));
  }
  std::stable_sort(folders.begin(), folders.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& folder : folders) {
    if (WayTo(data, folder, KindOf(folder)) != TWay::kClear) continue;
    const fs::path at = At(data, folder);
    std::error_code ec;
    if (fs::symlink_status(at, ec).type() == fs::file_type::directory) rmdir(at.c_str());
  }
}

// Rolls back a run's lines (newest first) that pass Names, then removes the folders it made that are left
// empty; the first failure's message.
std::string UndoLines(const fs::path& data, const std::vector<TLine>& lines, TNames& names) {
  std::string failure;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const TLine& line = *it;
    if (line.Kind == "R") {
      if (names.Take(Field(line, 0), kImage) && names.Take(Field(line, 1), kImage))
        Keep(failure, UndoRename(At(data, Field(line, 0)), At(data, Field(line, 1))));
    } else if (line.Kind == "N") {
      if (names.Take(Field(line, 0), kImage | kStaged | kAside))
        Keep(failure, DeleteCreated({At(data, Field(line, 0))}));
    }
  }
  RemoveMadeFolders(data, lines, names);
  return failure;
}

// Carries out the save whose mark the lines hold; the first failure's message.
std::string CarryOutLines(const fs::path& data, const std::vector<TLine>& lines, TNames& names) {
  const auto path = [&data](const std::string& relative) { return At(data, relative); };
  TPendingFileChanges changes;
  std::set<std::string> kept;
  std::vector<std::pair<std::string, std::string>> noted;  // noted name, present name
  std::vector<TAsideFile> aside;
  for (const TLine& line : lines) {
    const std::string& first = Field(line, 0);
    if (line.Kind == "R") {
      // A rename replaces nothing: a file noted under its new name was gone before it (deleted by the run).
      std::erase_if(noted, [&](const auto& entry) { return entry.second == Field(line, 1); });
      for (auto& [name, present] : noted)
        if (present == first) present = Field(line, 1);
    } else if (line.Kind == "N") {
      noted.emplace_back(first, first);
    } else if (line.Kind == "KN") {
      if (names.Take(first, kImage)) kept.insert(first);
    } else if (line.Kind == "KS") {
      if (names.Take(first, kStaged) && NoLinkAt(path(first))) {
        kept.insert(first);
        changes.Descriptions.push_back(path(first));
      }
    } else if (line.Kind == "KD") {
      if (names.Take(first, kImage)) changes.ImageDeletions.push_back(path(first));
    } else if (line.Kind == "KX") {
      if (names.Take(first, kSavedDescription)) changes.DescriptionDeletions.push_back(path(first));
    } else if (line.Kind == "F") {
      if (names.Take(first, kAside) && names.Take(Field(line, 1), kCategories) && NoLinkAt(path(first)))
        aside.push_back({path(first), path(Field(line, 1)), {}});
    }
  }
  std::string failure = CarryOutSave(changes, aside);
  // What was created after the save began belongs to no save.
  for (const auto& [name, present] : noted)
    if (!kept.contains(present) && names.Take(present, kImage | kStaged | kAside))
      Keep(failure, DeleteCreated({path(present)}));
  // The folders made for what was not kept; one that holds a kept file is not empty and stays.
  RemoveMadeFolders(data, lines, names);
  return failure;
}

// Moves a journal that this run may not act on out of the way, under a free name beside it; that name.
fs::path SetAside(const fs::path& journal) {
  for (int n = 1; n < 1000; ++n) {
    fs::path kept = journal;
    kept += n == 1 ? std::string(".kept") : ".kept-" + std::to_string(n);
    if (Present(kept)) continue;
    if (RenameNoReplace(journal, kept)) {
      SyncFolder(journal.parent_path());
      return kept;
    }
    if (errno != EEXIST) break;
  }
  return {};
}

// Rolls back or carries out a journal left by a run that ended without finishing; the sentence for the user.
// Standing is the catalogue file as it stands now.
std::string Recover(const fs::path& data, const fs::path& journal, TStanding& standing) {
  struct stat st {};
  // Without a real "Data" folder the journal is no catalogue's: nothing there is touched.
  if (!RealFolder(data) || lstat(journal.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::string text;
  try {
    text = ReadWholeFile(journal);
  } catch (...) {
    return S("Не удалось прочитать файл "_w) + PathText(journal);
  }
  std::vector<TLine> lines = ParseJournal(text);
  const auto remove = [&journal] {
    std::error_code ec;
    if (!fs::remove(journal, ec) && ec) return "\r\n" + S("Не удалось удалить файл "_w) + PathText(journal);
    SyncFolder(journal.parent_path());
    return std::string();
  };
  // A done line closes a save that was carried out: what stands before it is settled, and the catalogue file
  // is the one it names.
  std::string base;
  bool doubtful = false;
  const auto done = std::find_if(lines.rbegin(), lines.rend(), [](const TLine& line) { return line.Kind == "D"; });
  if (done != lines.rend()) {
    base = IdentityOf(*done);
    lines.erase(lines.begin(), done.base());
  } else if (!lines.empty() && lines.front().Kind == "B") {
    base = IdentityOf(lines.front());
    lines.erase(lines.begin());
  }
  // No whole line names a change (the first line was cut by the kill, or all were settled): nothing was made.
  if (std::none_of(lines.begin(), lines.end(), [](const TLine& line) { return line.Kind != "B"; }) &&
      (!base.empty() || lines.empty())) {
    const std::string failure = remove();
    return failure.empty() ? std::string() : failure.substr(2);
  }
  std::string mark;
  bool saving = false;
  for (const TLine& line : lines) {
    if (line.Kind.starts_with("K") || line.Kind == "F") saving = true;
    if (line.Kind == "M") mark = IdentityOf(line);
    // A second beginning: the journal of a run whose recovery was left undone, continued by another.
    if (line.Kind == "B") doubtful = true;
  }
  // A journal written before its catalogue file was named by content (no beginning line) is no one's to
  // judge now.
  if (base.empty()) doubtful = true;

  TNames names{data};
  std::string failure, sentence;
  if (!doubtful && !mark.empty() && standing.Is(mark)) {
    // The catalogue file holds what that save wrote: its file changes are carried out.
    failure = CarryOutLines(data, lines, names);
    sentence = failure.empty() && names.left.empty()
                   ? S("Предыдущее сохранение было прервано: оно доведено до конца, изменения сохранены."_w)
                   : S("Предыдущее сохранение было прервано: его не удалось довести до конца, изменения "
                       "оставлены как есть."_w);
  } else if (!doubtful && standing.Is(base)) {
    // The catalogue file is the one saved before: what that run changed beside it is taken back.
    failure = UndoLines(data, lines, names);
    if (!failure.empty() || !names.left.empty())
      sentence = S("Предыдущая работа с базой была прервана: прерванные изменения не удалось отменить, они "
                   "оставлены как есть."_w);
    else
      sentence = saving ? S("Предыдущее сохранение было прервано: несохранённые изменения отменены."_w)
                        : S("Предыдущая работа с базой была прервана: несохранённые изменения отменены."_w);
  } else {
    // The catalogue file that stands is neither the one the journal was begun for nor the one its save
    // wrote (a stale or damaged journal, another file in its place): nothing is deleted or renamed.
    const fs::path kept = SetAside(journal);
    sentence = S("Найден журнал незавершённых изменений, который не относится к этой базе: файлы оставлены "
                 "как есть."_w);
    sentence += kept.empty() ? "\r\n" + S("Не удалось переименовать файл "_w) + PathText(journal)
                             : "\r\n" + S("Журнал сохранён в файле "_w) + PathText(kept);
    return sentence;
  }
  // The journal stays for a run that can finish it.
  if (!names.left.empty()) Keep(failure, LeftRecordsText(names.left));
  if (!failure.empty()) {
    if (names.refused > 0) failure += "\r\n" + S("Записи журнала, не относящиеся к файлам базы, пропущены."_w);
    return sentence + "\r\n" + failure;
  }
  if (names.refused > 0) {
    const fs::path kept = SetAside(journal);
    sentence += "\r\n" + S("Записи журнала, не относящиеся к файлам базы, пропущены"_w);
    if (!kept.empty()) sentence += S("; журнал сохранён в файле "_w) + PathText(kept);
    return sentence;
  }
  return sentence + remove();
}

}  // namespace

// ---- The journal of a run ----------------------------------------------------------------------------

// The identity of the catalogue file as the run opened it, hashed on a thread of its own through a
// descriptor taken at the opening: a file the run's save later puts in its place is not what is hashed.
class TPendingJournal::TIdentityAhead {
 public:
  explicit TIdentityAhead(const fs::path& file) : fd_(open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
  void Start() {
    if (started_) return;
    started_ = true;
    try {
      // At the thread's own priority: a lowered one would leave it starved on a busy machine until the
      // first change waits for it.
      thread_ = std::thread([this] { identity_ = IdentityOfFd(fd_, &stop_); });
    } catch (const std::system_error&) {
      // No thread to be had: Get hashes.
    }
  }
  ~TIdentityAhead() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  TIdentityAhead(const TIdentityAhead&) = delete;
  TIdentityAhead& operator=(const TIdentityAhead&) = delete;

  std::string Get() {
    if (thread_.joinable())
      thread_.join();
    else if (identity_.empty())
      identity_ = IdentityOfFd(fd_);
    return identity_;
  }

 private:
  const int fd_;
  bool started_ = false;
  std::atomic<bool> stop_{false};
  std::string identity_;
  std::thread thread_;
};

TPendingJournal::TPendingJournal(fs::path dir, fs::path data, std::string key)
    : dir_(std::move(dir)), data_(std::move(data)), file_(data_ / kJournalFileName), key_(std::move(key)) {}

TPendingJournal::~TPendingJournal() {
  CloseFd();
  std::lock_guard guard(RegistryMutex());
  const auto it = Registry().find(key_);
  if (it != Registry().end() && it->second.expired()) Registry().erase(it);
}

std::shared_ptr<TPendingJournal> TPendingJournal::Open(const fs::path& CatalogueDir, const fs::path& CatalogueFile,
                                                       std::string& Report, THashAhead HashAhead) {
  Report.clear();
  const std::string key = NormalText(CatalogueDir);
  std::lock_guard guard(RegistryMutex());
  if (auto live = Registry()[key].lock()) return live;
  const fs::path dir(key);
  // Where the catalogue's "Data" is, decided once for the run's journal and its recovery.
  const fs::path data = PlaceOf(CatalogueFile).Data;
  const fs::path left = data / kJournalFileName;
  struct stat st {};
  if (lstat(left.c_str(), &st) == 0 || errno != ENOENT) {
    // Recovery compares what was left with the file that stands, and changes no catalogue file: that file
    // is the one this run's journal is begun for.
    TStanding standing(CatalogueFile);
    Report = Recover(data, left, standing);
    // A journal that still stands could not be finished or set aside: it is kept for a later run, and this
    // one keeps none, so that nothing of it is written over.
    if (Present(left)) {
      if (Report.empty())
        Report = S("Найден журнал незавершённых изменений, который не удалось обработать: файлы оставлены как есть."_w);
      return nullptr;
    }
    std::shared_ptr<TPendingJournal> journal(new TPendingJournal(dir, data, key));
    // This run's lines name the file by the hash it makes; one already made for the recovery is taken.
    if (standing.Knows(THashKind::kXxh128))
      journal->base_ = standing.Of(THashKind::kXxh128);
    else
      journal->ahead_ = std::make_unique<TIdentityAhead>(CatalogueFile);
    if (journal->ahead_ && HashAhead == THashAhead::Now) journal->ahead_->Start();
    Registry()[key] = journal;
    return journal;
  }
  std::shared_ptr<TPendingJournal> journal(new TPendingJournal(dir, data, key));
  // Nothing was left: the identity is wanted at this run's first line, and is hashed meanwhile.
  journal->ahead_ = std::make_unique<TIdentityAhead>(CatalogueFile);
  if (HashAhead == THashAhead::Now) journal->ahead_->Start();
  Registry()[key] = journal;
  return journal;
}

void TPendingJournal::HashAhead() {
  std::lock_guard guard(mutex_);
  if (ahead_) ahead_->Start();
}

const std::string& TPendingJournal::Base() {
  if (ahead_) {
    base_ = ahead_->Get();
    ahead_.reset();
  }
  return base_;
}

std::shared_ptr<TPendingJournal> TPendingJournal::Of(const fs::path& CatalogueDir) {
  if (CatalogueDir.empty()) return nullptr;
  std::lock_guard guard(RegistryMutex());
  const auto it = Registry().find(NormalText(CatalogueDir));
  return it == Registry().end() ? nullptr : it->second.lock();
}

std::string TPendingJournal::Relative(const fs::path& file) const {
  const std::string text = fs::path(NormalText(file)).lexically_relative(dir_).generic_string();
  return SafeRelative(text) ? text : std::string();
}

void TPendingJournal::CloseFd() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void TPendingJournal::Append(const std::string& text) {
  // The first line a run writes names the catalogue file that its lines belong to.
  const std::string lines = begun_ ? text : "B\t" + Base() + "\n" + text;
  const auto fail = [this] { return EInOutError(S("Не удалось записать файл "_w) + PathText(file_)); };
  if (fd_ < 0) {
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    const bool existed = Present(file_);
    fd_ = open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) throw fail();
    if (!existed) SyncFolder(file_.parent_path());
  }
  for (std::size_t done = 0; done < lines.size();) {
    const ssize_t n = write(fd_, lines.data() + done, lines.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw fail();
    done += std::size_t(n);
  }
  if (fdatasync(fd_) != 0) throw fail();
  begun_ = true;
}

std::string TPendingJournal::EntryLines() const {
  std::string text;
  for (const TEntry& entry : entries_) {
    if (entry.Kind == 'R')
      text += "R\t" + entry.From + "\t" + entry.To + "\n";
    else
      text += std::string(1, entry.Kind) + "\t" + entry.From + "\n";
  }
  return text;
}

void TPendingJournal::Rewrite() {
  CloseFd();
  std::error_code ec;
  if (entries_.empty()) {
    if (fs::remove(file_, ec)) {
      SyncFolder(file_.parent_path());
      begun_ = false;
    } else if (ec) {
      throw EInOutError(S("Не удалось удалить файл "_w) + PathText(file_));
    }
    return;
  }
  WriteFileAtomically(file_, "B\t" + Base() + "\n" + EntryLines(), false, TAtomicFile::kReplaceLink);
  begun_ = true;
}

std::string TPendingJournal::Settle() {
  try {
    Rewrite();
    return {};
  } catch (const Exception& e) {
    // The journal stands as it was: a done line settles everything above it, and what is pending follows.
    std::string failure = e.Message();
    try {
      Append("D\t" + Base() + "\n" + EntryLines());
    } catch (const Exception& again) {
      failure += "\r\n" + again.Message();
    }
    return failure;
  }
}

void TPendingJournal::MissingFolderLine(const std::string& folder, std::string& text,
                                        std::vector<std::string>& added) const {
  if (folders_.contains(folder) || Present(At(data_, folder))) return;
  text += "P\t" + folder + "\n";
  added.push_back(folder);
}

void TPendingJournal::NoteNew(const fs::path& File) {
  std::lock_guard guard(mutex_);
  const std::string name = Relative(File);
  if (name.empty()) return;
  if (noted_.contains(name)) return;
  // The file's folders, when they are still to be made, go in the same flush as the file's line: the
  // callers note a file before they make its folder.
  std::string text;
  std::vector<std::string> folders;
  const unsigned kind = KindOf(name);
  if (kind & (kImage | kStaged)) {
    const std::string folder = RecordFolderOfName(name);
    MissingFolderLine(folder, text, folders);
    if (kind == kImage) MissingFolderLine(folder + "/" + kThumbnailFolderName, text, folders);
  }
  Append(text + "N\t" + name + "\n");
  for (std::string& folder : folders) {
    entries_.push_back({'P', folder, {}, {}});
    folders_.insert(std::move(folder));
  }
  entries_.push_back({'N', name, {}, name});
  noted_.insert(name);
}

void TPendingJournal::NoteFolder(const fs::path& Folder) {
  std::lock_guard guard(mutex_);
  const std::string name = Relative(Folder);
  if (name.empty() || !(KindOf(name) & (kRecordFolder | kThumbnailFolder)) || folders_.contains(name)) return;
  Append("P\t" + name + "\n");
  entries_.push_back({'P', name, {}, {}});
  folders_.insert(name);
}

void TPendingJournal::Reindex() {
  noted_.clear();
  folders_.clear();
  for (const TEntry& entry : entries_) {
    if (entry.Kind == 'N') noted_.insert(entry.Now);
    if (entry.Kind == 'P') folders_.insert(entry.From);
  }
}

void TPendingJournal::NoteRename(const fs::path& From, const fs::path& To) {
  std::lock_guard guard(mutex_);
  const std::string from = Relative(From), to = Relative(To);
  if (from.empty() || to.empty()) return;
  Append("R\t" + from + "\t" + to + "\n");
  entries_.push_back({'R', from, to, {}});
}

void TPendingJournal::RenameMade(const fs::path& From, const fs::path& To) {
  std::lock_guard guard(mutex_);
  const std::string from = Relative(From), to = Relative(To);
  if (from.empty() || to.empty()) return;
  if (noted_.erase(to) > 0)
    std::erase_if(entries_, [&to](const TEntry& entry) { return entry.Kind == 'N' && entry.Now == to; });
  if (noted_.erase(from) == 0) return;
  for (TEntry& entry : entries_)
    if (entry.Kind == 'N' && entry.Now == from) entry.Now = to;
  noted_.insert(to);
}

void TPendingJournal::RenameNotMade(const fs::path& From, const fs::path& To) {
  std::lock_guard guard(mutex_);
  const std::string from = Relative(From), to = Relative(To);
  if (from.empty() || to.empty()) return;
  const auto line = std::find_if(entries_.rbegin(), entries_.rend(), [&](const TEntry& entry) {
    return entry.Kind == 'R' && entry.From == from && entry.To == to;
  });
  if (line == entries_.rend()) return;
  entries_.erase(std::next(line).base());
  const std::string failure = Settle();
  if (!failure.empty()) throw EInOutError(failure);
}

void TPendingJournal::MarkCommitted(const TPendingFileChanges& Changes, const std::vector<TAsideFile>& Aside,
                                    int CatalogueFd) {
  std::lock_guard guard(mutex_);
  marked_ = IdentityOfFd(CatalogueFd);
  if (marked_.starts_with("-")) throw EInOutError(S("Не удалось записать файл "_w) + PathText(file_));
  std::string text;
  const auto list = [&](const char* kind, const TPathList& files) {
    for (const fs::path& file : files) {
      const std::string name = Relative(file);
      if (!name.empty()) text.append(kind).append("\t").append(name).append("\n");
    }
  };
  list("KN", Changes.NewImages);
  list("KS", Changes.Descriptions);
  list("KD", Changes.ImageDeletions);
  list("KX", Changes.DescriptionDeletions);
  for (const TAsideFile& file : Aside) {
    const std::string aside = Relative(file.Aside), target = Relative(file.Target);
    if (!aside.empty() && !target.empty()) text += "F\t" + aside + "\t" + target + "\n";
  }
  text += "M\t" + marked_ + "\n";
  Append(text);
}

namespace {

void RemoveAsideFiles(const std::vector<TAsideFile>& Aside, std::string& failure) {
  std::error_code ec;
  for (const TAsideFile& file : Aside)
    if (!fs::remove(file.Aside, ec) && ec) Keep(failure, S("Не удалось удалить файл "_w) + PathText(file.Aside));
}

}  // namespace

std::set<std::string> TPendingJournal::SavedNames(const TPendingFileChanges& Changes,
                                                  const std::vector<TAsideFile>& Aside) const {
  std::set<std::string> names;
  for (const TPathList* list : {&Changes.NewImages, &Changes.Descriptions})
    for (const fs::path& file : *list) names.insert(Relative(file));
  for (const TAsideFile& file : Aside) names.insert(Relative(file.Aside));
  return names;
}

std::string TPendingJournal::AfterSave(const TPendingFileChanges& Changes, const std::vector<TAsideFile>& Aside,
                                       bool Saved) {
  if (Saved) return AfterSave(SavedNames(Changes, Aside), Aside);
  std::lock_guard guard(mutex_);
  std::string failure;
  for (const TAsideFile& file : Aside) std::erase_if(entries_, [&](const TEntry& entry) {
    return entry.Kind == 'N' && entry.Now == Relative(file.Aside);
  });
  RemoveAsideFiles(Aside, failure);
  marked_.clear();
  Reindex();
  Keep(failure, Settle());
  return failure;
}

std::string TPendingJournal::AfterSave(const std::set<std::string>& Names, const std::vector<TAsideFile>& Aside) {
  std::lock_guard guard(mutex_);
  std::string failure;
  RemoveAsideFiles(Aside, failure);
  // The renames are saved now; the files created since keep their present names. A folder the run made
  // holds saved files now, and its line goes, unless files still pending lie in it.
  std::vector<TEntry> left;
  std::unordered_set<std::string> pending;
  for (TEntry& entry : entries_)
    if (entry.Kind == 'N' && !Names.contains(entry.Now)) pending.insert(RecordFolderOfName(entry.Now));
  for (TEntry& entry : entries_) {
    if (entry.Kind == 'N' && !Names.contains(entry.Now)) left.push_back({'N', entry.Now, {}, entry.Now});
    if (entry.Kind == 'P' && pending.contains(RecordFolderOfName(entry.From))) left.push_back(entry);
  }
  entries_ = std::move(left);
  // The catalogue file is the one the save wrote: what is noted from now on belongs to it.
  if (!marked_.empty()) {
    base_ = marked_;
    ahead_.reset();
  }
  marked_.clear();
  Reindex();
  Keep(failure, Settle());
  return failure;
}

std::string TPendingJournal::RollBack() {
  std::lock_guard guard(mutex_);
  std::vector<TLine> lines;
  for (const TEntry& entry : entries_)
    lines.push_back(entry.Kind == 'R' ? TLine{"R", {entry.From, entry.To}}
                                      : TLine{std::string(1, entry.Kind), {entry.From}});
  TNames names{data_};
  std::string failure = UndoLines(data_, lines, names);
  // The files behind a link stay as they are, and the user is told which records they belong to. Their
  // lines go with the rest: a journal kept for them would hold the catalogue read-only at every later opening.
  if (!names.left.empty()) Keep(failure, LeftRecordsText(names.left));
  entries_.clear();
  noted_.clear();
  folders_.clear();
  Keep(failure, Settle());
  return failure;
}

std::string TPendingJournal::Drop() {
  std::lock_guard guard(mutex_);
  entries_.clear();
  noted_.clear();
  folders_.clear();
  return Settle();
}

void TPendingJournal::Forget(const std::vector<fs::path>& Files) {
  std::lock_guard guard(mutex_);
  std::unordered_set<std::string> names;
  for (const fs::path& file : Files) {
    const std::string name = Relative(file);
    if (!name.empty() && noted_.contains(name)) names.insert(name);
  }
  if (names.empty()) return;
  std::unordered_set<std::string> records;
  for (const std::string& name : names) records.insert(RecordFolderOfName(name));
  std::erase_if(entries_, [&](const TEntry& entry) {
    if (entry.Kind == 'N') return names.contains(entry.Now);
    // The step removed the folders it made: their lines would name what a later run may make.
    return entry.Kind == 'P' && records.contains(RecordFolderOfName(entry.From)) && !Present(At(data_, entry.From));
  });
  Reindex();
  const std::string failure = Settle();
  if (!failure.empty()) throw EInOutError(failure);
}

// ---- Routines of the record folders -------------------------------------------------------------------

void NoteNewPendingFile(const fs::path& CatalogueDir, const fs::path& File) {
  if (auto journal = TPendingJournal::Of(CatalogueDir)) journal->NoteNew(File);
  if (IsStagedName(File)) RememberStaged(File);
}

void NoteNewPendingFolder(const fs::path& CatalogueDir, const fs::path& Folder) {
  if (auto journal = TPendingJournal::Of(CatalogueDir)) journal->NoteFolder(Folder);
}

void NotePendingRename(const fs::path& CatalogueDir, const fs::path& From, const fs::path& To) {
  if (auto journal = TPendingJournal::Of(CatalogueDir)) journal->NoteRename(From, To);
}

void PendingRenameMade(const fs::path& CatalogueDir, const fs::path& From, const fs::path& To) {
  if (auto journal = TPendingJournal::Of(CatalogueDir)) journal->RenameMade(From, To);
}

void PendingRenameNotMade(const fs::path& CatalogueDir, const fs::path& From, const fs::path& To) {
  if (auto journal = TPendingJournal::Of(CatalogueDir)) journal->RenameNotMade(From, To);
}

std::string ForgetDeletedFiles(const std::vector<fs::path>& Files) {
  if (Files.empty()) return {};
  // The journals whose catalogue folders hold the files; few are open at a time.
  std::vector<std::pair<std::string, std::shared_ptr<TPendingJournal>>> journals;
  {
    std::lock_guard guard(RegistryMutex());
    for (const auto& [dir, weak] : Registry())
      if (auto journal = weak.lock()) journals.emplace_back(dir + "/", std::move(journal));
  }
  std::string failure;
  for (const auto& [prefix, journal] : journals) {
    std::vector<fs::path> inside;
    for (const fs::path& file : Files)
      if (NormalText(file).starts_with(prefix)) inside.push_back(file);
    if (inside.empty()) continue;
    try {
      journal->Forget(inside);
    } catch (const Exception& e) {
      Keep(failure, e.Message());
    }
  }
  return failure;
}

std::string ForgetPendingFiles(const fs::path& CatalogueDir, const std::vector<fs::path>& Files) {
  try {
    if (auto journal = TPendingJournal::Of(CatalogueDir)) journal->Forget(Files);
  } catch (const Exception& e) {
    return e.Message();
  }
  return {};
}

bool StagedThisRun(const fs::path& File) {
  std::lock_guard guard(StagedMutex());
  return StagedSet().contains(NormalText(File));
}

void RememberStaged(const fs::path& File) {
  std::lock_guard guard(StagedMutex());
  StagedSet().insert(NormalText(File));
}

void ForgetStaged(const fs::path& File) {
  std::lock_guard guard(StagedMutex());
  StagedSet().erase(NormalText(File));
}

void WriteAsideFiles(const std::vector<TAsideFile>& Aside, TPendingJournal* Journal) {
  for (const TAsideFile& file : Aside) {
    if (Journal) Journal->NoteNew(file.Aside);
    WriteFileAtomically(file.Aside, file.Bytes, false, TAtomicFile::kReplaceLink);
  }
}

std::string CarryOutSave(const TPendingFileChanges& Changes, const std::vector<TAsideFile>& Aside,
                         TPendingFileChanges* NotDone) {
  TPendingFileChanges handled = Changes;
  std::string failure = FinishFileChanges(handled, true, NotDone);
  for (const TAsideFile& file : Aside) {
    if (!Present(file.Aside)) continue;
    std::error_code ec;
    fs::rename(file.Aside, file.Target, ec);
    if (ec) Keep(failure, S("Не удалось переименовать файл "_w) + PathText(file.Aside));
  }
  return failure;
}

// "Файлы записей 5, 7 оставлены как есть: их папки в Data — символические ссылки."
std::string LeftRecordsText(const std::set<std::string>& Records) {
  if (Records.size() == 1)
    return S("Файлы записи "_w) + *Records.begin() +
           S(" оставлены как есть: её папка в Data — символическая ссылка."_w);
  std::vector<std::string> keys(Records.begin(), Records.end());
  std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  std::string list;
  for (const std::string& key : keys) list += (list.empty() ? "" : ", ") + key;
  return S("Файлы записей "_w) + list + S(" оставлены как есть: их папки в Data — символические ссылки."_w);
}

std::string CatalogueFileIdentity(const fs::path& File) { return IdentityOfFile(File); }

void SetIdentityHashObserver(std::function<void()> Observer) {
  std::lock_guard guard(ObserverMutex());
  ::Observer() = std::move(Observer);
}

fs::path AsideFileOf(const fs::path& Target) {
  fs::path aside = Target;
  aside += ".saving";
  return aside;
}
