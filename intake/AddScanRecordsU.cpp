#include "AddScanRecordsU.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "CatalogueEditsU.h"
#include "CategoryTreeU.h"
#include "CodePageU.h"
#include "ErrorsU.h"
#include "RecordOperationsU.h"
#include "ScanStoreU.h"
#include "TextU.h"
#include "dmMainU.h"

namespace {
// The longest stretch of adding without a return to the event loop, so that the window keeps painting.
constexpr auto kSliceBudget = std::chrono::milliseconds(40);

bool IsLive(const TSDataBase& db, int key) { return key >= 0 && key < db.SlotCount() && !db.IsDeleted(key); }

void SetIfField(TSDataBase& db, int key, std::string_view field, int value) {
  if (db.FieldExists(field)) db.SetValue(key, field, Variant(static_cast<std::int32_t>(value)));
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
// until the slice's time is up.
void AddSlice(TScanStore& store, const TAddScanOptions& options, TAddScanResult& result, TAddState& state,
              const TJobContext& ctx) {
  const TSDataSet& view = store.ScanDataSet();
  const int count = view.Count();
  QElapsedTimer clock;
  clock.start();
  TCatalogueEdits::TBatch batch(CatalogueEdits());
  int row = state.nextRow;
  bool pause = false;
  while (row < count && !ctx.Cancelled() && !pause && clock.elapsed() < kSliceBudget.count()) {
    const int key = view.KeyAt(row);
    ++row;
    if (!IsLive(store.ScanDataBase(), key) || !store.ScanDB().Entry(key).Checked) continue;
    const_cast<TJobContext&>(ctx).Progress(WM_AUTOADDPROGRESS, row, count);
    state.nextRow = row;  // a failure below leaves the rows after it
    AddScanRecord(store, key, options, result);
    pause = options.Pause.count() > 0 && (row - 1) % 4 == 0;
  }
  state.nextRow = row;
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
  const auto& db = MainDataBase();
  if (!db) throw Exception(std::string("Нет открытой базы для добавления записей."_w));
  const TScanFilmInfo entry = store.ScanDB().Entry(scanKey);
  int key = -1;
  CatalogueEdits().Change({TCatalogueChange::TKind::RecordsAdded}, [&](TCatalogueChange& notice) {
    // A fresh slot whose folder holds nothing of an earlier record but the files the pending lists
    // still name.
    key = AppendRecordWithFolder(*db, OpenCatalogue().Pending);
    notice.Keys = {key};
    result.AddedKeys.push_back(key);
    CopyRecordFields(store.ScanDataBase(), scanKey, *db, key);
    for (const std::filesystem::path& image : entry.Images) {
      std::string error;
      const std::filesystem::path added = AddRecordImageFile(key, image, options.ResizeImages, &error);
      if (!added.empty()) PendingNewImages().push_back(added);
      if (!error.empty()) throw Exception(error);
    }
    SetIfField(*db, key, "ImageCount", static_cast<int>(entry.Images.size()));
    const bool hasDescription = !Trim(entry.Description).empty();
    if (hasDescription) SetDescription(entry.Description, key);
    SetIfField(*db, key, "IsDescr", hasDescription ? 1 : 0);
  });
  if (CatTree()) {
    CatalogueEdits().Change({TCatalogueChange::TKind::Categories, {key}}, [&] {
      for (int id : entry.Categories)
        if (TCatElem* category = CatTree()->FindCategory(id)) category->AddRecord(key);
      CatTree()->UpdateCatLabel(key);
      CatTree()->SetModified(true);
    });
  }
  if (MainDataSet() && RefreshRecordInDataSet(*db, *MainDataSet(), key, options.UseCatFilter, CatTree().get()))
    result.LastAddedKey = key;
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
