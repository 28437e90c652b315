// Adding 1,000 checked auto-fill results to a new catalogue against its floor: the same records made
// with the store's own record operations.
// - BM_AddScanRecords: the adding job without the pause (records from a scan store with the values a
//   scan gives: titles, year, quality, size, time, technical data, numbers, date), run to its end;
// - BM_AppendAndSetValues: the floor, AppendRecord and SetValue of the same fields on the same catalogue.
// The figure is the ratio of the medians.
//   KADROLIX_BENCH_RECORDS=N changes the number of records (1000), KADROLIX_BENCH_ROUNDS=N the rounds (9).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <filesystem>
#include <memory>
#include <string>

#include "AddScanRecordsU.h"
#include "BenchMedians.h"
#include "ScanStoreU.h"
#include "SettingsU.h"
#include "dmMainU.h"

namespace fs = std::filesystem;

namespace {

using bench::EnvNumber;

const int kRecords = EnvNumber("KADROLIX_BENCH_RECORDS", 1000);
const int kRounds = EnvNumber("KADROLIX_BENCH_ROUNDS", 9);

const fs::path& Folder() {
  static const fs::path folder = fs::temp_directory_path() / ("kadrolix-add-bench-" + std::to_string(::getpid()));
  return folder;
}

using TValues = std::vector<std::pair<const char*, Variant>>;
// The values of result I.
TValues ValuesOf(int i) {
  return {{"Name", Variant("Film " + std::to_string(i))},
          {"OrigName", Variant("Original " + std::to_string(i))},
          {"Year", Variant("1999")},
          {"Quality", Variant("DVDRip")},
          {"Size", Variant(static_cast<std::int32_t>(700 + i))},
          {"Time", Variant(static_cast<std::int32_t>(90 + i % 60))},
          {"VideoCodec", Variant("XVID")},
          {"FrameWidth", Variant(static_cast<std::int32_t>(640))},
          {"FrameHeight", Variant(static_cast<std::int32_t>(480))},
          {"NFilm", Variant(static_cast<std::int32_t>(i + 1))},
          {"NDisc", Variant(static_cast<std::int32_t>(1))},
          {"Date", Variant("14.12.2026")}};
}

std::shared_ptr<TScanStore> Results() {
  auto store = std::make_shared<TScanStore>();
  for (int i = 0; i < kRecords; ++i) {
    const int key = store->AppendScanRecord();
    for (const auto& [field, value] : ValuesOf(i)) store->ScanDataBase().SetValue(key, field, value);
  }
  store->RefreshView();
  return store;
}

// A new empty catalogue with a file, as open, for one round.
class TRound {
 public:
  explicit TRound(int round) {
    const fs::path folder = Folder() / std::to_string(round);
    fs::create_directories(folder);
    CreateNewDataBase(folder / "Films.kxb");
  }
  ~TRound() { CloseDataBase(); }

 private:
  TScopedOpenCatalogue catalogue_;
};

int round_ = 0;

void BM_AppendAndSetValues(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto round = std::make_unique<TRound>(++round_);
    TSDataBase& db = *MainDataBase();
    state.ResumeTiming();
    for (int i = 0; i < kRecords; ++i) {
      const int key = db.AppendRecord();
      for (const auto& [field, value] : ValuesOf(i)) db.SetValue(key, field, value);
    }
    state.PauseTiming();
    if (db.RecordCount() != kRecords) state.SkipWithError("append");
    round.reset();
    state.ResumeTiming();
  }
}

void BM_AddScanRecords(benchmark::State& state) {
  const std::shared_ptr<TScanStore> store = Results();
  for (auto _ : state) {
    state.PauseTiming();
    auto round = std::make_unique<TRound>(++round_);
    auto result = std::make_shared<TAddScanResult>();
    TAddScanOptions options;
    options.Pause = std::chrono::milliseconds(0);
    std::unique_ptr<TJob> job = MakeAddScanRecordsJob(store, options, result);
    QEventLoop loop;
    QObject::connect(job.get(), &TJob::Finished, &loop, &QEventLoop::quit);
    state.ResumeTiming();
    job->Start();
    loop.exec();
    state.PauseTiming();
    if (!job->Error().empty() || MainDataBase()->RecordCount() != kRecords) state.SkipWithError("add");
    job.reset();
    round.reset();
    state.ResumeTiming();
  }
}

void Rounds(benchmark::internal::Benchmark* b) {
  b->Iterations(1)->Repetitions(kRounds)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_AppendAndSetValues)->Apply(Rounds);
BENCHMARK(BM_AddScanRecords)->Apply(Rounds);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  TScopedSettings settings(Folder());
  const int result = bench::RunAndPrintRatios(argc, argv, {{"BM_AddScanRecords", "BM_AppendAndSetValues"}});
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return result;
}
