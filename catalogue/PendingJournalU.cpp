#include "PendingJournalU.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <unordered_set>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "RecordFolderU.h"
#include "SafeFileU.h"

namespace fs = std::filesystem;
using codepage::PathText;

namespace {

std::string S(std::string_view text) { return std::string(text); }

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

// A path of the journal: inside the catalogue's "Data" folder, never leading out of it.
bool SafeRelative(const std::string& text) {
  const fs::path p(text);
  if (text.empty() || p.is_absolute()) return false;
  auto it = p.begin();
  if (it == p.end() || *it != "Data") return false;
  for (const fs::path& part : p)
    if (part == ".." || part == ".") return false;
  return true;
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

// Takes a rename back: the file goes back to its old name when that is free (its thumbnail with it).
void UndoRename(const fs::path& from, const fs::path& to) {
  if (Present(from) || !Present(to)) return;
  std::error_code ec;
  fs::rename(to, from, ec);
  if (ec) return;
  const fs::path thumb = GetThumbnailFileName(to);
  if (Present(thumb)) fs::rename(thumb, GetThumbnailFileName(from), ec);
}

// Deletes the files a run created: images with their thumbnails, staged descriptions.
std::string DeleteCreated(const std::vector<fs::path>& files) {
  TPendingFileChanges created;
  for (const fs::path& file : files) (IsStagedName(file) ? created.Descriptions : created.NewImages).push_back(file);
  return FinishFileChanges(created, false);
}

void Keep(std::string& failure, const std::string& next) {
  if (failure.empty()) failure = next;
}

// Rolls back or carries out a journal left by a run that ended without finishing; the sentence for the user.
std::string Recover(const fs::path& dir, const fs::path& journal, const fs::path& catalogueFile) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(journal, ec))) return {};
  std::string text;
  try {
    text = ReadWholeFile(journal);
  } catch (...) {
    return S("Не удалось прочитать файл "_w) + PathText(journal);
  }
  const std::vector<TLine> lines = ParseJournal(text);
  const auto path = [&dir](const std::string& relative) { return dir / relative; };
  const auto field = [](const TLine& line, std::size_t i) -> const std::string& {
    static const std::string none;
    return i < line.Fields.size() ? line.Fields[i] : none;
  };
  bool marked = false, saving = false;
  struct stat now {};
  const bool catalogueThere = stat(catalogueFile.c_str(), &now) == 0;
  for (const TLine& line : lines) {
    if (line.Kind.starts_with("K") || line.Kind == "F") saving = true;
    if (line.Kind == "M" && catalogueThere && field(line, 0) == std::to_string(std::uint64_t(now.st_dev)) &&
        field(line, 1) == std::to_string(std::uint64_t(now.st_ino)))
      marked = true;
  }
  std::string failure, sentence;
  if (marked) {
    // The catalogue file holds what that save wrote: its file changes are carried out.
    TPendingFileChanges changes;
    std::set<std::string> kept;
    std::vector<std::pair<std::string, std::string>> noted;  // noted name, present name
    for (const TLine& line : lines) {
      const std::string& first = field(line, 0);
      if (line.Kind == "R") {
        // A rename replaces nothing: a file noted under its new name was gone before it (deleted by the run).
        std::erase_if(noted, [&](const auto& entry) { return entry.second == field(line, 1); });
        for (auto& [name, present] : noted)
          if (present == first) present = field(line, 1);
        continue;
      }
      if (!SafeRelative(first)) continue;
      if (line.Kind == "N") noted.emplace_back(first, first);
      if (line.Kind == "KN" || line.Kind == "KS") kept.insert(first);
      if (line.Kind == "KS") changes.Descriptions.push_back(path(first));
      if (line.Kind == "KD") changes.ImageDeletions.push_back(path(first));
      if (line.Kind == "KX") changes.DescriptionDeletions.push_back(path(first));
    }
    std::vector<TAsideFile> aside;
    for (const TLine& line : lines)
      if (line.Kind == "F" && SafeRelative(field(line, 0)) && SafeRelative(field(line, 1)))
        aside.push_back({path(field(line, 0)), path(field(line, 1)), {}});
    Keep(failure, CarryOutSave(changes, aside));
    // What was created after the save began belongs to no save.
    std::vector<fs::path> created;
    for (const auto& [name, present] : noted)
      if (!kept.contains(present) && SafeRelative(present)) created.push_back(path(present));
    Keep(failure, DeleteCreated(created));
    sentence = S("Предыдущее сохранение было прервано: оно доведено до конца, изменения сохранены."_w);
  } else {
    // The catalogue file is the one saved before: what that run changed beside it is taken back.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      const TLine& line = *it;
      if (line.Kind == "R" && SafeRelative(field(line, 0)) && SafeRelative(field(line, 1)))
        UndoRename(path(field(line, 0)), path(field(line, 1)));
      else if (line.Kind == "N" && SafeRelative(field(line, 0)))
        Keep(failure, DeleteCreated({path(field(line, 0))}));
      else if (line.Kind == "F" && SafeRelative(field(line, 0)))
        fs::remove(path(field(line, 0)), ec);
    }
    sentence = saving ? S("Предыдущее сохранение было прервано: несохранённые изменения отменены."_w)
                      : S("Предыдущая работа с базой была прервана: несохранённые изменения отменены."_w);
  }
  if (!fs::remove(journal, ec) && ec) Keep(failure, S("Не удалось удалить файл "_w) + PathText(journal));
  SyncFolder(journal.parent_path());
  if (!failure.empty()) sentence += "\r\n" + failure;
  return sentence;
}

}  // namespace

