// The import, against baselines measured in the same run:
//   BM_ImportCatalogue  a catalogue of 100,000 records without images read for import (only read), its
//                       records appended to a new catalogue, and the result saved;
//   BM_LoadAndSave      the store's own load of that catalogue and a save of it: the floor of the first.
//   BM_ImportWorkbook   a workbook of 10,000 rows read into the grid and its rows appended to a new
//                       catalogue;
//   BM_FreeXLCells      FreeXL opening the workbook and reading every cell of its first sheet: the floor
//                       of the second.
// Repetitions run interleaved; the ratios are printed from the medians.
//   KADROLIX_BENCH_RECORDS=N  changes the number of catalogue records, KADROLIX_BENCH_ROUNDS=N the
//                             repetitions (7).
#include <benchmark/benchmark.h>
#include <freexl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchCatalogue.h"
#include "BenchMedians.h"
#include "CatalogueImportU.h"
#include "DefaultSchemaU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "WorkbookReaderU.h"

namespace fs = std::filesystem;

namespace {
const int kRepetitions = bench::EnvNumber("KADROLIX_BENCH_ROUNDS", 7);

struct TBenchFiles {
  fs::path folder, source, saved, workbook;
};

void Fail(const std::string& error) {
  std::fprintf(stderr, "%s\n", error.c_str());
  std::abort();
}

const TBenchFiles& Files() {
  static const TBenchFiles files = [] {
    TBenchFiles f;
    f.folder = fs::temp_directory_path() / ("kadrolix-import-bench-" + std::to_string(::getpid()));
    fs::create_directories(f.folder / "source");
    fs::create_directories(f.folder / "target");
    f.source = f.folder / "source" / "source.kxb";
    f.saved = f.folder / "target" / "saved.kxb";
    f.workbook = fs::path(KADROLIX_BENCH_DATA) / "import-10000.xls";
    TSDataBase db;
    bench::AddBenchFields(db);
    bench::FillBenchCatalogue(db, bench::EnvNumber("KADROLIX_BENCH_RECORDS", 100000));
    db.Signature = kCatalogueSignature;
    db.SetVersion(kCurrentCatalogueVersion);
    std::string error;
    if (!db.SaveToFile(f.source, &error)) Fail(error);
    return f;
  }();
  return files;
}

// An empty catalogue of the current schema for the target file.
std::unique_ptr<TOpenCatalogue> NewTarget(const fs::path& file) {
  auto open = std::make_unique<TOpenCatalogue>();
  open->DataBase = std::make_unique<TSDataBase>();
  AddDefaultFields(*open->DataBase, file);
  open->DataBase->Signature = kCatalogueSignature;
  open->DataBase->SetVersion(kCurrentCatalogueVersion);
  return open;
}

TImportOptions Options() {
  TImportOptions options;
  options.Today = options.Rows.Today = "15.12.2026";
  options.Rows.GenreSeparator = ";";
  return options;
}

void BM_ImportCatalogue(benchmark::State& state) {
  const TBenchFiles& f = Files();
  for (auto _ : state) {
    TImportLog log;
    std::vector<int> keys;
    auto target = NewTarget(f.saved);
    AppendCatalogueRecords(ReadSourceCatalogue(f.source, log), *target, Options(), log, keys);
    std::string error;
    if (!target->DataBase->SaveToFile(f.saved, &error)) Fail(error);
    benchmark::DoNotOptimize(keys.size());
  }
}

void BM_LoadAndSave(benchmark::State& state) {
  const TBenchFiles& f = Files();
  for (auto _ : state) {
    TSDataBase db;
    std::string error;
    if (!db.LoadFromFile(f.source, &error) || !db.SaveToFile(f.saved, &error)) Fail(error);
    benchmark::DoNotOptimize(db.RecordCount());
  }
}

void BM_ImportWorkbook(benchmark::State& state) {
  const TBenchFiles& f = Files();
  TColumnMap map;
  const char* fields[] = {"Name", "Genre", "Year", "Time", "Rating"};
  for (int c = 0; c < 5; ++c) map.Map(c, fields[c]);
  for (auto _ : state) {
    const TWorkbook book = ReadWorkbook(f.workbook);
    TImportLog log;
    std::vector<int> keys;
    auto target = NewTarget(f.folder / "target" / "book.kxb");
    AppendWorkbookRows(book.Sheet, book.Grid, map, *target, Options(), log, keys);
    if (keys.size() != 10000) Fail("rows missing");
  }
}

void BM_FreeXLCells(benchmark::State& state) {
  const TBenchFiles& f = Files();
  for (auto _ : state) {
    const void* handle = nullptr;
    if (freexl_open(f.workbook.c_str(), &handle) != FREEXL_OK || freexl_select_active_worksheet(handle, 0) != FREEXL_OK)
      Fail("workbook");
    unsigned int rows = 0;
    unsigned short columns = 0;
    freexl_worksheet_dimensions(handle, &rows, &columns);
    std::size_t bytes = 0;
    for (unsigned int r = 0; r < rows; ++r)
      for (unsigned short c = 0; c < columns; ++c) {
        FreeXL_CellValue cell;
        freexl_get_cell_value(handle, r, c, &cell);
        bytes += cell.type;
      }
    freexl_close(handle);
    benchmark::DoNotOptimize(bytes);
  }
}

void Rounds(benchmark::internal::Benchmark* b) {
  b->Repetitions(kRepetitions)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()->ReportAggregatesOnly(true);
}

BENCHMARK(BM_ImportCatalogue)->Apply(Rounds);
BENCHMARK(BM_LoadAndSave)->Apply(Rounds);
BENCHMARK(BM_ImportWorkbook)->Apply(Rounds);
BENCHMARK(BM_FreeXLCells)->Apply(Rounds);
}  // namespace

int main(int argc, char** argv) {
  // Repetitions run interleaved unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  const int result = bench::RunAndPrintRatios(
      static_cast<int>(args.size()), args.data(),
      {{"BM_ImportCatalogue", "BM_LoadAndSave"}, {"BM_ImportWorkbook", "BM_FreeXLCells"}});
  std::error_code error;
  fs::remove_all(Files().folder, error);
  return result;
}
