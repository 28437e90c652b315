#pragma once
// The auto-fill scan's own store: a database with the default fields that is never saved, the view over
// it that the result list shows, and beside each scan record its side entry (images, description,
// categories, check mark, folder). One TScanStore is made by whoever runs a scan and handed to the code
// that shows, edits or adds its results; nothing here is program-wide.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "OpenCatalogueU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"

// The side entry of one scan record.
struct TScanFilmInfo {
  TPathList Images;             // the image files that go with the film
  std::string Description;      // lines joined by CR LF
  std::vector<int> Categories;  // ids of categories of the open catalogue that the new record is to join
  bool Checked = true;          // the result is to be added to the catalogue
  std::filesystem::path Folder;  // folder of the video file, with a trailing separator
  // The file's or folder's name or the description file had characters the code page lacks: the texts taken
  // from them hold '?' in their place, which the user is told.
  bool LostLetters = false;
};

// The side entries, indexed by scan key.
class TScanDB {
 public:
  std::vector<TScanFilmInfo> arrScan;

  // Grows the array to Key + 1 entries when it is shorter and checks the entry.
  void EnsureEntry(int key);
  // Empties the entry and shortens the array by one when Key is its last index. A key outside the array
  // raises "Не удалось удалить элемент arrScan. Его текущий размер N".
  void Delete(int key);
  // The entry of Key; ERangeError outside the array.
  TScanFilmInfo& Entry(int key);
  const TScanFilmInfo& Entry(int key) const;
};

class TScanStore {
 public:
  TScanStore();
  TScanStore(const TScanStore&) = delete;
  TScanStore& operator=(const TScanStore&) = delete;

  TSDataBase& ScanDataBase() { return *dataBase_; }
  const TSDataBase& ScanDataBase() const { return *dataBase_; }
  TSDataSet& ScanDataSet() { return *dataSet_; }
  TScanDB& ScanDB() { return scanDB_; }
  const TScanDB& ScanDB() const { return scanDB_; }

  // Drops every result: a new empty database, view and side entries.
  void Clear();
  // A new live scan record (a deleted slot is reused first) with a fresh, checked side entry; its key.
  int AppendScanRecord();
  // Deletes the record and frees its side entry.
  void DeleteScanRecord(int key);
  // The view's rows become the live scan records, in key order (after a scan, a grouping, a deletion).
  void RefreshView();

 private:
  std::unique_ptr<TSDataBase> dataBase_;
  std::unique_ptr<TSDataSet> dataSet_;
  TScanDB scanDB_;
  bool deletedSinceAppend_ = false;
};
