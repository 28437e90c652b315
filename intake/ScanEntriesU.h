#pragma once
// The scan entries as the record window edits them in mode 2: the result rows, and the images,
// description and categories beside each scan record. TScanEntries is the interface the record window
// takes; TScanStoreEntries serves it from a scan store and its view.

#include <string>
#include <vector>

#include "OpenCatalogueU.h"

class TScanStore;

// The auto-fill window's scan entries, which mode 2 edits: their rows, their images, descriptions and
// categories (category ids).
class TScanEntries {
 public:
  virtual ~TScanEntries() = default;
  virtual int CurrentRow() const = 0;
  virtual int RowCount() const = 0;
  // Makes the row current and answers its scan key.
  virtual int MoveToRow(int row) = 0;
  virtual void ReadEntry(int key, TPathList& images, std::string& description, std::vector<int>& categories) = 0;
  virtual void WriteEntry(int key, const TPathList& images, const std::string& description,
                          const std::vector<int>& categories) = 0;
};

// The rows of the store's view and the side entries of its records; the window that owns the store reads
// the current row back after the record window closes.
class TScanStoreEntries final : public TScanEntries {
 public:
  explicit TScanStoreEntries(TScanStore& store, int currentRow = 0) : store_(store), row_(currentRow) {}
  int CurrentRow() const override { return row_; }
  int RowCount() const override;
  int MoveToRow(int row) override;
  void ReadEntry(int key, TPathList& images, std::string& description, std::vector<int>& categories) override;
  void WriteEntry(int key, const TPathList& images, const std::string& description,
                  const std::vector<int>& categories) override;

 private:
  TScanStore& store_;
  int row_;
};
