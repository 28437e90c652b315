#include "AddScanRecordsU.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "CatalogueEditsU.h"
#include "CategoryTreeU.h"
#include "CodePageU.h"
#include "ErrorsU.h"
#include "RecordFolderU.h"
#include "RecordOperationsU.h"
#include "ScanStoreU.h"
#include "TextU.h"
#include "dmMainU.h"

namespace fs = std::filesystem;

namespace {
// The longest stretch of adding without a return to the event loop, so that the window keeps painting.
constexpr auto kSliceBudget = std::chrono::milliseconds(40);

bool IsLive(const TSDataBase& db, int key) { return key >= 0 && key < db.SlotCount() && !db.IsDeleted(key); }

void SetIfField(TSDataBase& db, int key, std::string_view field, int value) {
  if (db.FieldExists(field)) db.SetValue(key, field, Variant(static_cast<std::int32_t>(value)));
}

// Adds one record inside the caller's change: its key joins Added. The category links wait for the
// caller's category change (Linked lists the records that have some).
// The columns of the scan database and the catalogue's columns of the same name and type, as
// CopyRecordFields pairs them; made once for many records.
using TColumnPairs = std::vector<std::pair<int, int>>;
TColumnPairs ColumnPairs(const TSDataBase& source, const TSDataBase& target) {
  TColumnPairs pairs;
  for (int column = 0; column < source.FieldCount(); ++column) {
    const TdbFieldInfo& field = source.Field(column);
    const int other = target.FieldIndex(field.GetName());
    if (other >= 0 && target.Field(other).GetFieldType() == field.GetFieldType()) pairs.emplace_back(column, other);
  }
  return pairs;
}

// Folders: the names in the catalogue's folder of record folders, read once for many records (a slot
// without a folder there needs no clearing); null to look at each slot's folder.
int AddOne(TSDataBase& db, TScanStore& store, int scanKey, const TAddScanOptions& options, TAddScanResult& result,
           std::vector<int>& added, const TColumnPairs& columns,
           const std::unordered_set<std::string>* folders = nullptr, std::vector<Variant>* defaults = nullptr) {
  const TScanFilmInfo& entry = store.ScanDB().Entry(scanKey);
  // A fresh slot whose folder holds nothing of an earlier record but the files the pending lists still name.
  int key;
  if (folders) {
    key = db.AppendRecord();
    if (!db.FileName.empty() && folders->contains(std::to_string(key)))
      ClearRecordFolderForNewRecord(db.GetFileDir(), key, OpenCatalogue().Pending);
  } else {
    key = AppendRecordWithFolder(db, OpenCatalogue().Pending);
  }
  added.push_back(key);
  result.AddedKeys.push_back(key);
  // The values of the scan record; those the new record holds already (empty ones, mostly) are left.
  // Every new record starts with the same default values: Defaults keeps them from the first one.
  if (defaults && defaults->empty())
    for (const auto& [column, other] : columns) defaults->push_back(db.GetValueAt(key, other));
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const auto& [column, other] = columns[i];
    Variant value = store.ScanDataBase().GetValueAt(scanKey, column);
    if (!(value == (defaults ? (*defaults)[i] : db.GetValueAt(key, other)))) db.SetValueAt(key, other, value);
  }
  for (const std::filesystem::path& image : entry.Images) {
    std::string error;
    const std::filesystem::path copy = AddRecordImageFile(key, image, options.ResizeImages, &error);
    if (!copy.empty()) PendingNewImages().push_back(copy);
    if (!error.empty()) throw Exception(error);
  }
  SetIfField(db, key, "ImageCount", static_cast<int>(entry.Images.size()));
  const bool hasDescription = !Trim(entry.Description).empty();
  if (hasDescription) SetDescription(entry.Description, key);
  SetIfField(db, key, "IsDescr", hasDescription ? 1 : 0);
  return key;
}

// The added records join their categories and the main view; announced as one change of the tree.
void LinkAndShow(TSDataBase& db, TScanStore& store, const std::vector<std::pair<int, int>>& scanAndKeys,
                 const TAddScanOptions& options, TAddScanResult& result) {
  if (scanAndKeys.empty()) return;
  if (CatTree()) {
    std::vector<int> keys;
    for (const auto& [scanKey, key] : scanAndKeys) keys.push_back(key);
    CatalogueEdits().Change({TCatalogueChange::TKind::Categories, keys}, [&] {
      // Each category is looked up once: a look-up walks the tree, links included.
      std::unordered_map<int, TCatElem*> categories;
      for (const auto& [scanKey, key] : scanAndKeys)
        for (int id : store.ScanDB().Entry(scanKey).Categories) {
          auto found = categories.find(id);
          if (found == categories.end()) found = categories.emplace(id, CatTree()->FindCategory(id)).first;
          if (found->second) found->second->AddRecord(key);
        }
      CatTree()->UpdateCatLabels(keys);
      CatTree()->SetModified(true);
    });
  }
  for (const auto& [scanKey, key] : scanAndKeys)
    if (MainDataSet() && RefreshRecordInDataSet(db, *MainDataSet(), key, options.UseCatFilter,
                                                options.CatFilterByChildElements, CatTree().get()))
      result.LastAddedKey = key;
}

