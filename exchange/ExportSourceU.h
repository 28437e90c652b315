#pragma once
// What an export job reads, copied on the UI thread before the job starts: a copy of the catalogue (its
// file name kept, so record folders resolve to the open catalogue's), the keys to export in order, the
// images a save will delete, each record's categories, and the settings values the pages are built with.
// A job reads only this, never the open catalogue; the record folders are read from disk as they stand.
//
// Progress and cancel come through TExportControl, so the export routines run alike in a job and in a test.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CategoryU.h"
#include "FilmCardU.h"
#include "OpenCatalogueU.h"
#include "SDataBaseU.h"
#include "SettingsU.h"

class TCatTree;

struct TExportSource {
  std::shared_ptr<const TSDataBase> DataBase;
  std::vector<int> Keys;
  TPathList ImageDeletions;
  // The categories of each key; HasCategories is false when the catalogue has no category tree. The lists
  // point into the open catalogue's tree, which stays unchanged while the modal export window runs.
  bool HasCategories = false;
  std::map<int, TCatList> Categories;
  TFilmCardOptions CardOptions;
  TImageSettValues Image;
  TExportXValues Export;
  std::int64_t TotalSize = 0;  // megabytes of the exported records
  std::int64_t TotalTime = 0;  // minutes
  std::string Today;           // "dd.mm.yyyy"
};

// The copy of DataBase with the same keys and file name; EInOutError when it cannot be made.
std::shared_ptr<const TSDataBase> CopyOfCatalogue(const TSDataBase& DataBase);
// The source for Keys of DataBase; the settings values, totals and date are the caller's to fill. Work on
// the UI thread that ends before the catalogue may change passes Copy false: the source then refers to
// DataBase itself.
TExportSource MakeExportSource(const TSDataBase& DataBase, const std::vector<int>& Keys,
                               const TPathList& ImageDeletions, const TCatTree* Tree, bool Copy = true);

// The record's images on disk less those queued for deletion, sorted; nothing is created.
TPathList ExportedImagesOf(const TExportSource& Source, int Key);
// The text of a file of the record folder ('' when missing); nothing is created.
std::string RecordFileText(const TSDataBase& DataBase, int Key, const char* Name);
// The description the card shows: the staged one when there is one, else the saved one.
std::string ExportedDescriptionOf(const TSDataBase& DataBase, int Key);

struct TExportControl {
  std::function<bool()> Cancelled;                // may be empty: never
  std::function<void(int done, int total)> Step;   // may be empty
  bool IsCancelled() const { return Cancelled && Cancelled(); }
  void Report(int done, int total) const {
    if (Step) Step(done, total);
  }
};

// The files an export wrote, named in its failure message so that the user knows what stands.
class TWrittenFiles {
 public:
  void Add(const std::filesystem::path& file) { files_.push_back(file); }
  const std::vector<std::filesystem::path>& Files() const { return files_; }
  // Message + CR LF + "Записаны файлы:" with the first files, or that nothing was written.
  std::string FailureText(const std::string& message) const;

 private:
  std::vector<std::filesystem::path> files_;
};
