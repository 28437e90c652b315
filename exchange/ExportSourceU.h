#pragma once
// What an export reads: the catalogue, the keys to export in order, the images a save will delete, the
// category tree, and the settings values the pages are built with. The source refers to the catalogue and
// its tree, which must not change while anything reads it: the export wizard's job reads the open
// catalogue while TExportReadHold keeps its editing roads shut, as a save does. The record folders are
// read from disk as they stand.
//
// Progress and cancel come through TExportControl, so the export routines run alike in a job and in a test.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "CategoryU.h"
#include "FilmCardU.h"
#include "OpenCatalogueU.h"
#include "SDataBaseU.h"
#include "SettingsU.h"

class TCatTree;

struct TExportSource {
  const TSDataBase* DataBase = nullptr;
  std::vector<int> Keys;
  TPathList ImageDeletions;
  // The tree the cards take each record's categories from; null when the catalogue has none.
  const TCatTree* Tree = nullptr;
  TFilmCardOptions CardOptions;
  TImageSettValues Image;
  TExportXValues Export;
  std::int64_t TotalSize = 0;  // megabytes of the exported records
  std::int64_t TotalTime = 0;  // minutes
  std::string Today;           // "dd.mm.yyyy"
};

// The source for Keys of DataBase, referring to DataBase and Tree; the settings values, totals and date
// are the caller's to fill. Nothing of DataBase is copied.
TExportSource MakeExportSource(const TSDataBase& DataBase, const std::vector<int>& Keys,
                               const TPathList& ImageDeletions, const TCatTree* Tree);

// The sums of the "Size" and "Time" values of Source's live records, into TotalSize and TotalTime.
void SumExportTotals(TExportSource& Source);

// While it lives, the open catalogue is only read: every editing road refuses as during a save
// (TOpenCatalogue::Saving), so that an export job may read it from its own thread. Raises the message of
// EnsureNotSaving when a save runs already. The catalogue stays open as long as the hold: the export
// wizard is modal, and its job ends before the hold is released.
class TExportReadHold {
 public:
  explicit TExportReadHold(TOpenCatalogue& Open);
  ~TExportReadHold();
  TExportReadHold(const TExportReadHold&) = delete;
  TExportReadHold& operator=(const TExportReadHold&) = delete;

 private:
  TOpenCatalogue& open_;
};

// The record's images on disk less those queued for deletion, sorted; nothing is created.
TPathList ExportedImagesOf(const TExportSource& Source, int Key);
// The text of a file of the record folder ('' when missing); nothing is created.
std::string RecordFileText(const TSDataBase& DataBase, int Key, const char* Name);
// The description the card shows: the staged one when there is one, else the saved one.
std::string ExportedDescriptionOf(const TSDataBase& DataBase, int Key);

// One record's files as an export shows them, each read once however many parts of the export (the card,
// the list's cells) show it.
class TExportedFiles {
 public:
  TExportedFiles(const TExportSource& Source, int Key) : source_(Source), key_(Key) {}
  // ExportedImagesOf, listed at the first call.
  const TPathList& Images();
  // ExportedDescriptionOf, read at the first call.
  const std::string& Description();

 private:
  const TExportSource& source_;
  int key_;
  std::optional<TPathList> images_;
  std::optional<std::string> description_;
};

struct TExportControl {
  std::function<bool()> Cancelled;                // may be empty: never
  std::function<void(int done, int total)> Step;   // may be empty
  bool IsCancelled() const { return Cancelled && Cancelled(); }
  void Report(int done, int total) const {
    if (Step) Step(done, total);
  }
};

// The files an export wrote, named in its failure message so that the user knows what stands; beside them,
// what it made where nothing stood, the only things a clean-up of it may remove.
class TWrittenFiles {
 public:
  // IsNew: nothing stood at File's path before it was written (see Stands); a file written over is not new.
  void Add(const std::filesystem::path& file, bool isNew = false) {
    files_.push_back(file);
    if (isNew) newFiles_.push_back(file);
  }
  // Notes a folder made where nothing stood (or moved there whole).
  void AddFolder(const std::filesystem::path& folder) { newFolders_.push_back(folder); }
  // Makes Folder with the folders missing above it (::MakeFolders), noting each one made here.
  void MakeFolders(const std::filesystem::path& folder, std::error_code& error);
  const std::vector<std::filesystem::path>& Files() const { return files_; }
  // The files and folders made where nothing stood, each in the order made.
  const std::vector<std::filesystem::path>& NewFiles() const { return newFiles_; }
  const std::vector<std::filesystem::path>& NewFolders() const { return newFolders_; }
  // Message + CR LF + "Записаны файлы:" with the first files, or that nothing was written.
  std::string FailureText(const std::string& message) const;

  // Whether anything stands at Path: a link is not followed, a dangling one stands.
  static bool Stands(const std::filesystem::path& path);

 private:
  std::vector<std::filesystem::path> files_;
  std::vector<std::filesystem::path> newFiles_;
  std::vector<std::filesystem::path> newFolders_;
};
