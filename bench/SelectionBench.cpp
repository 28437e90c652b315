// The main window's multi-selection over a view of 100,000 records: marking every row as one range (a
// Shift-click from the first row to the last) and reading the keys of the marks, against its baseline,
// copying the same number of integers into a std::unordered_set and into a std::set. The status text is
// left out of the first (no status sink), as it sums record values; BM_MarkAllRowsWithStatus adds it.
// The ratios of the medians over the repetitions are printed at the end.
//   KADROLIX_BENCH_RECORDS=N  changes the number of records.
#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

#include "BenchMedians.h"
#include "SDataSetU.h"
#include "SelectedKeysU.h"

namespace {

struct TBenchView {
  TBenchView() {
    db->AddField("Name", "Name", 1, "string[255]");
    db->AddField("Time", "Time", 1, "integer");
    db->AddField("Size", "Size", 1, "integer");
    for (int i = 0; i < bench::EnvNumber("KADROLIX_BENCH_RECORDS", 100000); ++i) {
      const int key = db->AppendRecord();
      db->SetValue(key, "Time", Variant(90 + i % 60));
      db->SetValue(key, "Size", Variant(700 + i % 800));
    }
    view.Refresh();
  }
  std::unique_ptr<TSDataBase> db = std::make_unique<TSDataBase>();
  TSDataSet view{db};
};

TBenchView& View() {
  static TBenchView view;
  return view;
}

void BM_MarkAllRowsAndReadKeys(benchmark::State& state) {
  TSDataSet& view = View().view;
  TSelectedKeys selection;
  selection.SetDataSet(&view);
  for (auto _ : state) {
    selection.Clear();
    selection.ToggleRange(0, view.Count() - 1);
    std::vector<int> keys = selection.Keys();
    benchmark::DoNotOptimize(keys.data());
  }
  state.SetItemsProcessed(state.iterations() * view.Count());
}

// The same with the status text, which sums Time and Size over the marked records.
void BM_MarkAllRowsWithStatus(benchmark::State& state) {
  TSDataSet& view = View().view;
  TSelectedKeys selection;
  selection.SetDataSet(&view);
  std::size_t length = 0;
  selection.OnStatusText = [&](const std::string& text) { length += text.size(); };
  for (auto _ : state) {
    selection.Clear();
    selection.ToggleRange(0, view.Count() - 1);
    std::vector<int> keys = selection.Keys();
    benchmark::DoNotOptimize(keys.data());
  }
  benchmark::DoNotOptimize(length);
  state.SetItemsProcessed(state.iterations() * view.Count());
}

void BM_BaselineUnorderedSet(benchmark::State& state) {
  const std::vector<int>& source = View().view.Keys();
  for (auto _ : state) {
    std::unordered_set<int> set(source.begin(), source.end());
    benchmark::DoNotOptimize(set.size());
  }
  state.SetItemsProcessed(state.iterations() * source.size());
}

void BM_BaselineSet(benchmark::State& state) {
  const std::vector<int>& source = View().view.Keys();
  for (auto _ : state) {
    std::set<int> set(source.begin(), source.end());
    benchmark::DoNotOptimize(set.size());
  }
  state.SetItemsProcessed(state.iterations() * source.size());
}
}  // namespace

BENCHMARK(BM_MarkAllRowsAndReadKeys)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MarkAllRowsWithStatus)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BaselineUnorderedSet)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BaselineSet)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  return bench::RunAndPrintRatios(argc, argv,
                                  {{"BM_MarkAllRowsAndReadKeys", "BM_BaselineUnorderedSet"},
                                   {"BM_MarkAllRowsAndReadKeys", "BM_BaselineSet"},
                                   {"BM_MarkAllRowsWithStatus", "BM_BaselineUnorderedSet"}});
}
