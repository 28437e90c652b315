// Loading and saving a catalogue of 100,000 records with the default fields, against baselines measured
// in the same run:
//   BM_LoadFloor  the least any load of this file must do: read it in 1 MiB chunks, decode every value
//                 into a fresh 16-byte slot and copy every text byte once into one block. Like a load,
//                 it gets fresh memory (mapped, on huge pages) every time.
//   BM_RawRead    a plain read of the file in 1 MiB chunks.
//   BM_RawWrite   a plain write of the same number of bytes, synced and renamed, as a save does.
// The file is in the page cache (a warm start); every load gets fresh memory, as in a freshly started
// program. Repetitions of all benchmarks run interleaved in random order, and every ratio is printed
// from the medians over the repetitions. Also printed: the memory a loaded value takes, its text held
// inside counted in, beyond the long texts kept in the catalogue's text block.
//   KADROLIX_BENCH_RECORDS=N  changes the number of records.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchCatalogue.h"
#include "BenchMedians.h"
#include "SDataBaseU.h"

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kChunk = 1 << 20;
constexpr int kRepetitions = 9;

struct TBenchFiles {
  fs::path folder, catalogue, saved, raw;
  std::uint64_t size = 0;
  int records = 0;
  std::unique_ptr<TSDataBase> db;
};

TBenchFiles& Files() {
  static TBenchFiles files = [] {
    TBenchFiles f;
    const char* env = std::getenv("KADROLIX_BENCH_RECORDS");
    f.records = env ? std::max(1, std::atoi(env)) : 100000;
    f.folder = fs::temp_directory_path() / ("kadrolix-bench-" + std::to_string(::getpid()));
    fs::create_directories(f.folder);
    f.catalogue = f.folder / "bench.kxb";
    f.saved = f.folder / "saved.kxb";
    f.raw = f.folder / "raw.bin";
    f.db = std::make_unique<TSDataBase>();
    bench::AddBenchFields(*f.db);
    bench::FillBenchCatalogue(*f.db, f.records);
    std::string error;
    if (!f.db->SaveToFile(f.catalogue, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    f.size = fs::file_size(f.catalogue);
    return f;
  }();
  return files;
}

// Fresh memory as a load gets it: mapped on its own and asked for huge pages.
struct TFreshMemory {
  void* map = nullptr;
  std::size_t size = 0;
  char* data = nullptr;
  explicit TFreshMemory(std::size_t bytes) {
    constexpr std::size_t kHuge = 2 << 20;
    size = (bytes + kHuge - 1) / kHuge * kHuge + kHuge;
    map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) std::abort();
    data = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(map) + kHuge - 1) / kHuge * kHuge);
    ::madvise(data, size - kHuge, MADV_HUGEPAGE);
  }
  ~TFreshMemory() { ::munmap(map, size); }
  TFreshMemory(const TFreshMemory&) = delete;
  TFreshMemory& operator=(const TFreshMemory&) = delete;
};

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

