#pragma once
// The export wizard's rules: the three kinds of export, the path it proposes, the checks before a run
// (asking through the services) and the clearing of an old target. Texts are Windows-1251.

#include <filesystem>
#include <memory>
#include <string>

class TCatalogueLock;

enum TExportType : int { etCatalogue = 0, etHtmlList = 1, etFilmCards = 2 };

// The longest export path accepted, in characters.
inline constexpr std::size_t kMaxExportPathLength = 254;

// Film cards go into a folder, one file per record, unless one selected record is exported.
bool ExportsCardsToFolder(int ExportData, int SelectedCount);

// "Export <catalogue file name without folder and extension> (<Today>)", the catalogue's name cut where the
// file named so (".html" at the end) would not fit the file system.
std::string ExportFileTitle(const std::filesystem::path& CatalogueFile, const std::string& Today);

// The folder of Path (Fallback when Path is empty) + ExportFileTitle + the ending of the type: ".kxb",
// ".html", or "/" for film cards into a folder.
std::filesystem::path DefaultExportPath(const std::filesystem::path& Path, const std::filesystem::path& Fallback,
                                        const std::string& Title, int ExportType, bool CardsToFolder);

// The first name in Path (a folder's or the file's) longer than the file system takes there, as the
// limit of the folder that holds it, or of the nearest folder that stands, says; '' when all fit.
std::string NameTooLongIn(const std::filesystem::path& Path);

struct TExportTarget {
  std::filesystem::path Path;
  int ExportType = etCatalogue;
  bool CardsToFolder = false;
  std::filesystem::path CatalogueFile;  // the open catalogue's file
};

// The checks of the first page, in order: a path is given, it is not too long, it is not the open
// catalogue's file nor inside its folder, every name in it fits the file system, it is not a catalogue open in another copy of the program, an
// existing file may be replaced, and what to do with an old "Data" or "filmcards" folder beside it
// (ClearOldData gets the answer; unchanged when there is none). False after the user was told or cancelled.
// When accepted, a catalogue file's TargetLock (when given) receives the target's lock, to be held while the
// export writes; it stays empty where no lock can be had (a folder not made yet).
bool ValidateExportTarget(const TExportTarget& Target, bool& ClearOldData,
                          std::shared_ptr<TCatalogueLock>* TargetLock = nullptr);

// Takes the lock of a catalogue export's target (TCatalogueLock::Take): '' when the export may write there
// (Lock holds the file, or is empty where no lock can be had), else the message why it may not, since
// another copy of the program has that catalogue open.
std::string LockExportTarget(const std::filesystem::path& Path, std::shared_ptr<TCatalogueLock>& Lock);
// The same for a catalogue target whose folder did not stand when the target was checked: the folder is
// made first, so that the lock can be had before the export writes there.
std::string LockNewExportTarget(const std::filesystem::path& Path, std::shared_ptr<TCatalogueLock>& Lock);

// The folder beside a target that holds its record folders or cards.
const char* TargetDataFolderName(int ExportType);

// A catalogue export of RecordCount records onto Path that keeps the old "Data" folder beside it makes the
// record folders "Data/0" on: '' when none of them stands yet, else the message that refuses the export,
// naming the first in the way, so that nothing of the old folder is written over.
std::string OldRecordFolderInTheWay(const std::filesystem::path& Path, std::size_t RecordCount);

// Before a catalogue or list export over an existing file: with ClearOldData the folder FolderName beside
// it is deleted with its content, then the file itself. '' or the message of what could not be deleted.
std::string PrepareTarget(const std::filesystem::path& Path, const char* FolderName, bool ClearOldData);
