#pragma once
// Everything that belongs to the open catalogue: the engine, its view, the saved filters, the category tree,
// the flag of unsaved changes, the file changes that wait for the next save and the grid covers. It is one object, made and
// freed whole: opening, closing or replacing a catalogue swaps that object, so a piece that lives as long as
// the catalogue is added here and nowhere else.
//
// The program reaches the pieces through the accessors below. Everything here is used on the
// user-interface thread only; a worker gets copies of what it needs before it starts.

#include "CoverCacheU.h"

#include <filesystem>
#include <memory>
#include <vector>

class TSDataBase;
class TSDataSet;
class TFilter;
class TCatTree;

using TPathList = std::vector<std::filesystem::path>;

// Files whose change waits for the next save.
struct TPendingFileChanges {
  TPathList ImageDeletions;        // removed images: deleted at save
  TPathList NewImages;             // added images: deleted when changes are dropped
  TPathList Descriptions;          // staged "Description.tmp" files: committed at save
  TPathList DescriptionDeletions;  // description files deleted at save
  void Clear();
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
  TCoverCache GridCovers;                // covers of the thumbnail grid, least recently used dropped
};

// The program's open catalogue. There is always one object; its DataBase is null while none is open. On a
// thread that was handed an object (below), that object.
TOpenCatalogue& OpenCatalogue();
// Puts Next in place of the open catalogue and hands back the one that was there (never null).
std::unique_ptr<TOpenCatalogue> ReplaceOpenCatalogue(std::unique_ptr<TOpenCatalogue> next);

// A job that was handed the whole open-catalogue object (taken out with ReplaceOpenCatalogue) works on it
// with the routines that use the accessors below: for the life of this object they reach Catalogue on the
// calling thread only. The UI thread meanwhile has the empty object in place and touches nothing of it.
class TOpenCatalogueOnThisThread {
 public:
  explicit TOpenCatalogueOnThisThread(TOpenCatalogue& catalogue);
  ~TOpenCatalogueOnThisThread();
  TOpenCatalogueOnThisThread(const TOpenCatalogueOnThisThread&) = delete;
  TOpenCatalogueOnThisThread& operator=(const TOpenCatalogueOnThisThread&) = delete;

 private:
  TOpenCatalogue* previous_;
};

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
// Empties all four pending lists of the open catalogue.
inline void ClearPendingLists() { OpenCatalogue().Pending.Clear(); }
