// Loading and saving a catalogue of 100,000 records with the default fields, against a plain read and a
// plain write of the same number of bytes (same chunk size; the write also syncs and renames, as a save
// does). Prints the ratios and the memory a loaded value costs beyond its text. BM_NewTextsOfALoad is
// no target: it shows the part of a load that is making the loaded texts' strings in fresh memory.
//   KADROLIX_BENCH_RECORDS=N  changes the number of records.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchCatalogue.h"
#include "SDataBaseU.h"

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kChunk = 1 << 20;

struct TBenchFiles {
  fs::path folder, catalogue, saved, raw;
  std::uint64_t size = 0;
  std::unique_ptr<TSDataBase> db;
};

TBenchFiles& Files() {
  static TBenchFiles files = [] {
    TBenchFiles f;
    const char* env = std::getenv("KADROLIX_BENCH_RECORDS");
    const int records = env ? std::atoi(env) : 100000;
    f.folder = fs::temp_directory_path() / ("kadrolix-bench-" + std::to_string(::getpid()));
    fs::create_directories(f.folder);
    f.catalogue = f.folder / "bench.kxb";
    f.saved = f.folder / "saved.kxb";
    f.raw = f.folder / "raw.bin";
    f.db = std::make_unique<TSDataBase>();
    bench::AddBenchFields(*f.db);
    bench::FillBenchCatalogue(*f.db, records);
    if (!f.db->SaveToFile(f.catalogue)) std::abort();
    f.size = fs::file_size(f.catalogue);
    return f;
  }();
  return files;
}

void BM_RawRead(benchmark::State& state) {
  TBenchFiles& f = Files();
  auto buffer = std::make_unique<char[]>(kChunk);
  for (auto _ : state) {
    const int fd = ::open(f.catalogue.c_str(), O_RDONLY | O_CLOEXEC);
    std::uint64_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.get(), kChunk)) > 0;) total += static_cast<std::uint64_t>(n);
    ::close(fd);
    if (total != f.size) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.size));
}

// A plain read of the whole file into one new buffer, as a reader that takes the file in one piece does.
void BM_RawReadWhole(benchmark::State& state) {
  TBenchFiles& f = Files();
  for (auto _ : state) {
    auto buffer = std::make_unique_for_overwrite<char[]>(f.size);
    const int fd = ::open(f.catalogue.c_str(), O_RDONLY | O_CLOEXEC);
    std::uint64_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.get() + total, f.size - total)) > 0;) total += static_cast<std::uint64_t>(n);
    ::close(fd);
    if (total != f.size) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer.get());
    state.PauseTiming();
    buffer.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.size));
}

void BM_Load(benchmark::State& state) {
  TBenchFiles& f = Files();
  for (auto _ : state) {
    auto db = std::make_unique<TSDataBase>();
    if (!db->LoadFromFile(f.catalogue)) state.SkipWithError("load failed");
    state.PauseTiming();  // freeing the catalogue is not part of loading it
    db.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.size));
}

// Not a target, an explanation: the texts a load has to make, without reading anything. Every text too
// long to be kept inside its value gets a new string of the same length, as a load makes it. Fresh
// heap memory is slow to touch for the first time on some machines, and this shows how much of a load
// that is.
void BM_NewTextsOfALoad(benchmark::State& state) {
  TBenchFiles& f = Files();
  const std::size_t inside = std::string().capacity();
  std::vector<std::size_t> lengths;
  std::size_t longest = 0;
  for (int key = 0; key < f.db->SlotCount(); ++key)
    for (int column = 0; column < f.db->FieldCount(); ++column) {
      const Variant& v = f.db->ValueRef(key, column);
      if (v.IsString() && v.String().size() > inside) {
        lengths.push_back(v.String().size());
        longest = std::max(longest, v.String().size());
      }
    }
  const std::string source(longest, 'x');
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> texts(lengths.size());
    state.ResumeTiming();
    for (std::size_t i = 0; i < lengths.size(); ++i) texts[i].assign(source.data(), lengths[i]);
    benchmark::DoNotOptimize(texts.data());
    state.PauseTiming();
    texts = {};
    state.ResumeTiming();
  }
  state.counters["texts"] = static_cast<double>(lengths.size());
}

void BM_RawWrite(benchmark::State& state) {
  TBenchFiles& f = Files();
  auto buffer = std::make_unique<char[]>(kChunk);
  std::memset(buffer.get(), 'x', kChunk);
  for (auto _ : state) {
    const fs::path temp = f.raw.string() + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    for (std::uint64_t left = f.size; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
      if (::write(fd, buffer.get(), n) != static_cast<ssize_t>(n)) state.SkipWithError("short write");
      left -= n;
    }
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), f.raw.c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.size));
}

void BM_Save(benchmark::State& state) {
  TBenchFiles& f = Files();
  for (auto _ : state)
    if (!f.db->SaveToFile(f.saved)) state.SkipWithError("save failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.size));
}

BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawReadWhole)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NewTextsOfALoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Iterations(5);

// Collects the mean real time of each benchmark so that main can print the ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

std::uint64_t ResidentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  unsigned long long size = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%llu %llu", &size, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The memory a loaded catalogue takes beyond its texts, per value.
void ReportMemory() {
  TBenchFiles& f = Files();
  f.db.reset();
  ::malloc_trim(0);
  const std::uint64_t before = ResidentBytes();
  {
    TSDataBase db;
    if (!db.LoadFromFile(f.catalogue)) std::abort();
    const std::uint64_t memory = ResidentBytes() - before;
    std::uint64_t textBytes = 0, values = 0;
    for (int key = 0; key < db.SlotCount(); ++key)
      for (int column = 0; column < db.FieldCount(); ++column, ++values) {
        const Variant& v = db.ValueRef(key, column);
        if (v.IsString()) textBytes += v.String().size();
      }
    std::printf("file %.1f MB; %llu values holding %.1f MB of text take %.1f MB resident: %.1f bytes per value "
                "beyond its text\n",
                static_cast<double>(f.size) / 1e6, static_cast<unsigned long long>(values),
                static_cast<double>(textBytes) / 1e6, static_cast<double>(memory) / 1e6,
                static_cast<double>(memory - textBytes) / static_cast<double>(values));
  }
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory of the run: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1e3);
}
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Files();
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* a, const char* b) {
    if (reporter.times.count(a) && reporter.times.count(b))
      std::printf("%s / %s = %.2f\n", a, b, reporter.times[a] / reporter.times[b]);
  };
  ratio("BM_Load/iterations:5", "BM_RawRead/iterations:5");
  ratio("BM_Load/iterations:5", "BM_RawReadWhole/iterations:5");
  ratio("BM_Save/iterations:5", "BM_RawWrite/iterations:5");
  ratio("BM_NewTextsOfALoad/iterations:5", "BM_Load/iterations:5");
  ReportMemory();
  std::error_code ec;
  fs::remove_all(Files().folder, ec);
  benchmark::Shutdown();
  return 0;
}
