// The auto-fill scan of 10,000 video files in 500 folders (sparse files without technical data, each folder
// with a cover picture and a description file) against its floor: a bare recursive std::filesystem walk of
// the same tree that reads the type and size of every entry.
// - BM_ScanFolder: ScanFolder into a fresh store with the default [Auto] options, the brackets of the names
//   parsed and a file link added to each description (technical data off: the files hold none);
// - BM_BareWalk: the floor.
// The figure is the ratio of the medians.
//   KADROLIX_BENCH_FOLDERS=N  changes the number of folders (500), KADROLIX_BENCH_FILES=N the video files in
//   each (20), KADROLIX_BENCH_ROUNDS=N the number of rounds (7).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BenchMedians.h"
#include "ScanFolderU.h"

namespace fs = std::filesystem;

namespace {

using bench::EnvNumber;

const int kFolders = EnvNumber("KADROLIX_BENCH_FOLDERS", 500);
const int kFiles = EnvNumber("KADROLIX_BENCH_FILES", 20);
const int kRounds = EnvNumber("KADROLIX_BENCH_ROUNDS", 7);

void WriteFile(const fs::path& file, const std::string& bytes, std::uintmax_t size = 0) {
  std::ofstream(file, std::ios::binary) << bytes;
  if (size > bytes.size()) fs::resize_file(file, size);
}

// The tree, made once: 20 groups of folders, each video file 700 MB that take no room on disk.
const fs::path& Tree() {
  static const fs::path root = [] {
    const fs::path made = fs::temp_directory_path() / ("kadrolix-scan-bench-" + std::to_string(::getpid()));
    for (int f = 0; f < kFolders; ++f) {
      const fs::path folder = made / ("Group " + std::to_string(f % 20)) / ("Folder " + std::to_string(f));
      fs::create_directories(folder);
      WriteFile(folder / "cover.jpg", "a picture");
      WriteFile(folder / "info.txt", "\xC6\xE0\xED\xF0: Drama, Comedy\r\nActors: A, B\r\nAbout the film\r\n");
      for (int i = 0; i < kFiles; ++i)
        WriteFile(folder / ("Film " + std::to_string(f * kFiles + i) + " (Original) (1999) [rip DVD].avi"), "",
                  700ull * 1048576);
    }
    return made;
  }();
  return root;
}

void BM_BareWalk(benchmark::State& state) {
  const fs::path& root = Tree();
  for (auto _ : state) {
    std::uintmax_t files = 0, bytes = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file()) {
        ++files;
        bytes += entry.file_size();
      }
    benchmark::DoNotOptimize(bytes);
    if (files != static_cast<std::uintmax_t>(kFolders) * (kFiles + 2)) state.SkipWithError("walk");
  }
}

void BM_ScanFolder(benchmark::State& state) {
  TScanRequest request;
  request.Folder = Tree();
  request.Auto.IsGetAviInfo = false;
  request.Auto.IsGetOrigName = request.Auto.IsGetYear = request.Auto.IsGetQual = true;
  request.Auto.IsAddFileUrlToDescription = true;
  request.Today = "14.12.2026";
  for (auto _ : state) {
    // The results outlive the scan (the window shows them): their freeing is left out of the timing.
    auto store = std::make_unique<TScanStore>();
    ScanFolder(*store, request);
    state.PauseTiming();
    if (store->ScanDataBase().RecordCount() != kFolders * kFiles) state.SkipWithError("scan");
    store.reset();
    state.ResumeTiming();
  }
}

void Rounds(benchmark::internal::Benchmark* b) {
  b->Iterations(1)->Repetitions(kRounds)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_BareWalk)->Apply(Rounds);
BENCHMARK(BM_ScanFolder)->Apply(Rounds);

}  // namespace

int main(int argc, char** argv) {
  const int result = bench::RunAndPrintRatios(argc, argv, {{"BM_ScanFolder", "BM_BareWalk"}});
  std::error_code ec;
  fs::remove_all(Tree(), ec);
  return result;
}
