#pragma once
// Everything that belongs to the open catalogue: the engine, its view, the saved filters, the category tree,
// the flag of unsaved changes, the file changes that wait for the next save and the grid covers. It is one object, made and
// freed whole: opening, closing or replacing a catalogue swaps that object, so a piece that lives as long as
// the catalogue is added here and nowhere else.
//
// Window code reaches the pieces through the accessors below; routines of the store are handed the object
// or its parts instead. The program's object is used on the user-interface thread only: a job either gets
// copies of what it needs, or is handed an object that the UI thread has taken out of its place (the load
// and upgrade jobs), or only reads the engine while Saving is set (the save job).

#include "CatalogueLockU.h"
#include "CoverCacheU.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TSDataBase;
class TSDataSet;
class TFilter;
class TCatTree;
class TPendingJournal;

using TPathList = std::vector<std::filesystem::path>;

// Old images of record Key held for the downloads meant to replace them (RecordFolderU: HoldForReplacement).
struct THeldImages {
  int Key = -1;
  TPathList Files;
  bool operator==(const THeldImages&) const = default;
};

// Files whose change waits for the next save.
struct TPendingFileChanges {
  TPathList ImageDeletions;        // removed images: deleted at save
  TPathList NewImages;             // added images: deleted when changes are dropped
  TPathList Descriptions;          // staged "Description.tmp" files: committed at save
  TPathList DescriptionDeletions;  // description files deleted at save
  // Old images that downloaded ones are to replace, by the number of their hold: they stay the record's,
  // not listed in ImageDeletions, until one of those is stored (RecordFolderU: HoldForReplacement,
  // EndReplacement).
  std::map<std::uint64_t, THeldImages> AwaitingReplacement;
  void Clear();
  bool operator==(const TPendingFileChanges&) const = default;
};

class TOpenCatalogue {
 public:
  TOpenCatalogue();
  // The trees and the view point into the catalogue: they are freed before it.
  ~TOpenCatalogue();
  TOpenCatalogue(const TOpenCatalogue&) = delete;
  TOpenCatalogue& operator=(const TOpenCatalogue&) = delete;

  std::unique_ptr<TSDataBase> DataBase;  // null while no catalogue is open
  std::unique_ptr<TSDataSet> DataSet;    // made on the variable DataBase
  std::unique_ptr<TFilter> FilterStore;  // "Data/Filter.ini"
  std::unique_ptr<TCatTree> CatTree;     // "Data/Categories.ini"
  bool Modified = false;                 // unsaved changes
  TPendingFileChanges Pending;
  // The pending file changes kept on disk (PendingJournalU.h) while this run may write the catalogue; null
  // for a catalogue without a file and for one read while another copy holds it.
  std::shared_ptr<TPendingJournal> Journal;
  TCoverCache GridCovers;                // covers of the thumbnail grid, least recently used dropped
  // The size of the whole catalogue as the status bar shows it, and the engine's stamps it was summed at
  // (CatalogueTotalSize): the opening job sums it, so that the window finds it made.
  struct TTotalSize {
    std::uint64_t layout = 0, values = 0;
    std::int64_t size = 0;
    bool summed = false;
  } TotalSize;
  // This run's lock on the catalogue file, freed with the object. Empty when none is held: no file, a
  // folder where no lock can be made, or a catalogue read while another copy of the program has it open.
  std::shared_ptr<TCatalogueLock> FileLock;
  // Set while the save job writes DataBase from its own thread: the engine must not change meanwhile.
  // Every road that changes the catalogue calls EnsureNotSaving first.
  bool Saving = false;
  // Tells this catalogue from every other of the run (work queued for it, such as image downloads, is
  // dropped when another is open by then). Never 0.
  const std::uint64_t Serial;

  // Raises "Дождитесь окончания загрузки или сохранения базы." while Saving.
  void EnsureNotSaving() const;
};

// The program's open catalogue. There is always one object; its DataBase is null while none is open.
TOpenCatalogue& OpenCatalogue();
// Puts Next in place of the open catalogue and hands back the one that was there (never null).
std::unique_ptr<TOpenCatalogue> ReplaceOpenCatalogue(std::unique_ptr<TOpenCatalogue> next);

// The lock of File for a catalogue that is to take the place of the open one (TCatalogueLock::Take); when
// the open catalogue holds File's lock already, Lock shares it, so that the same file opened again stays
// held while one object replaces the other.
TCatalogueLock::TResult LockCatalogueFile(const std::filesystem::path& file, std::shared_ptr<TCatalogueLock>& lock);
// "База <file> уже открыта в другой копии программы." (Windows-1251), what the user is told first when the lock
// is held elsewhere; when what is held is the folder's "Data" (another catalogue of the folder is open there),
// the sentence says so.
std::string HeldElsewhereText(const std::filesystem::path& file);

// The pieces of the open catalogue under the names the program uses.
inline std::unique_ptr<TSDataBase>& MainDataBase() { return OpenCatalogue().DataBase; }
inline std::unique_ptr<TSDataSet>& MainDataSet() { return OpenCatalogue().DataSet; }
inline std::unique_ptr<TFilter>& FilterStore() { return OpenCatalogue().FilterStore; }
inline std::unique_ptr<TCatTree>& CatTree() { return OpenCatalogue().CatTree; }
inline bool& DataBaseModified() { return OpenCatalogue().Modified; }
inline TPathList& PendingImageDeletions() { return OpenCatalogue().Pending.ImageDeletions; }
inline TPathList& PendingNewImages() { return OpenCatalogue().Pending.NewImages; }
inline TPathList& PendingDescriptions() { return OpenCatalogue().Pending.Descriptions; }
inline TPathList& PendingDescriptionDeletions() { return OpenCatalogue().Pending.DescriptionDeletions; }
inline TCoverCache& GridCovers() { return OpenCatalogue().GridCovers; }
// Empties all pending lists of the open catalogue.
inline void ClearPendingLists() { OpenCatalogue().Pending.Clear(); }
