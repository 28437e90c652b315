// A header click on the record table of 100,000 records (the model's sort path: sort state, the view's
// sort, the model reset) against TSDataSet::Sort of the same fields in the same direction. Each click on
// the primary column flips the direction, so both sides alternate ascending and descending. The ratios of
// the medians over the repetitions are printed at the end.
//   KADROLIX_BENCH_RECORDS=N  changes the number of records.
#include <benchmark/benchmark.h>

#include "BenchCatalogue.h"
#include "BenchMedians.h"
#include "RecordTableModelU.h"
#include "SDataSetU.h"
#include "SettingsU.h"

namespace {

TSDataBase* Catalogue() {
  static TSDataBase* db = [] {
    auto* made = new TSDataBase;
    bench::AddBenchFields(*made);
    bench::FillBenchCatalogue(*made, bench::EnvNumber("KADROLIX_BENCH_RECORDS", 100000));
    return made;
  }();
  return db;
}

const char* const kColumns[] = {"NFilm", "Name", "Year", "Genre", "Size"};

void ShowColumns(TSDataSet& ds, TMainSettValues& settings) {
  ds.Refresh();
  settings.Columns.Clear();
  for (const char* field : kColumns) {
    settings.Columns.Add(field);
    ds.AddField(field);
  }
}

// Column: the clicked view column; Other: the secondary field.
void HeaderClick(benchmark::State& state, int column, const char* other) {
  TSDataBase* db = Catalogue();
  TSDataSet ds(db);
  TMainSettValues settings;
  ShowColumns(ds, settings);
  settings.SortFieldName = kColumns[column];
  settings.SortFieldNameOld = other;
  TRecordTableModel model(ds, settings);
  for (auto _ : state) {
    model.ClickHeader(column);
    benchmark::DoNotOptimize(ds.Keys().data());
  }
  state.counters["rows"] = model.rowCount();
}

void ViewSort(benchmark::State& state, int column, const char* other) {
  TSDataBase* db = Catalogue();
  TSDataSet ds(db);
  TMainSettValues settings;
  ShowColumns(ds, settings);
  bool descending = false;
  for (auto _ : state) {
    descending = !descending;
    ds.Sort(kColumns[column], other, descending);
    benchmark::DoNotOptimize(ds.Keys().data());
  }
  state.counters["rows"] = ds.Count();
}

void BM_HeaderClickYear(benchmark::State& state) { HeaderClick(state, 2, "Name"); }
void BM_ViewSortYear(benchmark::State& state) { ViewSort(state, 2, "Name"); }
void BM_HeaderClickName(benchmark::State& state) { HeaderClick(state, 1, "Year"); }
void BM_ViewSortName(benchmark::State& state) { ViewSort(state, 1, "Year"); }

}  // namespace

BENCHMARK(BM_HeaderClickYear)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ViewSortYear)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HeaderClickName)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ViewSortName)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  return bench::RunAndPrintRatios(argc, argv,
                                  {{"BM_HeaderClickYear", "BM_ViewSortYear"}, {"BM_HeaderClickName", "BM_ViewSortName"}});
}
