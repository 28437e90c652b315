// The backup of a catalogue whose data folder holds 2,000 record images of 1 MB (random bytes, so 2 GB
// in all) against its floor, and the test of that archive against its floor:
// - BM_Backup: ArchiveCatalogue into a fresh archive (stored, CRC computed, written under a temporary name
//   and renamed); BM_CopyIntoOneFile: the floor, every same file read in 1 MiB chunks and appended to
//   one file, synced at the end;
// - BM_TestArchive: TestArchive of that archive (every entry read and its CRC checked); BM_ReadArchive: the
//   floor, the archive file read once in 1 MiB chunks.
// Both sides read warm files: a pass over the tree and one over the archive come first. The output file
// is removed outside the timing. The figures are the ratios of the medians.
//   KADROLIX_BENCH_FILES=N changes the number of images (2,000), KADROLIX_BENCH_ROUNDS=N the rounds (5).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BackupU.h"
#include "BenchMedians.h"

namespace fs = std::filesystem;

namespace {

using bench::EnvNumber;

const int kFiles = EnvNumber("KADROLIX_BENCH_FILES", 2000);
const int kRounds = EnvNumber("KADROLIX_BENCH_ROUNDS", 5);
constexpr std::size_t kFileSize = 1 << 20;

const fs::path& Root() {
  static const fs::path root = fs::temp_directory_path() / ("kadrolix-backup-bench-" + std::to_string(::getpid()));
  return root;
}
fs::path Catalogue() { return Root() / "cat" / "films.kxb"; }
fs::path Output() { return Root() / "out"; }
fs::path Archive() { return Output() / "backup.zip"; }

void WriteRandom(const fs::path& file, std::mt19937_64& random, std::size_t size) {
  std::vector<std::uint64_t> words(size / sizeof(std::uint64_t));
  for (std::uint64_t& word : words) word = random();
  std::FILE* out = std::fopen(file.c_str(), "wb");
  std::fwrite(words.data(), 1, size, out);
  std::fclose(out);
}

// Reads a file through in 1 MiB chunks; the bytes read.
std::uintmax_t ReadThrough(const fs::path& file, std::vector<char>& buffer, std::FILE* copyTo = nullptr) {
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return 0;
  std::uintmax_t total = 0;
  for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
    if (copyTo) std::fwrite(buffer.data(), 1, got, copyTo);
    total += got;
  }
  std::fclose(in);
  return total;
}

const std::vector<TBackupFile>& Files() {
  static const std::vector<TBackupFile> files = [] {
    std::mt19937_64 random(7);
    fs::create_directories(Output());
    fs::create_directories(Catalogue().parent_path());
    const fs::path data = Catalogue().parent_path() / "Data";
    WriteRandom(Catalogue(), random, kFileSize);
    for (int i = 0; i < kFiles; ++i) {
      const fs::path folder = data / std::to_string(i / 4 + 1);
      fs::create_directories(folder);
      WriteRandom(folder / ("image " + std::to_string(i % 4) + ".jpg"), random, kFileSize);
    }
    std::vector<TBackupFile> collected = CollectBackupFiles(Catalogue(), Archive(), {});
    // Warm-up: every file and then the archive read once.
    std::vector<char> buffer(1 << 20);
    for (const TBackupFile& file : collected) ReadThrough(file.source, buffer);
    ArchiveCatalogue(Catalogue(), Archive(), {}, {});
    ReadThrough(Archive(), buffer);
    return collected;
  }();
  return files;
}

void BM_CopyIntoOneFile(benchmark::State& state) {
  const std::vector<TBackupFile>& files = Files();
  std::vector<char> buffer(1 << 20);
  const fs::path copy = Output() / "copy.bin";
  for (auto _ : state) {
    std::FILE* out = std::fopen(copy.c_str(), "wb");
    std::uintmax_t total = 0;
    for (const TBackupFile& file : files) total += ReadThrough(file.source, buffer, out);
    // On the disk when done, as a backup that reports success must be.
    const bool synced = std::fflush(out) == 0 && ::fsync(fileno(out)) == 0;
    const bool written = std::fclose(out) == 0 && synced;
    state.PauseTiming();
    if (!written || fs::file_size(copy) != total || total != (kFiles + 1ull) * kFileSize) state.SkipWithError("copy");
    fs::remove(copy);
    state.ResumeTiming();
  }
}

void BM_Backup(benchmark::State& state) {
  Files();
  const fs::path archive = Output() / "timed.zip";
  for (auto _ : state) {
    ArchiveCatalogue(Catalogue(), archive, {}, {});
    state.PauseTiming();
    if (fs::file_size(archive) < (kFiles + 1ull) * kFileSize) state.SkipWithError("backup");
    fs::remove(archive);
    state.ResumeTiming();
  }
}

void BM_ReadArchive(benchmark::State& state) {
  Files();
  std::vector<char> buffer(1 << 20);
  for (auto _ : state)
    if (ReadThrough(Archive(), buffer) != fs::file_size(Archive())) state.SkipWithError("read");
}

void BM_TestArchive(benchmark::State& state) {
  Files();
  for (auto _ : state) TestArchive(Archive(), {});
}

void Rounds(benchmark::internal::Benchmark* b) {
  b->Iterations(1)->Repetitions(kRounds)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_CopyIntoOneFile)->Apply(Rounds);
BENCHMARK(BM_Backup)->Apply(Rounds);
BENCHMARK(BM_ReadArchive)->Apply(Rounds);
BENCHMARK(BM_TestArchive)->Apply(Rounds);

}  // namespace

int main(int argc, char** argv) {
  const int result = bench::RunAndPrintRatios(
      argc, argv, {{"BM_Backup", "BM_CopyIntoOneFile"}, {"BM_TestArchive", "BM_ReadArchive"}});
  std::error_code ec;
  fs::remove_all(Root(), ec);
  return result;
}
