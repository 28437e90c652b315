// How long the user-interface thread waits for the image downloader: 20 downloaded 12-megapixel JPEGs
// (4000 x 3000) come from the loopback server and are stored as record images, while a timer of the
// user-interface thread ticks every 5 ms. Each benchmark's time is the longest gap between two ticks:
//   BM_DownloaderUiGap  while the downloader works through its queue (its notices and the catalogue's
//                       part of storing run on the user-interface thread);
//   BM_IdleUiGap        the floor: the same timer for the same span with nothing else to do.
// The target: no gap above 50 ms (10 ticks). The figures are medians over the repetitions.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "BenchMedians.h"
#include "ImageDownloaderU.h"
#include "LoopbackHttpServer.h"
#include "SafeFileU.h"
#include "ThumbnailFloor.h"
#include "UiGaps.h"

namespace fs = std::filesystem;

namespace {

constexpr int kImages = 20;
constexpr int kTickMs = bench::kUiTickMs;

fs::path& Folder() {
  static fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "kadrolix-gap-bench-XXXXXX").string();
    return fs::path(mkdtemp(pattern.data()));
  }();
  return folder;
}

TLoopbackHttpServer& Server() {
  static TLoopbackHttpServer server;
  static const bool routed = [] {
    const fs::path file = Folder() / "photo.jpg";
    bench::WritePhotoLikeJpeg(file, 4000, 3000);
    TLoopbackResponse response;
    response.body = ReadWholeFile(file);
    for (int i = 0; i < kImages; ++i) server.Route("/photo-" + std::to_string(i) + ".jpg", response);
    return true;
  }();
  (void)routed;
  return server;
}

// A catalogue that takes every image at once: what is measured is the downloader's own share.
class TStore : public IImageDownloaderStore {
 public:
  std::uint64_t CurrentCatalogue() override { return 1; }
  std::optional<TTarget> StoreTarget(std::uint64_t, int) override { return TTarget{Folder() / "catalogue", {}}; }
  TAccept AcceptImages(std::uint64_t, int, const std::vector<fs::path>&, const std::vector<std::uint64_t>&) override {
    return TAccept::Taken;
  }
  TAccept KeepOldImages(std::uint64_t, int, std::uint64_t) override { return TAccept::Gone; }
};

// Runs the event loop with the 5 ms timer until Done, and answers the longest gap between ticks in seconds.
double LongestGap(const std::function<bool()>& done) { return bench::LongestGap(bench::UiTickGaps({}, done)); }

double lastSpanSeconds = 1.0;  // the downloader's last span, which the idle floor runs for
double worstGapSeconds = 0;    // over every repetition: the target holds for each one

void BM_DownloaderUiGap(benchmark::State& state) {
  Server();
  for (auto _ : state) {
    std::error_code ec;
    fs::remove_all(Folder() / "catalogue", ec);
    fs::create_directories(Folder() / "TMP");
    TImageDownloader downloader(std::make_unique<TStore>(), Folder() / "TMP");
    QElapsedTimer span;
    span.start();
    for (int i = 0; i < kImages; ++i) downloader.Add(1, Server().Url("/photo-" + std::to_string(i) + ".jpg"));
    const double gap = LongestGap([&] { return downloader.IsEmpty() && downloader.IsPaused(); });
    lastSpanSeconds = span.nsecsElapsed() / 1e9;
    worstGapSeconds = std::max(worstGapSeconds, gap);
    state.SetIterationTime(gap);
  }
}

void BM_IdleUiGap(benchmark::State& state) {
  for (auto _ : state) {
    QElapsedTimer span;
    span.start();
    state.SetIterationTime(LongestGap([&] { return span.nsecsElapsed() / 1e9 >= lastSpanSeconds; }));
  }
}

}  // namespace

BENCHMARK(BM_DownloaderUiGap)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_IdleUiGap)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::TMedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.PrintRatio("BM_DownloaderUiGap", "BM_IdleUiGap");
  const auto gap = reporter.medians.find("BM_DownloaderUiGap");
  if (gap != reporter.medians.end())
    std::printf("longest UI gap %.1f ms = %.2f x the %d ms tick (target: at most 50 ms)\n", gap->second.Seconds() * 1e3,
                gap->second.Seconds() * 1e3 / kTickMs, kTickMs);
  std::printf("longest UI gap of all repetitions %.1f ms\n", worstGapSeconds * 1e3);
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return 0;
}
