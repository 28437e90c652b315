#pragma once
// The property the journal recovery fuzz target checks and the corpus test replays: whatever a journal left
// in a catalogue folder says, the next run's recovery changes nothing outside the folder's "Data" (a link
// in "Data" leads to a folder outside), never the catalogue file nor a file of a kind the journal never
// names, and, when no line names the catalogue file that stands, nothing at all but the journal's own name.
// Each "%" of the input stands for the identity of the catalogue file, so that inputs reach both the
// roll-back and the carrying out of a save.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include "PendingJournalU.h"
#include "SafeFileU.h"

namespace journal_check {

namespace detail {

namespace fs = std::filesystem;

// Written plainly: the folder is made anew for every input, and a flush each time would slow the target.
inline void Put(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Every entry below Folder: a file's bytes, a link's target, "folder"; links are not followed.
inline std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = fs::relative(it->path(), folder).generic_string();
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status))
      entries[name] = "link " + fs::read_symlink(it->path()).string();
    else if (fs::is_directory(status))
      entries[name] = "folder";
    else
      entries[name] = ReadWholeFile(it->path());
  }
  return entries;
}

// The files of the catalogue that no journal line may name: the catalogue file and what is not an image,
// a description, or the category file.
inline bool NeverNamed(const std::string& name) {
  return name == "Films.kxb" || name.ends_with(".ini.bak") || name.ends_with("notes.txt") ||
         name == "Data/Filters.ini";
}

inline std::string Changes(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after, bool (*watched)(const std::string&)) {
  for (const auto& [name, bytes] : before) {
    if (!watched(name)) continue;
    const auto it = after.find(name);
    if (it == after.end()) return "gone: " + name;
    if (it->second != bytes) return "changed: " + name;
  }
  for (const auto& [name, bytes] : after)
    if (watched(name) && !before.contains(name)) return "new: " + name;
  return {};
}

}  // namespace detail

inline std::string CheckRecovery(std::string_view input, const std::filesystem::path& scratch) {
  namespace fs = std::filesystem;
  using detail::Put;
  std::error_code ec;
  fs::remove_all(scratch / "journal", ec);
  const fs::path outside = scratch / "journal" / "outside", dir = scratch / "journal" / "catalogue";
  for (const char* name : {"holiday.jpg", "000.jpg", "001.jpg", "Description.txt", "Description.tmp",
                           "Thumbnails/000.jpg", "Categories.ini", "Categories.ini.saving", "tax-2024.pdf"})
    Put(outside / name, std::string("outside ") + name);
  Put(dir / "Films.kxb", "the catalogue");
  Put(dir / "Data/Categories.ini", "categories");
  Put(dir / "Data/Categories.ini.saving", "new categories");
  Put(dir / "Data/Filters.ini", "filters");
  Put(dir / "Data/1/000.jpg", "cover 1");
  Put(dir / "Data/1/001.jpg", "image 1");
  Put(dir / "Data/1/Thumbnails/000.jpg", "thumbnail 1");
  Put(dir / "Data/1/Description.txt", "Saved\r\n");
  Put(dir / "Data/1/Description.tmp", "Staged\r\n");
  Put(dir / "Data/1/notes.txt", "not the program's");
  Put(dir / "Data/6/000.jpg", "cover 6");
  fs::create_directory_symlink(outside, dir / "Data/Old");
  fs::create_directory_symlink("../../outside", dir / "Data/5");
  fs::create_directory_symlink(outside, dir / "Data/6/Thumbnails");
  fs::create_symlink(outside / "000.jpg", dir / "Data/1/002.jpg");
  const std::string identity = CatalogueFileIdentity(dir / "Films.kxb");
  std::string journal;
  bool named = false;
  for (const char c : input) {
    if (c == '%') {
      journal += identity;
      named = true;
    } else {
      journal += c;
    }
  }
  Put(dir / "Data" / kJournalFileName, journal);

  const auto outsideBefore = detail::Snapshot(outside), before = detail::Snapshot(dir);
  std::string report;
  TPendingJournal::Open(dir, dir / "Films.kxb", report).reset();
  const auto outsideAfter = detail::Snapshot(outside), after = detail::Snapshot(dir);
  if (outsideAfter != outsideBefore) return "a file outside the catalogue changed: " +
                                            detail::Changes(outsideBefore, outsideAfter, [](const std::string&) {
                                              return true;
                                            });
  if (std::string changed = detail::Changes(before, after, detail::NeverNamed); !changed.empty())
    return "a file no journal names " + changed;
  if (!named) {
    // Nothing names the catalogue file that stands: only the journal may move aside.
    const auto notJournal = [](const std::string& name) {
      return name.find(kJournalFileName) == std::string::npos;
    };
    if (std::string changed = detail::Changes(before, after, notJournal); !changed.empty())
      return "a journal of another catalogue file acted: " + changed;
  }
  return {};
}

}  // namespace journal_check
