// Loading and saving the category tree of a large collection, against reading and writing the same
// bytes raw.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "CategoryTreeU.h"
#include "IniFileU.h"
#include "SDataBaseU.h"

namespace {

// 20000 records; one category links all of them, forty more link 500 each.
struct TFixture {
  // Builds a 20000-record database with one field, saves a category tree into a temporary folder,
  // and keeps that tree's file name for the raw baselines. Odd-numbered categories nest under
  // "all" and even ones sit at the root.
  TFixture() {
    char pattern[] = "/tmp/kadrolix-bench-XXXXXX";
    folder = mkdtemp(pattern);
    db.AddField("Name", "Name", 1, "string[255]");
    for (int i = 0; i < 20000; ++i) db.AppendRecord();
    db.FileName = folder / "films.kxb";
    TCatTree tree(&db);
    TCatElem* all = tree.AddCategory("all", &tree.Root(), false, nullptr, 0);
    for (int key = 0; key < 20000; ++key) all->AddRecord(key);
    for (int c = 0; c < 40; ++c) {
      TCatElem* category = tree.AddCategory("c" + std::to_string(c), c % 2 ? all : &tree.Root(), false, nullptr, 0);
      // Category c links keys c*500 to c*500+499, so c39 ends at 19999 and the forty together
      // cover every key once.
      for (int i = 0; i < 500; ++i) category->AddRecord((c * 500 + i) % 20000);
    }
    tree.Save();
    fileName = tree.GetFileName();
  }
  // The fixture is a function-local static, so the folder is removed only at program exit.
  ~TFixture() { std::filesystem::remove_all(folder); }
  std::filesystem::path folder, fileName;
  TSDataBase db;
};

// Each benchmark calls this before its timed loop, so the fixture's one-time construction is never
// timed.
TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

// Every iteration builds and loads a fresh tree, and DoNotOptimize on the root's child count keeps
// the load from being dropped.
void BM_CategoryTreeLoad(benchmark::State& state) {
  TFixture& f = Fixture();
  for (auto _ : state) {
    TCatTree tree(&f.db);
    tree.Load();
    benchmark::DoNotOptimize(tree.Root().Children().Count());
  }
}

void BM_RawReadBaseline(benchmark::State& state) {
  TFixture& f = Fixture();
  for (auto _ : state) {
    std::ifstream in(f.fileName, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    benchmark::DoNotOptimize(bytes.data());
  }
}

// The tree is loaded once, so only repeated saves of unchanged content are timed.
void BM_CategoryTreeSave(benchmark::State& state) {
  TFixture& f = Fixture();
  TCatTree tree(&f.db);
  tree.Load();
  for (auto _ : state) benchmark::DoNotOptimize(tree.Save());
}

// Gathering and unlinking the 20000 links of the large category, as clearing it from the main window does.
void BM_CategoryCollectAndClearLinks(benchmark::State& state) {
  TFixture& f = Fixture();
  // Clearing changes the tree, so each iteration reloads it with timing paused. The root's first
  // child is taken because the fixture adds "all" to the root first.
  for (auto _ : state) {
    state.PauseTiming();
    TCatTree tree(&f.db);
    tree.Load();
    const int id = tree.Root().Children().Get(0)->Id;
    state.ResumeTiming();
    TCatList links;
    tree.CollectCategoryRecordLinks(id, links, true);
    tree.ClearCategoryRecords(id);
    benchmark::DoNotOptimize(links.Count());
  }
}

void BM_RawWriteBaseline(benchmark::State& state) {
  TFixture& f = Fixture();
  // The file is read once, untimed, so iterations time only writing the same bytes.
  std::ifstream in(f.fileName, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : state) WriteFileAtomically(f.folder / "raw.ini", bytes, false);
}

}  // namespace

BENCHMARK(BM_CategoryTreeLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CategoryTreeSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CategoryCollectAndClearLinks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWriteBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
