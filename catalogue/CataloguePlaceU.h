#pragma once
// Where a catalogue lives, answered in one place so that the hold, the journal, its recovery and every
// clean-up act on the same folders, whatever path led to the catalogue. The catalogue's folder is taken
// with its links followed (a folder reached through a link is the collector's own layout) and "Data"
// with a link in its place followed once; below "Data" the callers follow no link. Each name is taken as
// the drive stores it, so that two spellings of one catalogue on a drive that ignores letter case give
// one answer.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

struct TCataloguePlace {
  std::filesystem::path Folder;  // the catalogue's folder: links followed, names as stored
  std::filesystem::path File;    // Folder and the file's own name as stored; a link there is not followed
  std::filesystem::path Data;    // the folder's "Data": a link in its place followed; Folder/"Data" else
};

TCataloguePlace PlaceOf(const std::filesystem::path& catalogue);

// The name under which Folder stores the entry Name leads to: Name itself when an entry of that very
// name stands, else the one entry that differs from it only in letter case, else the entry that is the
// same file (the drive matched another spelling); Name when nothing stands.
std::string StoredName(const std::filesystem::path& folder, const std::string& name);
// Path with each of its names as stored (StoredName), no link followed.
std::filesystem::path StoredPath(const std::filesystem::path& path);

// How a name is looked up on the drive (lstat). Tests put a lookup that ignores letter case in its place,
// as such a drive does; an empty one restores the system's. Returns the one it replaces.
using TEntryLookup = std::function<bool(const std::filesystem::path& entry, struct stat& st)>;
TEntryLookup SetEntryLookup(TEntryLookup lookup);
