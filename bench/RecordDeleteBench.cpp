// Deleting 5,000 of 20,000 records (every fourth), as the main window does, against its floor: deleting the
// same records from the engine alone.
// - BM_DeleteUiThread: the part on the UI thread, once the job is over: the engine, the view in one pass,
//   the pending lists, the grid covers;
// - BM_DeleteWhole: the job's file work (listing each record's images, staging its empty description, half
//   of the records holding a saved description and a quarter an image) and then the UI thread's part;
// - BM_ViewRemoveKeyOneByOne and BM_ViewRemoveKeys: the view's part alone, a key at a time and at once.
// Each round builds the catalogue afresh outside the timing; the ratios are those of the medians.
//   KADROLIX_BENCH_RECORDS=N  changes the number of records (a quarter of them are deleted).
//   KADROLIX_BENCH_ROUNDS=N   changes the number of rounds (5).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchCatalogue.h"
#include "BenchMedians.h"
#include "RecordDeletionU.h"
#include "RecordFolderU.h"
#include "SDataSetU.h"

namespace fs = std::filesystem;

namespace {

using bench::EnvNumber;

const int kRecords = EnvNumber("KADROLIX_BENCH_RECORDS", 20000);
const int kRounds = EnvNumber("KADROLIX_BENCH_ROUNDS", 5);

const fs::path& Folder() {
  static const fs::path folder = [] {
    const fs::path made = fs::temp_directory_path() / ("kadrolix-delete-bench-" + std::to_string(::getpid()));
    fs::create_directories(made);
    return made;
  }();
  return folder;
}

std::vector<int> DeletedKeys() {
  std::vector<int> keys;
  for (int key = 0; key < kRecords; key += 4) keys.push_back(key);
  return keys;
}

void WriteFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// The record folders of the deleted records, made once: half with a saved description, a quarter an image.
void MakeRecordFolders() {
  static const bool made = [] {
    int i = 0;
    for (int key : DeletedKeys()) {
      const fs::path folder = RecordFolderPath(Folder(), key);
      fs::create_directories(folder);
      if (i % 2 == 0) WriteFile(folder / kDescriptionFile, "About the film\r\n");
      if (i % 4 == 0) WriteFile(folder / "000.jpg", "a picture");
      ++i;
    }
    return true;
  }();
  (void)made;
}

// A fresh catalogue of kRecords with its file in Folder, and its whole view.
struct TCatalogue {
  std::unique_ptr<TSDataBase> db = std::make_unique<TSDataBase>();
  TSDataSet view{db};
  TPendingFileChanges pending;
  TCoverCache covers;
  TCatalogue() {
    bench::AddBenchFields(*db);
    bench::FillBenchCatalogue(*db, kRecords);
    db->FileName = Folder() / "Bench.kxb";
    view.Refresh();
  }
};

// A fresh catalogue for a round, made with the timing paused (the last round's goes outside it too); the
// caller resumes the timing.
TCatalogue& Fresh(benchmark::State& state, std::unique_ptr<TCatalogue>& held) {
  state.PauseTiming();
  held.reset();
  held = std::make_unique<TCatalogue>();
  return *held;
}

void BM_EngineDeleteFloor(benchmark::State& state) {
  const std::vector<int> keys = DeletedKeys();
  std::unique_ptr<TCatalogue> fresh;
  for (auto _ : state) {
    TCatalogue& catalogue = Fresh(state, fresh);
    state.ResumeTiming();
    for (int key : keys) catalogue.db->DeleteRecord(key);
    benchmark::DoNotOptimize(catalogue.db->RecordCount());
  }
}

void BM_DeleteUiThread(benchmark::State& state) {
  MakeRecordFolders();
  std::unique_ptr<TCatalogue> fresh;
  for (auto _ : state) {
    TCatalogue& catalogue = Fresh(state, fresh);
    TRecordDeletionOutcome outcome;
    StageRecordDeletions(RecordDeletionInputOf(*catalogue.db, DeletedKeys()), outcome);
    state.ResumeTiming();
    TakeRecordDeletions(outcome, *catalogue.db, &catalogue.view, catalogue.pending, catalogue.covers, {});
    state.PauseTiming();
    if (catalogue.view.Count() != kRecords - static_cast<int>(outcome.Keys.size())) state.SkipWithError("view");
    UndoRecordDeletions(outcome);
    state.ResumeTiming();
  }
}

void BM_DeleteWhole(benchmark::State& state) {
  MakeRecordFolders();
  std::unique_ptr<TCatalogue> fresh;
  for (auto _ : state) {
    TCatalogue& catalogue = Fresh(state, fresh);
    TRecordDeletionOutcome outcome;
    state.ResumeTiming();
    StageRecordDeletions(RecordDeletionInputOf(*catalogue.db, DeletedKeys()), outcome);
    TakeRecordDeletions(outcome, *catalogue.db, &catalogue.view, catalogue.pending, catalogue.covers, {});
    state.PauseTiming();
    UndoRecordDeletions(outcome);
    state.ResumeTiming();
  }
}

void BM_ViewRemoveKeyOneByOne(benchmark::State& state) {
  const std::vector<int> keys = DeletedKeys();
  std::unique_ptr<TCatalogue> fresh;
  for (auto _ : state) {
    TCatalogue& catalogue = Fresh(state, fresh);
    state.ResumeTiming();
    for (int key : keys) catalogue.view.RemoveKey(key);
  }
}

void BM_ViewRemoveKeys(benchmark::State& state) {
  const std::vector<int> keys = DeletedKeys();
  std::unique_ptr<TCatalogue> fresh;
  for (auto _ : state) {
    TCatalogue& catalogue = Fresh(state, fresh);
    state.ResumeTiming();
    catalogue.view.RemoveKeys(keys);
  }
}

void Rounds(benchmark::internal::Benchmark* b) {
  b->Iterations(1)->Repetitions(kRounds)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_EngineDeleteFloor)->Apply(Rounds);
BENCHMARK(BM_DeleteUiThread)->Apply(Rounds);
BENCHMARK(BM_DeleteWhole)->Apply(Rounds);
BENCHMARK(BM_ViewRemoveKeyOneByOne)->Apply(Rounds);
BENCHMARK(BM_ViewRemoveKeys)->Apply(Rounds);

}  // namespace

int main(int argc, char** argv) {
  const int result = bench::RunAndPrintRatios(argc, argv,
                                              {{"BM_DeleteUiThread", "BM_EngineDeleteFloor"},
                                               {"BM_DeleteWhole", "BM_EngineDeleteFloor"},
                                               {"BM_ViewRemoveKeyOneByOne", "BM_ViewRemoveKeys"}});
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return result;
}
