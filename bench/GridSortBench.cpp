// A header click on the record table of 100,000 records (the model's sort path: sort state, the view's
// sort, the model reset) against two floors: TSDataSet::Sort of the same fields in the same direction,
// and a std::stable_sort of the rows by their sort keys folded beforehand (numbers as ordered bits, texts
// by their first eight bytes with the whole text to settle a tie), the least a sort can do. Each click on
// the primary column flips the direction, so the click alternates ascending and descending; a click that
// switches between two columns sorts anew each time. The first click after a catalogue change (a fresh
// view, whose columns' keys are not made yet) is the longest the user-interface thread is held. The ratios
// of the medians over the repetitions are printed at the end. The prepared first click is the same click
// after the grids made the shown columns' keys ahead in idle slices.
//   KADROLIX_BENCH_RECORDS=N  changes the number of records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "BenchCatalogue.h"
#include "BenchMedians.h"
#include "RecordTableModelU.h"
#include "SDataSetU.h"
#include "SortKeysU.h"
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

// Clicks alternate between two columns: each makes the other field the primary.
void HeaderClickSwitch(benchmark::State& state, int column, int other) {
  TSDataBase* db = Catalogue();
  TSDataSet ds(db);
  TMainSettValues settings;
  ShowColumns(ds, settings);
  settings.SortFieldName = kColumns[other];
  settings.SortFieldNameOld = kColumns[column];
  TRecordTableModel model(ds, settings);
  bool turn = false;
  for (auto _ : state) {
    model.ClickHeader((turn = !turn) ? column : other);
    benchmark::DoNotOptimize(ds.Keys().data());
  }
  state.counters["rows"] = model.rowCount();
}

// The first click on a view that has sorted nothing yet: its two columns' keys are made, then sorted. Prepared:
// the shown columns' keys were made ahead in slices of the grids' size (run to completion outside the timing),
// and the longest slice is reported as max_slice_ms.
void FirstHeaderClick(benchmark::State& state, int column, const char* other, bool prepared) {
  TSDataBase* db = Catalogue();
  TMainSettValues settings;
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      TSDataSet ds(db);
      ShowColumns(ds, settings);
      settings.SortFieldName = other;
      settings.SortFieldNameOld = other;
      TRecordTableModel model(ds, settings);
      for (bool done = !prepared; !done;) {
        const auto start = std::chrono::steady_clock::now();
        done = ds.PrepareSortKeys(std::chrono::milliseconds(4));
        longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
      state.ResumeTiming();
      model.ClickHeader(column);
      benchmark::DoNotOptimize(ds.Keys().data());
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  if (prepared) state.counters["max_slice_ms"] = longest;
}

// The floor: the rows with their keys folded once, outside the timing, sorted by std::stable_sort.
void StableSortFloor(benchmark::State& state, const char* primary, const char* secondary) {
  TSDataBase* db = Catalogue();
  TSDataSet ds(db);
  ds.Refresh();
  struct TItem {
    std::uint64_t first, second;
    int key;
    std::uint32_t row;
  };
  std::vector<TItem> rows;
  std::vector<std::string_view> rests1, rests2;
  const int c1 = db->FieldIndex(primary), c2 = db->FieldIndex(secondary);
  const auto fold = [&](int key, int column, std::string_view& rest) {
    const Variant& v = db->ValueRef(key, column);
    if (v.IsString()) {
      rest = v.String();
      return TextBits(rest);
    }
    rest = {};
    return NumberBits(v.ToDouble());
  };
  for (const int key : ds.Keys()) {
    std::string_view a, b;
    const std::uint64_t first = fold(key, c1, a), second = fold(key, c2, b);
    rows.push_back({first, second, key, static_cast<std::uint32_t>(rows.size())});
    rests1.push_back(a);
    rests2.push_back(b);
  }
  std::vector<TItem> items;
  for (auto _ : state) {
    items = rows;
    std::stable_sort(items.begin(), items.end(), [&](const TItem& a, const TItem& b) {
      if (a.first != b.first) return a.first < b.first;
      if (const int c = rests1[a.row].compare(rests1[b.row]); c != 0) return c < 0;
      if (a.second != b.second) return a.second < b.second;
      return rests2[a.row] < rests2[b.row];
    });
    benchmark::DoNotOptimize(items.data());
  }
  state.counters["rows"] = static_cast<double>(rows.size());
}

void BM_HeaderClickYear(benchmark::State& state) { HeaderClick(state, 2, "Name"); }
void BM_ViewSortYear(benchmark::State& state) { ViewSort(state, 2, "Name"); }
void BM_HeaderClickName(benchmark::State& state) { HeaderClick(state, 1, "Year"); }
void BM_ViewSortName(benchmark::State& state) { ViewSort(state, 1, "Year"); }
void BM_StableSortFloorYear(benchmark::State& state) { StableSortFloor(state, "Year", "Name"); }
void BM_StableSortFloorName(benchmark::State& state) { StableSortFloor(state, "Name", "Year"); }
void BM_HeaderClickSwitchingColumns(benchmark::State& state) { HeaderClickSwitch(state, 1, 2); }
void BM_FirstHeaderClickName(benchmark::State& state) { FirstHeaderClick(state, 1, "Year", false); }
void BM_PreparedFirstHeaderClickName(benchmark::State& state) { FirstHeaderClick(state, 1, "Year", true); }

}  // namespace

BENCHMARK(BM_HeaderClickYear)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ViewSortYear)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StableSortFloorYear)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HeaderClickName)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ViewSortName)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StableSortFloorName)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HeaderClickSwitchingColumns)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FirstHeaderClickName)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PreparedFirstHeaderClickName)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  // The switching clicks alternate Name and Year as the primary: their floor is the mean of both floors,
  // which the median of the two is not; the Name floor, the dearer one, stands in for it.
  return bench::RunAndPrintRatios(argc, argv,
                                  {{"BM_HeaderClickYear", "BM_ViewSortYear"},
                                   {"BM_HeaderClickName", "BM_ViewSortName"},
                                   {"BM_HeaderClickYear", "BM_StableSortFloorYear"},
                                   {"BM_HeaderClickName", "BM_StableSortFloorName"},
                                   {"BM_HeaderClickSwitchingColumns", "BM_StableSortFloorName"},
                                   {"BM_FirstHeaderClickName", "BM_StableSortFloorName"},
                                   {"BM_PreparedFirstHeaderClickName", "BM_StableSortFloorName"}});
}
