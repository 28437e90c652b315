// The data-set view on a catalogue of 100,000 records, each hot path beside its baseline:
// - rebuilding the view with a filter and sorting it by two fields, against copying the same two values
//   of the same records into a vector and std::stable_sort;
// - the main window's incremental search (one or-group of "contains" masks over its 23 search fields),
//   against its floor, a scan of a prepared lower-cased search text of every record held in one buffer
//   (record by record with string_view::find, and in one pass over the whole buffer with memmem), and
//   against a plain substring scan of the values that folds case as the search does.
// The searches alternate between two texts neither of which holds the other, so that every search is a
// full one; BM_SearchOneLetterMore shows the search that extends the last one, BM_SearchFirstOfItsFields
// the first search, which also prepares the texts.
//
// Every benchmark runs once per round, next to its baseline, for several rounds; the ratios are those of
// the medians over the rounds.
//   KADROLIX_BENCH_RECORDS=N  changes the number of records.
//   KADROLIX_BENCH_ROUNDS=N   changes the number of rounds (5).
#include <benchmark/benchmark.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "BenchCatalogue.h"
#include "BenchMedians.h"
#include "CodePageU.h"
#include "SDataSetU.h"

namespace {

using bench::EnvNumber;

const int kRecords = EnvNumber("KADROLIX_BENCH_RECORDS", 100000);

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
    for (const int key : keys) {
      Variant::TTextBuffer buffer;
      items.push_back({db->ValueRef(key, c1).ToInteger(), std::string(db->ValueRef(key, c2).Text(buffer)), key});
    }
    std::stable_sort(items.begin(), items.end(), [](const TItem& a, const TItem& b) {
      if (a.year != b.year) return a.year < b.year;
      return a.name < b.name;
    });
    benchmark::DoNotOptimize(items.data());
  }
  state.counters["rows"] = static_cast<double>(keys.size());
}

// --- Incremental search --------------------------------------------------------------------------------

// The two texts searched in turn, lower-cased, as a mask holds them.
const std::array<std::string, 2>& Needles() {
  static const std::array<std::string, 2> needles = {codepage::FromUtf8("ночь"), codepage::FromUtf8("море")};
  return needles;
}

std::vector<std::string> SearchLines(std::string_view text) {
  std::vector<std::string> lines;
  for (const std::string& field : kSearchFields) lines.push_back(field + "==*" + std::string(text) + "*");
  return lines;
}

void Search(TSDataSet& ds, const std::vector<std::string>& lines) {
  ds.Filter().Clear();
  ds.Filter().AddGroup(lines, true);
  ds.Refresh();
}