TSDataBase& OpenDataBase() {
  const auto& db = MainDataBase();
  if (!db) throw Exception(std::string("Нет открытой базы для добавления записей."_w));
  return *db;
}
// What the worker and the slices on the user-interface thread share.
struct TAddState {
  std::mutex mutex;
  std::condition_variable sliceEnded;
  bool sliceDone = false;
  bool allDone = false;
  bool pauseAfter = false;
  std::string error;
  int nextRow = 0;
  QObject* receiver = nullptr;  // the job: a slice still queued when it is freed is dropped with it
};

// UI thread: adds the checked rows from NextRow on, up to the first one that is followed by a pause or
// until the slice's time is up, announced as one change.
void AddSlice(TScanStore& store, const TAddScanOptions& options, TAddScanResult& result, TAddState& state,
              TJobContext& ctx) {
  TSDataBase& db = OpenDataBase();
  const TSDataSet& view = store.ScanDataSet();
  const int count = view.Count();
  QElapsedTimer clock;
  clock.start();
  std::vector<std::pair<int, int>> scanAndKeys;
  const std::unordered_set<std::string> folders = RecordFolderNames(db);
  const TColumnPairs columns = ColumnPairs(store.ScanDataBase(), db);
  std::vector<Variant> defaults;
  int row = state.nextRow;
  bool pause = false;
  TCatalogueEdits::TBatch batch(CatalogueEdits());
  const std::function<void(TCatalogueChange&)> addRows = [&](TCatalogueChange& notice) {
    while (row < count && !ctx.Cancelled() && !pause && clock.elapsed() < kSliceBudget.count()) {
      const int scanKey = view.KeyAt(row);
      ++row;
      state.nextRow = row;
      if (!IsLive(store.ScanDataBase(), scanKey) || !store.ScanDB().Entry(scanKey).Checked) continue;
      ctx.Progress(WM_AUTOADDPROGRESS, row, count);
      scanAndKeys.emplace_back(scanKey, AddOne(db, store, scanKey, options, result, notice.Keys, columns, &folders, &defaults));
      pause = options.Pause.count() > 0 && (row - 1) % 4 == 0;
    }
  };
  try {
    CatalogueEdits().Change({TCatalogueChange::TKind::RecordsAdded}, addRows);
  } catch (...) {
    // The records added before the failure stay: they join their categories and the view all the same.
    LinkAndShow(db, store, scanAndKeys, options, result);
    throw;
  }
  LinkAndShow(db, store, scanAndKeys, options, result);
  state.allDone = row >= count;
  state.pauseAfter = pause;
}

// Worker: the pause, in short steps so that a cancel ends it soon.
void Pause(const TAddScanOptions& options, const TJobContext& ctx) {
  if (options.Sleep) return options.Sleep(options.Pause);
  const auto end = std::chrono::steady_clock::now() + options.Pause;
  while (!ctx.Cancelled() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(10),
                                                                              end - std::chrono::steady_clock::now()));
}
}  // namespace

int AddScanRecord(TScanStore& store, int scanKey, const TAddScanOptions& options, TAddScanResult& result) {
  TSDataBase& db = OpenDataBase();
  int key = -1;
  CatalogueEdits().Change({TCatalogueChange::TKind::RecordsAdded}, [&](TCatalogueChange& notice) {
    key = AddOne(db, store, scanKey, options, result, notice.Keys, ColumnPairs(store.ScanDataBase(), db));
  });
  LinkAndShow(db, store, {{scanKey, key}}, options, result);
  return key;
}

std::unique_ptr<TJob> MakeAddScanRecordsJob(std::shared_ptr<TScanStore> store, TAddScanOptions options,
                                            std::shared_ptr<TAddScanResult> result, QObject* parent) {
  auto state = std::make_shared<TAddState>();
  auto work = [state, store, options, result](TJobContext& ctx) {
    for (;;) {
      {
        std::lock_guard lock(state->mutex);
        state->sliceDone = false;
      }
      QMetaObject::invokeMethod(
          state->receiver,
          [state, store, options, result, &ctx] {
            std::string error;
            try {
              AddSlice(*store, options, *result, *state, ctx);
            } catch (...) {
              error = MessageOfFailure(std::current_exception(), "Операция прервана из-за внутренней ошибки программы."_w);
            }
            std::lock_guard lock(state->mutex);
            state->error = error;
            state->sliceDone = true;
            state->sliceEnded.notify_all();
          },
          Qt::QueuedConnection);
      std::unique_lock lock(state->mutex);
      // The user-interface thread may be waiting for this worker (the job is being freed): a cancel
      // ends the wait, and the slice, dropped with the job or finding the cancel, adds nothing more.
      while (!state->sliceDone) {
        if (ctx.Cancelled()) return;
        state->sliceEnded.wait_for(lock, std::chrono::milliseconds(10));
      }
      if (!state->error.empty()) throw Exception(state->error);
      const bool pause = state->pauseAfter, allDone = state->allDone;
      lock.unlock();
      // The record of a paused row costs its pause, the last one too.
      if (pause) Pause(options, ctx);
      if (allDone || ctx.Cancelled()) return;
    }
  };
  auto job = std::make_unique<TJob>(std::move(work), TJob::TApply{}, parent);
  state->receiver = job.get();
  return job;
}