// The floor of a load (see the top of the file).
void BM_LoadFloor(benchmark::State& state) {
  TBenchFiles& f = Files();
  const TSDataBase& db = *f.db;
  struct TColumn {
    TFieldKind kind;
    std::uint32_t size;
  };
  std::vector<TColumn> columns;
  std::size_t recordSize = 4, textBound = 0;
  for (int c = 0; c < db.FieldCount(); ++c) {
    const TdbFieldInfo& field = db.Field(c);
    const auto size = static_cast<std::uint32_t>(TSDataBase::FieldTypeSize(field.GetFieldType()));
    columns.push_back({field.Kind(), size});
    recordSize += size;
    if (field.Kind() == TFieldKind::String || field.Kind() == TFieldKind::Date) textBound += size;
  }
  const std::size_t recordsAt = 3343 + 4 + columns.size() * 68 + 8 + db.Strings.size() * 256;
  const std::size_t records = static_cast<std::size_t>(db.RecordCount());
  struct TSlot {
    std::uint8_t tag;
    std::uint32_t length;
    union {
      std::int32_t integer;
      double number;
      const char* text;
    };
  };
  static_assert(sizeof(TSlot) == 16);
  auto buffer = std::make_unique<char[]>(kChunk + recordSize);
  for (auto _ : state) {
    std::optional<TFreshMemory> values(std::in_place, records * columns.size() * sizeof(TSlot));
    std::optional<TFreshMemory> texts(std::in_place, records * textBound);
    auto* slot = reinterpret_cast<TSlot*>(values->data);
    char* text = texts->data;
    const int fd = ::open(f.catalogue.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t skip = recordsAt, kept = 0, done = 0;
    for (ssize_t n; done < records && (n = ::read(fd, buffer.get() + kept, kChunk)) > 0;) {
      std::size_t have = kept + static_cast<std::size_t>(n), at = 0;
      const std::size_t skipped = std::min(skip, have);
      at += skipped;
      skip -= skipped;
      for (; done < records && have - at >= recordSize; ++done) {
        const char* p = buffer.get() + at + 4;
        for (const TColumn& c : columns) {
          switch (c.kind) {
            case TFieldKind::Integer:
              slot->tag = 1;
              std::memcpy(&slot->integer, p, 4);
              break;
            case TFieldKind::Double: {
              slot->tag = 2;
              const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(p[0]), 7);
              if (!TryTextToFloat(std::string_view(p + 1, length), slot->number)) slot->number = 0;
              break;
            }
            case TFieldKind::String:
            case TFieldKind::Date: {
              const std::size_t length = c.size <= 256 ? std::min<std::size_t>(static_cast<unsigned char>(p[0]), c.size - 1)
                                                       : ::strnlen(p + 1, c.size - 1);
              std::memcpy(text, p + 1, length);
              slot->tag = 3;
              slot->length = static_cast<std::uint32_t>(length);
              slot->text = text;
              text += length;
              break;
            }
            default:
              slot->tag = 0;
              break;
          }
          p += c.size;
          ++slot;
        }
        at += recordSize;
      }
      kept = have - at;
      std::memmove(buffer.get(), buffer.get() + at, kept);
    }
    ::close(fd);
    if (done != records) state.SkipWithError("short read");
    benchmark::DoNotOptimize(values->data);
    benchmark::DoNotOptimize(texts->data);
    state.PauseTiming();  // giving the memory back is not part of a load
    values.reset();
    texts.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.size));
}

void BM_Load(benchmark::State& state) {
  TBenchFiles& f = Files();
  for (auto _ : state) {
    auto db = std::make_unique<TSDataBase>();
    if (!db->LoadFromFile(f.catalogue, nullptr)) state.SkipWithError("load failed");
    state.PauseTiming();  // freeing the catalogue is not part of loading it
    db.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.size));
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
    if (!f.db->SaveToFile(f.saved, nullptr)) state.SkipWithError("save failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.size));
}

BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(kRepetitions)->DisplayAggregatesOnly(true);
BENCHMARK(BM_LoadFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(kRepetitions)->DisplayAggregatesOnly(true);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(kRepetitions)->DisplayAggregatesOnly(true);
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->DisplayAggregatesOnly(true);

std::uint64_t ResidentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  unsigned long long size = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%llu %llu", &size, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The memory a loaded catalogue takes per value, texts held inside the values counted in, beyond the
// long texts kept in the catalogue's text block.
void ReportMemory() {
  TBenchFiles& f = Files();
  f.db.reset();
  ::malloc_trim(0);
  const std::uint64_t before = ResidentBytes();
  {
    TSDataBase db;
    if (!db.LoadFromFile(f.catalogue, nullptr)) std::abort();
    const std::uint64_t memory = ResidentBytes() - before;
    std::uint64_t longTexts = 0, values = 0, inside = 0, texts = 0;
    for (int key = 0; key < db.SlotCount(); ++key)
      for (int column = 0; column < db.FieldCount(); ++column, ++values) {
        const Variant& v = db.ValueRef(key, column);
        if (!v.IsString()) continue;
        ++texts;
        if (v.String().size() > Variant::kInlineText)
          longTexts += v.String().size();
        else
          ++inside;
      }
    std::printf("file %.1f MB; %llu values (%llu texts, %llu of them held inside) and %.1f MB of longer texts "
                "take %.1f MB resident: %.1f bytes per value beyond the longer texts\n",
                static_cast<double>(f.size) / 1e6, static_cast<unsigned long long>(values),
                static_cast<unsigned long long>(texts), static_cast<unsigned long long>(inside),
                static_cast<double>(longTexts) / 1e6, static_cast<double>(memory) / 1e6,
                (static_cast<double>(memory) - static_cast<double>(longTexts)) / static_cast<double>(values));
  }
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory of the run: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1e3);
}
}  // namespace

int main(int argc, char** argv) {
  // Repetitions run interleaved unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  std::printf("%d records; the file is in the page cache (a warm start), every load gets fresh memory\n",
              Files().records);
  bench::TMedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_Load", "BM_LoadFloor");
  reporter.PrintRatio("BM_Load", "BM_RawRead");
  reporter.PrintRatio("BM_Save", "BM_RawWrite");
  ReportMemory();
  std::error_code ec;
  fs::remove_all(Files().folder, ec);
  benchmark::Shutdown();
  return 0;
}
