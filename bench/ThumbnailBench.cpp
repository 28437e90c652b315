// Thumbnails of JPEG photos, each measured against baselines in the same run:
//   BM_ThumbnailOurs      our road: LoadThumbnailFile (header and size cap, the decoder's reduced decode,
//                         area average over the full picture's blocks, sharpening) and the JPEG write.
//   BM_ThumbnailFloor     the least any such road needs: Qt's reader asked for libjpeg's own reduced decode
//                         (the smallest 1/2, 1/4, 1/8 that keeps twice the thumbnail) with nothing else
//                         around it, then ShrinkBitmap and the same write.
//   BM_ThumbnailQtSmooth  Qt's full decode and smooth scaling, the same write.
//   BM_ThumbnailFullDecode  our road with the whole picture decoded (LoadImageFile, ShrinkToThumbnail),
//                         as thumbnails were made before the reduced decode: what the decoder's scaling saves.
//   BM_ShrinkOurs / BM_ShrinkQtSmooth   the resampling alone, of a decoded 4000 x 3000 picture.
// Names without a size are of the 4000 x 3000 picture; "/WxH" names are the other sizes.
// BM_ThumbnailOurs/4001x3001 has sides that do not divide by the decoder's scale (the reader is then pinned
// to it by a clip rectangle); it is held against BM_ThumbnailOurs, as the plain reduced read of such a
// picture is no floor (Qt decodes a step larger and scales again).
// Every benchmark reads a file that is in the page cache (it was just written): a warm start, as for a
// picture just downloaded or saved. A picture not read since boot adds its disk read to both sides.
// Each benchmark runs a fixed number of iterations per repetition; the repetitions of all benchmarks are
// interleaved at random (so that a busy spell of the machine falls on both sides of a ratio), and every
// ratio is one of medians over the repetitions. --benchmark_repetitions and
// --benchmark_enable_random_interleaving given on the command line take precedence.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CodePageQtU.h"
#include "ImageProcU.h"
#include "ThumbnailFloor.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSide = kDefaultThumbnailSide;

fs::path& Folder() {
  static fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "kadrolix-bench-XXXXXX").string();
    return fs::path(mkdtemp(pattern.data()));
  }();
  return folder;
}

// A photo-like JPEG: gradients with noise, so the decoder and the encoder do real work.
struct TSource {
  int width, height;
  fs::path file;

  TSource(int w, int h) : width(w), height(h) {
    file = Folder() / ("source-" + std::to_string(w) + "x" + std::to_string(h) + ".jpg");
    bench::WritePhotoLikeJpeg(file, w, h);
  }
};

TSource& Source(int w, int h) {
  static std::map<std::pair<int, int>, std::unique_ptr<TSource>> sources;
  auto& source = sources[{w, h}];
  if (!source) source = std::make_unique<TSource>(w, h);
  return *source;
}

// The decoded 4000 x 3000 picture, as our loader gives it (RGB888) and as Qt decodes a JPEG (32-bit).
struct TDecoded {
  QImage picture, nativePicture;
  TDecoded() {
    const fs::path& file = Source(4000, 3000).file;
    LoadImageFile(file, picture);
    nativePicture.load(codepage::PathToQString(file));
  }
};

TDecoded& Decoded() {
  static TDecoded decoded;
  return decoded;
}

void ThumbnailOurs(benchmark::State& state, int w, int h) {
  const TSource& source = Source(w, h);
  const fs::path out = Folder() / "ours.jpg";
  for (auto _ : state) {
    QImage thumb;
    if (!LoadThumbnailFile(source.file, thumb, kSide, kSide)) state.SkipWithError("load failed");
    SaveBitmapAsJpeg(thumb, out);
  }
}

void ThumbnailFloor(benchmark::State& state, int w, int h) {
  const TSource& source = Source(w, h);
  const fs::path out = Folder() / "floor.jpg";
  for (auto _ : state) bench::MakeFloorThumbnail(source.file, w, h, kSide, out);
}

void BM_ThumbnailOurs(benchmark::State& state) { ThumbnailOurs(state, 4000, 3000); }
void BM_ThumbnailFloor(benchmark::State& state) { ThumbnailFloor(state, 4000, 3000); }

void BM_ThumbnailFullDecode(benchmark::State& state) {
  const TSource& source = Source(4000, 3000);
  for (auto _ : state) {
    QImage picture;
    LoadImageFile(source.file, picture);
    ShrinkToThumbnail(picture, kSide, kSide);
    SaveBitmapAsJpeg(picture, Folder() / "full.jpg");
  }
}