void BM_SearchConditionOver23Fields(benchmark::State& state) {
  TSDataBase* db = Catalogue();
  TSDataSet ds(db);
  const std::array<std::vector<std::string>, 2> lines = {SearchLines(Needles()[0]), SearchLines(Needles()[1])};
  Search(ds, lines[1]);  // the texts are prepared by the first search (see BM_SearchFirstOfItsFields)
  std::size_t turn = 0, found = 0;
  for (auto _ : state) {
    Search(ds, lines[turn ^= 1]);
    found += static_cast<std::size_t>(ds.Count());
    benchmark::DoNotOptimize(ds.Keys().data());
  }
  state.counters["rows"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

// The first search over a set of fields, which prepares the search texts of every record.
void BM_SearchFirstOfItsFields(benchmark::State& state) {
  TSDataBase* db = Catalogue();
  const std::vector<std::string> lines = SearchLines(Needles()[0]);
  for (auto _ : state) {
    TSDataSet ds(db);
    Search(ds, lines);
    benchmark::DoNotOptimize(ds.Keys().data());
  }
}

// Typing one letter more: the search looks only at the hits of the search before.
void BM_SearchOneLetterMore(benchmark::State& state) {
  TSDataBase* db = Catalogue();
  TSDataSet ds(db);
  const std::string& word = Needles()[1];
  const std::vector<std::string> shorter = SearchLines(word.substr(0, word.size() - 1)), longer = SearchLines(word);
  for (auto _ : state) {
    state.PauseTiming();
    Search(ds, shorter);
    state.ResumeTiming();
    Search(ds, longer);
    benchmark::DoNotOptimize(ds.Keys().data());
  }
  state.counters["rows"] = ds.Count();
}

// The floor: every record's 23 field texts lower-cased with "ё" read as "е", each followed by a separator,
// all in one buffer, made once before measuring.
struct TFloorTexts {
  std::string buffer;
  std::vector<std::size_t> start;  // of each record, and the buffer's end
  std::vector<int> key;
};

const std::array<unsigned char, 256>& Fold() {
  static const std::array<unsigned char, 256> fold = [] {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(codepage::ToLower(static_cast<char>(i)));
    t[0xB8] = 0xE5;  // ё read as е
    return t;
  }();
  return fold;
}

const TFloorTexts& FloorTexts() {
  static const TFloorTexts texts = [] {
    TSDataBase* db = Catalogue();
    const auto& fold = Fold();
    TFloorTexts t;
    std::vector<int> columns;
    for (const std::string& field : kSearchFields) columns.push_back(db->FieldIndex(field));
    for (int key = 0; key < db->SlotCount(); ++key) {
      if (db->IsDeleted(key)) continue;
      t.start.push_back(t.buffer.size());
      t.key.push_back(key);
      for (const int column : columns) {
        Variant::TTextBuffer scratch;
        for (const char c : db->ValueRef(key, column).Text(scratch)) t.buffer += static_cast<char>(fold[static_cast<unsigned char>(c)]);
        t.buffer += 'F';
      }
    }
    t.start.push_back(t.buffer.size());
    return t;
  }();
  return texts;
}

void BM_SearchFloor(benchmark::State& state) {
  const TFloorTexts& t = FloorTexts();
  std::size_t turn = 0, found = 0;
  for (auto _ : state) {
    const std::string_view needle = Needles()[turn ^= 1];
    std::vector<int> keys;
    for (std::size_t r = 0; r + 1 < t.start.size(); ++r) {
      const std::string_view text(t.buffer.data() + t.start[r], t.start[r + 1] - t.start[r]);
      if (text.find(needle) != std::string_view::npos) keys.push_back(t.key[r]);
    }
    found += keys.size();
    benchmark::DoNotOptimize(keys.data());
  }
  state.counters["rows"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_SearchFloorWholeBuffer(benchmark::State& state) {
  const TFloorTexts& t = FloorTexts();
  std::size_t turn = 0, found = 0;
  for (auto _ : state) {
    const std::string_view needle = Needles()[turn ^= 1];
    std::vector<int> keys;
    std::size_t from = 0, r = 0;
    const std::size_t size = t.buffer.size();
    while (from < size) {
      const void* hit = ::memmem(t.buffer.data() + from, size - from, needle.data(), needle.size());
      if (!hit) break;
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - t.buffer.data());
      r = static_cast<std::size_t>(std::upper_bound(t.start.begin() + r, t.start.end(), at) - t.start.begin()) - 1;
      keys.push_back(t.key[r]);
      from = t.start[r + 1];
    }
    found += keys.size();
    benchmark::DoNotOptimize(keys.data());
  }
  state.counters["rows"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

// The values' texts folded one by one, as they stand in the records, and searched.
void BM_BaselineSubstringScan(benchmark::State& state) {
  TSDataBase* db = Catalogue();
  const auto& fold = Fold();
  std::vector<int> columns;
  for (const std::string& field : kSearchFields) columns.push_back(db->FieldIndex(field));
  std::size_t turn = 0, found = 0;
  std::string folded;
  for (auto _ : state) {
    const std::string_view needle = Needles()[turn ^= 1];
    std::vector<int> keys;
    for (int key = 0; key < db->SlotCount(); ++key) {
      if (db->IsDeleted(key)) continue;
      for (const int column : columns) {
        Variant::TTextBuffer buffer;
        const std::string_view text = db->ValueRef(key, column).Text(buffer);
        folded.resize(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) folded[i] = static_cast<char>(fold[static_cast<unsigned char>(text[i])]);
        if (folded.find(needle) != std::string::npos) {
          keys.push_back(key);
          break;
        }
      }
    }
    found += keys.size();
    benchmark::DoNotOptimize(keys.data());
  }
  state.counters["rows"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

// Each path next to its baseline, so that a round runs them one after the other.
BENCHMARK(BM_RefreshWithFilterAndSort)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_BaselineStableSortOfTheSameValues)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_SearchConditionOver23Fields)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_SearchFloor)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_SearchFloorWholeBuffer)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_BaselineSubstringScan)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_SearchOneLetterMore)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_SearchFirstOfItsFields)->Unit(benchmark::kMillisecond)->MinTime(0.3);

// Collects the real time per iteration of every run of every benchmark.
class TRoundReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::vector<double>> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
    ConsoleReporter::ReportRuns(runs);
  }
  double Median(const std::string& name) const {
    const auto it = times.find(name);
    if (it == times.end() || it->second.empty()) return 0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
};

std::string Name(const char* function) { return std::string(function) + "/min_time:0.300"; }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const int rounds = EnvNumber("KADROLIX_BENCH_ROUNDS", 5);
  Catalogue();
  FloorTexts();
  TRoundReporter reporter;
  const std::string filter = benchmark::GetBenchmarkFilter();
  for (int round = 1; round <= rounds; ++round) {
    std::printf("round %d of %d, %d records\n", round, rounds, kRecords);
    benchmark::RunSpecifiedBenchmarks(&reporter, filter);
  }
  std::printf("\nmedians over %d rounds, %d records:\n", rounds, kRecords);
  for (const auto& [name, runs] : reporter.times)
    std::printf("  %-52s %9.3f ms  (%zu runs)\n", name.c_str(), reporter.Median(name), runs.size());
  const auto ratio = [&](const char* a, const char* b) {
    const double x = reporter.Median(Name(a)), y = reporter.Median(Name(b));
    if (x > 0 && y > 0) std::printf("%s / %s = %.2f\n", a, b, x / y);
  };
  ratio("BM_RefreshWithFilterAndSort", "BM_BaselineStableSortOfTheSameValues");
  ratio("BM_SearchConditionOver23Fields", "BM_SearchFloor");
  ratio("BM_SearchConditionOver23Fields", "BM_SearchFloorWholeBuffer");
  ratio("BM_SearchConditionOver23Fields", "BM_BaselineSubstringScan");
  ratio("BM_SearchOneLetterMore", "BM_SearchFloor");
  ratio("BM_SearchFirstOfItsFields", "BM_SearchFloor");
  benchmark::Shutdown();
  return 0;
}
