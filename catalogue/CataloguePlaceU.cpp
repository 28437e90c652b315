#include "CataloguePlaceU.h"

#include <QString>
#include <dirent.h>
#include <unistd.h>

#include <mutex>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::mutex& LookupMutex() {
  static std::mutex mutex;
  return mutex;
}
TEntryLookup& Lookup() {
  static TEntryLookup lookup;
  return lookup;
}

bool Look(const fs::path& entry, struct stat& st) {
  TEntryLookup lookup;
  {
    std::lock_guard guard(LookupMutex());
    lookup = Lookup();
  }
  return lookup ? lookup(entry, st) : ::lstat(entry.c_str(), &st) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

fs::path Absolute(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return (ec ? path : absolute).lexically_normal();
}

// Links followed; the path as it is where one cannot be resolved.
fs::path Resolved(const fs::path& path) {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? path : resolved;
}

}  // namespace

TEntryLookup SetEntryLookup(TEntryLookup lookup) {
  std::lock_guard guard(LookupMutex());
  return std::exchange(Lookup(), std::move(lookup));
}

std::string StoredName(const fs::path& folder, const std::string& name) {
  struct stat wanted {};
  if (name.empty() || name == "." || name == ".." || !Look(folder / name, wanted)) return name;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return name;
  std::string stored;
  bool exact = false;
  std::vector<std::string> others;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view entryName = entry->d_name;
    if (entryName == name) {
      exact = true;
      break;
    }
    if (entryName != "." && entryName != "..") others.emplace_back(entryName);
  }
  ::closedir(dir);
  if (exact) return name;
  // A drive that ignores letter case may answer another spelling with another inode number (a user-space
  // driver numbers what it is asked by): the one entry that differs only in case is the file.
  const QString wantedName = QString::fromUtf8(name.data(), qsizetype(name.size()));
  const std::string* sameBut = nullptr;
  int alike = 0;
  for (const std::string& other : others)
    if (wantedName.compare(QString::fromUtf8(other.data(), qsizetype(other.size())), Qt::CaseInsensitive) == 0) {
      sameBut = &other;
      ++alike;
    }
  if (alike == 1) return *sameBut;
  for (const std::string& other : others) {
    struct stat st {};
    if (::lstat((folder / other).c_str(), &st) == 0 && SameFile(st, wanted)) return other;
  }
  return name;
}

fs::path StoredPath(const fs::path& path) {
  const fs::path absolute = Absolute(path);
  fs::path at = absolute.root_path();
  for (const fs::path& part : absolute.relative_path()) at /= StoredName(at, part.string());
  return at;
}

TCataloguePlace PlaceOf(const fs::path& catalogue) {
  const fs::path file = Absolute(catalogue);
  TCataloguePlace place;
  // Names as stored first, so that the links on the way are found whatever the spelling; then once more
  // for the names the links led to.
  place.Folder = StoredPath(Resolved(StoredPath(file.parent_path())));
  place.File = place.Folder / StoredName(place.Folder, file.filename().string());
  place.Data = place.Folder / StoredName(place.Folder, "Data");
  struct stat st {};
  std::error_code ec;
  if (::lstat(place.Data.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && fs::is_directory(place.Data, ec))
    place.Data = StoredPath(Resolved(place.Data));
  return place;
}