// ---- The journal of a run ----------------------------------------------------------------------------

TPendingJournal::TPendingJournal(fs::path dir, std::string key)
    : dir_(std::move(dir)), file_(dir_ / "Data" / kJournalFileName), key_(std::move(key)) {}

TPendingJournal::~TPendingJournal() {
  CloseFd();
  std::lock_guard guard(RegistryMutex());
  const auto it = Registry().find(key_);
  if (it != Registry().end() && it->second.expired()) Registry().erase(it);
}

std::shared_ptr<TPendingJournal> TPendingJournal::Open(const fs::path& CatalogueDir, const fs::path& CatalogueFile,
                                                       std::string& Report) {
  Report.clear();
  const std::string key = NormalText(CatalogueDir);
  std::lock_guard guard(RegistryMutex());
  if (auto live = Registry()[key].lock()) return live;
  const fs::path dir(key);
  Report = Recover(dir, dir / "Data" / kJournalFileName, CatalogueFile);
  std::shared_ptr<TPendingJournal> journal(new TPendingJournal(dir, key));
  Registry()[key] = journal;
  return journal;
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

void TPendingJournal::Append(const std::string& lines) {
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
}

void TPendingJournal::Rewrite() {
  CloseFd();
  std::error_code ec;
  if (entries_.empty()) {
    if (fs::remove(file_, ec)) SyncFolder(file_.parent_path());
    return;
  }
  std::string text;
  for (const TEntry& entry : entries_)
    text += entry.Kind == 'N' ? "N\t" + entry.From + "\n" : "R\t" + entry.From + "\t" + entry.To + "\n";
  WriteFileAtomically(file_, text, false, TAtomicFile::kReplaceLink);
}

void TPendingJournal::NoteNew(const fs::path& File) {
  std::lock_guard guard(mutex_);
  const std::string name = Relative(File);
  if (name.empty()) return;
  if (noted_.contains(name)) return;
  Append("N\t" + name + "\n");
  entries_.push_back({'N', name, {}, name});
  noted_.insert(name);
}

void TPendingJournal::Reindex() {
  noted_.clear();
  for (const TEntry& entry : entries_)
    if (entry.Kind == 'N') noted_.insert(entry.Now);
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

void TPendingJournal::MarkCommitted(const TPendingFileChanges& Changes, const std::vector<TAsideFile>& Aside,
                                    int CatalogueFd) {
  std::lock_guard guard(mutex_);
  struct stat st {};
  if (fstat(CatalogueFd, &st) != 0) throw EInOutError(S("Не удалось записать файл "_w) + PathText(file_));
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
  text += "M\t" + std::to_string(std::uint64_t(st.st_dev)) + "\t" + std::to_string(std::uint64_t(st.st_ino)) + "\n";
  Append(text);
}

std::string TPendingJournal::AfterSave(const TPendingFileChanges& Changes, const std::vector<TAsideFile>& Aside,
                                       bool Saved) {
  std::lock_guard guard(mutex_);
  std::string failure;
  std::error_code ec;
  if (!Saved)
    for (const TAsideFile& file : Aside) std::erase_if(entries_, [&](const TEntry& entry) {
      return entry.Kind == 'N' && entry.Now == Relative(file.Aside);
    });
  for (const TAsideFile& file : Aside)
    if (!fs::remove(file.Aside, ec) && ec) Keep(failure, S("Не удалось удалить файл "_w) + PathText(file.Aside));
  if (Saved) {
    std::set<std::string> kept;
    for (const TPathList* list : {&Changes.NewImages, &Changes.Descriptions})
      for (const fs::path& file : *list) kept.insert(Relative(file));
    for (const TAsideFile& file : Aside) kept.insert(Relative(file.Aside));
    // The renames are saved now; the files created since keep their present names.
    std::vector<TEntry> left;
    for (TEntry& entry : entries_)
      if (entry.Kind == 'N' && !kept.contains(entry.Now)) left.push_back({'N', entry.Now, {}, entry.Now});
    entries_ = std::move(left);
  }
  Reindex();
  try {
    Rewrite();
  } catch (const Exception& e) {
    Keep(failure, e.Message());
  }
  return failure;
}

std::string TPendingJournal::RollBack() {
  std::lock_guard guard(mutex_);
  std::string failure;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->Kind == 'R')
      UndoRename(dir_ / it->From, dir_ / it->To);
    else
      Keep(failure, DeleteCreated({dir_ / it->From}));
  }
  entries_.clear();
  noted_.clear();
  try {
    Rewrite();
  } catch (const Exception& e) {
    Keep(failure, e.Message());
  }
  return failure;
}