void BM_ThumbnailQtSmooth(benchmark::State& state) {
  const TSource& source = Source(4000, 3000);
  for (auto _ : state) {
    // Qt's own road: decode to its native 32-bit format and scale that.
    QImage picture(codepage::PathToQString(source.file));
    picture = picture.scaled(kSide, kSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    SaveBitmapAsJpeg(picture, Folder() / "qt.jpg");
  }
}

// The resampling alone, on the decoded picture.
void BM_ShrinkOurs(benchmark::State& state) {
  const TDecoded& d = Decoded();
  for (auto _ : state) {
    QImage picture = d.picture;
    ShrinkToThumbnail(picture, kSide, kSide);
    benchmark::DoNotOptimize(picture.constBits());
  }
}

void BM_ShrinkQtSmooth(benchmark::State& state) {
  const TDecoded& d = Decoded();
  for (auto _ : state) {
    QImage picture = d.nativePicture.scaled(kSide, kSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(picture.constBits());
  }
}

struct TSize {
  int w, h, iterations;
};
// Iterations per repetition, so that one repetition takes a few tenths of a second.
constexpr TSize kOtherSizes[] = {{1920, 1080, 12}, {8000, 6000, 2}};

void Register() {
  const auto ms = benchmark::kMillisecond;
  benchmark::RegisterBenchmark("BM_ThumbnailOurs", BM_ThumbnailOurs)->Unit(ms)->Iterations(4);
  benchmark::RegisterBenchmark("BM_ThumbnailFloor", BM_ThumbnailFloor)->Unit(ms)->Iterations(4);
  benchmark::RegisterBenchmark("BM_ThumbnailQtSmooth", BM_ThumbnailQtSmooth)->Unit(ms)->Iterations(2);
  benchmark::RegisterBenchmark("BM_ThumbnailFullDecode", BM_ThumbnailFullDecode)->Unit(ms)->Iterations(2);
  benchmark::RegisterBenchmark("BM_ShrinkOurs", BM_ShrinkOurs)->Unit(ms)->Iterations(8);
  benchmark::RegisterBenchmark("BM_ShrinkQtSmooth", BM_ShrinkQtSmooth)->Unit(ms)->Iterations(8);
  benchmark::RegisterBenchmark("BM_ThumbnailOurs/4001x3001",
                               [](benchmark::State& state) { ThumbnailOurs(state, 4001, 3001); })
      ->Unit(ms)
      ->Iterations(4);
  for (const TSize& s : kOtherSizes) {
    const std::string size = "/" + std::to_string(s.w) + "x" + std::to_string(s.h);
    benchmark::RegisterBenchmark(("BM_ThumbnailOurs" + size).c_str(),
                                 [s](benchmark::State& state) { ThumbnailOurs(state, s.w, s.h); })
        ->Unit(ms)
        ->Iterations(s.iterations);
    benchmark::RegisterBenchmark(("BM_ThumbnailFloor" + size).c_str(),
                                 [s](benchmark::State& state) { ThumbnailFloor(state, s.w, s.h); })
        ->Unit(ms)
        ->Iterations(s.iterations);
  }
}

// Keeps the real time per iteration of every repetition, so that main can print ratios of medians.
class TMedianReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::vector<double>> times;
  std::map<std::string, double> reportedMedians;  // the library's own, when only aggregates are shown
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration)
        times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
      else if (run.aggregate_name == "median")
        reportedMedians[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The median of the repetitions, 0 when the benchmark did not run.
  double Median(const std::string& name) const {
    const auto it = times.find(name);
    if (it == times.end() || it->second.empty()) {
      const auto m = reportedMedians.find(name);
      return m == reportedMedians.end() ? 0 : m->second;
    }
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  std::size_t Repetitions(const std::string& name) const {
    const auto it = times.find(name);
    return it == times.end() ? 0 : it->second.size();
  }
};

bool HasFlag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=9", interleave = "--benchmark_enable_random_interleaving=true";
  if (!HasFlag(argc, argv, "--benchmark_repetitions")) args.push_back(repetitions.data());
  if (!HasFlag(argc, argv, "--benchmark_enable_random_interleaving")) args.push_back(interleave.data());
  int count = int(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  Register();
  TMedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nMedians over the repetitions (real time per thumbnail):\n");
  std::printf("%-10s | %12s | %12s | %s\n", "size", "ours", "floor", "ours / floor");
  for (const char* size : {"1920x1080", "", "8000x6000"}) {
    const std::string suffix = *size ? std::string("/") + size : "";
    const double ours = reporter.Median("BM_ThumbnailOurs" + suffix);
    const double floor = reporter.Median("BM_ThumbnailFloor" + suffix);
    if (ours > 0 && floor > 0)
      std::printf("%-10s | %9.1f ms | %9.1f ms | %.2f  (%zu repetitions)\n", *size ? size : "4000x3000", ours,
                  floor, ours / floor, reporter.Repetitions("BM_ThumbnailOurs" + suffix));
  }
  const auto ratio = [&](const char* a, const char* b) {
    const double x = reporter.Median(a), y = reporter.Median(b);
    if (x > 0 && y > 0) std::printf("%s / %s = %.2f (medians %.1f / %.1f ms)\n", a, b, x / y, x, y);
  };
  ratio("BM_ThumbnailOurs/4001x3001", "BM_ThumbnailOurs");
  ratio("BM_ThumbnailOurs", "BM_ThumbnailQtSmooth");
  ratio("BM_ThumbnailFullDecode", "BM_ThumbnailFloor");
  ratio("BM_ShrinkOurs", "BM_ShrinkQtSmooth");
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  benchmark::Shutdown();
  return 0;
}
