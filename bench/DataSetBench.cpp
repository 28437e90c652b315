// The data-set view on a 100,000-record catalogue, each hot path beside its baseline:
// - rebuilding the view with a filter and sorting it by two fields, against copying the same two values
//   of the same records into a vector and std::stable_sort;
// - the main window's incremental search (one or-group of "contains" masks over its 23 search fields),
//   against a plain substring scan over the same texts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BenchCatalogue.h"
#include "CodePageU.h"
#include "SDataSetU.h"

namespace {
constexpr int kRecords = 100000;

const std::vector<std::string> kSearchFields = {
    "NFilm",     "NDisc",      "Name",       "OrigName",   "Genre",      "ProducedBy",     "Producer",    "Actors",
    "Year",      "Date",       "Quality",    "Lang",       "Group",      "Medium",         "Subtitles",   "VideoCodec",
    "VideoContainer", "UserField1", "UserField2", "UserField3", "UserField4", "UserField5", "UserField6"};

TSDataBase* Catalogue() {
  static TSDataBase* db = [] {
    auto* made = new TSDataBase;
    bench::AddBenchFields(*made);
    bench::FillBenchCatalogue(*made, kRecords);
    return made;
  }();
  return db;
}

const std::vector<std::string> kFilter = {"Year=>1960", "Rating=>1"};
constexpr const char* kSort1 = "Year";
constexpr const char* kSort2 = "Name";

// --- Filter and sort -----------------------------------------------------------------------------------

void BM_RefreshWithFilterAndSort(benchmark::State& state) {
  TSDataBase* db = Catalogue();
  TSDataSet ds(db);
  ds.Filter().AddGroup(kFilter, false);
  for (auto _ : state) {
    ds.Refresh();
    ds.Sort(kSort1, kSort2, false);
    benchmark::DoNotOptimize(ds.Keys().data());
  }
  state.counters["rows"] = ds.Count();
}
BENCHMARK(BM_RefreshWithFilterAndSort)->Unit(benchmark::kMillisecond);

void BM_BaselineStableSortOfTheSameValues(benchmark::State& state) {
  TSDataBase* db = Catalogue();
  TSDataSet ds(db);
  ds.Filter().AddGroup(kFilter, false);
  ds.Refresh();
  const std::vector<int> keys = ds.Keys();
  const int c1 = db->FieldIndex(kSort1), c2 = db->FieldIndex(kSort2);
  struct TItem {
    int year;
    std::string name;
    int key;
  };
  for (auto _ : state) {
    std::vector<TItem> items;
    items.reserve(keys.size());
    for (const int key : keys)
      items.push_back({db->ValueRef(key, c1).Integer(), std::string(db->ValueRef(key, c2).String()), key});
    std::stable_sort(items.begin(), items.end(), [](const TItem& a, const TItem& b) {
      if (a.year != b.year) return a.year < b.year;
      return a.name < b.name;
    });
    benchmark::DoNotOptimize(items.data());
  }
  state.counters["rows"] = static_cast<double>(keys.size());
}
BENCHMARK(BM_BaselineStableSortOfTheSameValues)->Unit(benchmark::kMillisecond);

// --- Incremental search --------------------------------------------------------------------------------

const std::string& Needle() {
  static const std::string needle = codepage::FromUtf8("ночь");
  return needle;
}

void BM_SearchConditionOver23Fields(benchmark::State& state) {
  TSDataBase* db = Catalogue();
  TSDataSet ds(db);
  std::vector<std::string> lines;
  for (const std::string& field : kSearchFields) lines.push_back(field + "==*" + Needle() + "*");
  ds.Filter().AddGroup(lines, true);
  for (auto _ : state) {
    ds.Refresh();
    benchmark::DoNotOptimize(ds.Keys().data());
  }
  state.counters["rows"] = ds.Count();
}
BENCHMARK(BM_SearchConditionOver23Fields)->Unit(benchmark::kMillisecond);

void BM_BaselineSubstringScan(benchmark::State& state) {
  TSDataBase* db = Catalogue();
  std::vector<int> columns;
  for (const std::string& field : kSearchFields) columns.push_back(db->FieldIndex(field));
  std::size_t found = 0;
  for (auto _ : state) {
    std::vector<int> keys;
    for (int key = 0; key < db->SlotCount(); ++key) {
      if (db->IsDeleted(key)) continue;
      for (const int column : columns) {
        Variant::TTextBuffer buffer;
        if (db->ValueRef(key, column).Text(buffer).find(Needle()) != std::string_view::npos) {
          keys.push_back(key);
          break;
        }
      }
    }
    found = keys.size();
    benchmark::DoNotOptimize(keys.data());
  }
  state.counters["rows"] = static_cast<double>(found);
}
BENCHMARK(BM_BaselineSubstringScan)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
