#pragma once
// Backup of a catalogue: the catalogue file and its "Data" folder stored, uncompressed, in one zip
// archive (libzip), and the test of such an archive by reading every entry with its CRC check. Both run
// on a worker thread: they take their inputs as arguments, report through TBackupProgress and raise an
// Exception with the Russian text for the user. No widgets.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TBackupOptions {
  bool IgnoreImages = false;        // "*.jpg"
  bool IgnoreDescriptions = false;  // "*Description.txt"
};

// What a running backup or test reports; every member may be empty.
struct TBackupProgress {
  // The entry being processed, by its name in the archive.
  std::function<void(const std::string& name)> File;
  // The share done, 0 to 100.
  std::function<void(int percent)> Percent;
  // Polled between blocks; true stops the work with "Операция отменена.".
  std::function<bool()> Cancelled;
};

// One file a backup takes: where it is and its name in the archive (relative, "/" separators, UTF-8).
struct TBackupFile {
  std::filesystem::path source;
  std::string name;
  std::uintmax_t size = 0;
  unsigned mode = 0644;  // the file's permission bits, stored with its entry
};

// Whether a file name (without folder) matches the exclusion masks: "*.exe", "*.dll", "*Thumbs.db",
// and "*.jpg" or "*Description.txt" when the options say so; letter case does not count.
bool IsExcludedFromBackup(std::string_view fileName, const TBackupOptions& options);

// The catalogue file, then every regular file under "Data" beside it, sorted by name. Symbolic links are
// neither followed nor taken, nor are pipes, sockets and devices; the archive and the zip files beside
// it are left out when the archive's folder lies in the walked tree.
std::vector<TBackupFile> CollectBackupFiles(const std::filesystem::path& catalogueFile,
                                            const std::filesystem::path& archive, const TBackupOptions& options);

// Writes the archive of the catalogue. The archive is written under a temporary name in its folder and
// takes its name (replacing an older file of that name) only when complete; a failure or a cancel
// leaves no new file and an older archive as it was.
void ArchiveCatalogue(const std::filesystem::path& catalogueFile, const std::filesystem::path& archive,
                      const TBackupOptions& options, const TBackupProgress& progress);

// Reads every entry of the archive and checks its CRC; raises the first failure.
void TestArchive(const std::filesystem::path& archive, const TBackupProgress& progress);

// "<catalogue file name> (<today>) (Kadrolix 2.5.722)", UTF-8 like the path it comes from; the catalogue's
// name is cut where the archive's name (".zip" at the end) would not fit the file system.
std::string DefaultArchiveName(const std::filesystem::path& catalogueFile, std::string_view todayText);

// The archive a typed name stands for: ".zip" is appended unless the extension is exactly ".zip".
std::filesystem::path ArchivePathOf(const std::filesystem::path& typed);

// The texts a failure is reported with (Windows-1251).
std::string FileFailureText(std::string_view name);
std::string DiskFullText(const std::filesystem::path& archive);
