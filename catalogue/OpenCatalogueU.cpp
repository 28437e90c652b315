/*
 * Holds the program's single TOpenCatalogue in a function-local static and swaps it whole through
 * ReplaceOpenCatalogue, numbering each new object from a shared atomic counter. Opening the same
 * file again reuses the open catalogue's file lock. It also builds the message shown when another
 * copy of the program holds the lock.
 */
#include "OpenCatalogueU.h"

#include <atomic>
#include <utility>

#include "CategoryTreeU.h"
#include "CodePageU.h"
#include "ErrorsU.h"
#include "FilterU.h"
#include "PendingJournalU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"

void TPendingFileChanges::Clear() {
  ImageDeletions.clear();
  NewImages.clear();
  Descriptions.clear();
  DescriptionDeletions.clear();
  AwaitingReplacement.clear();
}

namespace {
// Pre-increment starts serials at 1, so 0 is never handed out.
std::atomic<std::uint64_t> lastSerial{0};
}

TOpenCatalogue::TOpenCatalogue() : Serial(++lastSerial) {}

TOpenCatalogue::~TOpenCatalogue() {
  // Each piece that depends on the engine is reset before DataBase; Journal, FileLock and the
  // other members are destroyed afterwards.
  CatTree.reset();
  FilterStore.reset();
  DataSet.reset();
  DataBase.reset();
}

void TOpenCatalogue::EnsureNotSaving() const {
  if (Saving) throw Exception(std::string("Дождитесь окончания загрузки или сохранения базы."_w));
}

namespace {
std::unique_ptr<TOpenCatalogue>& Current() {
  // Made on first use, so OpenCatalogue has an object before any replacement.
  static std::unique_ptr<TOpenCatalogue> current = std::make_unique<TOpenCatalogue>();
  return current;
}
}  // namespace

TOpenCatalogue& OpenCatalogue() { return *Current(); }

std::unique_ptr<TOpenCatalogue> ReplaceOpenCatalogue(std::unique_ptr<TOpenCatalogue> next) {
  // A null Next becomes an empty catalogue, so the place is never left empty.
  if (!next) next = std::make_unique<TOpenCatalogue>();
  return std::exchange(Current(), std::move(next));
}

TCatalogueLock::TResult LockCatalogueFile(const std::filesystem::path& file, std::shared_ptr<TCatalogueLock>& lock) {
  const std::shared_ptr<TCatalogueLock>& held = OpenCatalogue().FileLock;
  if (held && held->Covers(file)) {
    // Sharing the pointer keeps the lock alive across the swap: freeing the old object then only
    // drops one reference.
    lock = held;
    return TCatalogueLock::TResult::Taken;
  }
  return TCatalogueLock::Take(file, lock);
}

std::string HeldElsewhereText(const std::filesystem::path& file) {
  // Without a lock file of its own the file is not open elsewhere: another catalogue of its folder is, and
  // holds the "Data" folder they share.
  std::error_code error;
  // With an error_code, a failure to read the status reports the file as absent, so the folder
  // message is chosen then too.
  if (!std::filesystem::exists(std::filesystem::symlink_status(TCatalogueLock::LockFileOf(file), error)))
    return std::string("Папка Data базы "_w) + codepage::PathText(file) +
           std::string(" занята другой копией программы: в ней открыта другая база из той же папки."_w);
  return std::string("База "_w) + codepage::PathText(file) + std::string(" уже открыта в другой копии программы."_w);
}