std::string TPendingJournal::Drop() {
  std::lock_guard guard(mutex_);
  entries_.clear();
  noted_.clear();
  try {
    Rewrite();
  } catch (const Exception& e) {
    return e.Message();
  }
  return {};
}

void TPendingJournal::Forget(const std::vector<fs::path>& Files) {
  std::lock_guard guard(mutex_);
  std::unordered_set<std::string> names;
  for (const fs::path& file : Files) {
    const std::string name = Relative(file);
    if (!name.empty() && noted_.contains(name)) names.insert(name);
  }
  if (names.empty()) return;
  std::erase_if(entries_, [&](const TEntry& entry) { return entry.Kind == 'N' && names.contains(entry.Now); });
  Reindex();
  Rewrite();
}

// ---- Routines of the record folders -------------------------------------------------------------------

void NoteNewPendingFile(const fs::path& CatalogueDir, const fs::path& File) {
  if (auto journal = TPendingJournal::Of(CatalogueDir)) journal->NoteNew(File);
  if (IsStagedName(File)) RememberStaged(File);
}

void NotePendingRename(const fs::path& CatalogueDir, const fs::path& From, const fs::path& To) {
  if (auto journal = TPendingJournal::Of(CatalogueDir)) journal->NoteRename(From, To);
}

void PendingRenameMade(const fs::path& CatalogueDir, const fs::path& From, const fs::path& To) {
  if (auto journal = TPendingJournal::Of(CatalogueDir)) journal->RenameMade(From, To);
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

std::string CarryOutSave(const TPendingFileChanges& Changes, const std::vector<TAsideFile>& Aside) {
  TPendingFileChanges handled = Changes;
  std::string failure = FinishFileChanges(handled, true);
  for (const TAsideFile& file : Aside) {
    if (!Present(file.Aside)) continue;
    std::error_code ec;
    fs::rename(file.Aside, file.Target, ec);
    if (ec) Keep(failure, S("Не удалось переименовать файл "_w) + PathText(file.Aside));
  }
  return failure;
}

fs::path AsideFileOf(const fs::path& Target) {
  fs::path aside = Target;
  aside += ".saving";
  return aside;
}
