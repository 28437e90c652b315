/*
 * Keeps a scan's never-saved database, its view and a side array of entries in step: keys come
 * from the database's append, and each append or delete changes the database first and the side
 * array after. Deleted slots become reusable at the next append.
 */
#include "ScanStoreU.h"

#include "CodePageU.h"
#include "DefaultSchemaU.h"
#include "ErrorsU.h"

void TScanDB::EnsureEntry(int key) {
  if (key < 0) throw ERangeError(std::string("Неверный индекс элемента arrScan: "_w) + std::to_string(key));
  // The array only grows here: a reused key below the size keeps its entry, which Delete has
  // already reset to a default one.
  if (arrScan.size() <= static_cast<std::size_t>(key)) arrScan.resize(static_cast<std::size_t>(key) + 1);
  arrScan[static_cast<std::size_t>(key)].Checked = true;
}

void TScanDB::Delete(int key) {
  if (key < 0 || static_cast<std::size_t>(key) >= arrScan.size())
    throw Exception(std::string("Не удалось удалить элемент arrScan. Его текущий размер "_w) +
                    std::to_string(arrScan.size()));
  arrScan[static_cast<std::size_t>(key)] = TScanFilmInfo();
  // Only the last index shortens the array: with 3 entries Delete(2) leaves 2, while Delete(1)
  // leaves 3 with entry 1 emptied.
  if (static_cast<std::size_t>(key) + 1 == arrScan.size()) arrScan.pop_back();
}

TScanFilmInfo& TScanDB::Entry(int key) {
  return const_cast<TScanFilmInfo&>(static_cast<const TScanDB&>(*this).Entry(key));
}

const TScanFilmInfo& TScanDB::Entry(int key) const {
  if (key < 0 || static_cast<std::size_t>(key) >= arrScan.size())
    throw ERangeError(std::string("Неверный индекс элемента arrScan: "_w) + std::to_string(key));
  return arrScan[static_cast<std::size_t>(key)];
}

TScanStore::TScanStore() { Clear(); }

void TScanStore::Clear() {
  // The old view goes before the database it was made over is replaced.
  dataSet_.reset();
  dataBase_ = std::make_unique<TSDataBase>();
  AddDefaultFields(*dataBase_, {});
  dataSet_ = std::make_unique<TSDataSet>(dataBase_);
  scanDB_ = TScanDB();
  deletedSinceAppend_ = false;
}

int TScanStore::AppendScanRecord() {
  // The scan database is never saved, so a deleted slot has no record folder to clear first and may be
  // taken again at once.
  if (deletedSinceAppend_) dataBase_->MarkDeletedSlotsReusable();
  deletedSinceAppend_ = false;
  const int key = dataBase_->AppendRecord();
  scanDB_.EnsureEntry(key);
  return key;
}

void TScanStore::DeleteScanRecord(int key) {
  dataBase_->DeleteRecord(key);
  scanDB_.Delete(key);
  deletedSinceAppend_ = true;
}

void TScanStore::RefreshView() { dataSet_->Refresh(); }
