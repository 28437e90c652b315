/*
 * Serves the record window's scan entries from a scan store: row count and keys come from the
 * store's view, while images, description and categories are copied to and from each key's side
 * entry in the scan database.
 */
#include "ScanEntriesU.h"

#include "CodePageU.h"
#include "ErrorsU.h"
#include "ScanStoreU.h"

int TScanStoreEntries::RowCount() const { return store_.ScanDataSet().Count(); }

int TScanStoreEntries::MoveToRow(int row) {
  const int key = store_.ScanDataSet().KeyAt(row);
  // A negative key means the row lies outside the view; the throw comes before row_ changes, so
  // the current row stays as it was.
  if (key < 0) throw ERangeError(std::string("Неверный номер строки: "_w) + std::to_string(row));
  row_ = row;
  return key;
}

void TScanStoreEntries::ReadEntry(int key, TPathList& images, std::string& description, std::vector<int>& categories) {
  const TScanFilmInfo& entry = store_.ScanDB().Entry(key);
  images = entry.Images;
  description = entry.Description;
  categories = entry.Categories;
}

void TScanStoreEntries::WriteEntry(int key, const TPathList& images, const std::string& description,
                                   const std::vector<int>& categories) {
  // Each of the three fields is replaced whole by the caller's values.
  TScanFilmInfo& entry = store_.ScanDB().Entry(key);
  entry.Images = images;
  entry.Description = description;
  entry.Categories = categories;
}
