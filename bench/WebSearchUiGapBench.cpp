// How long the user-interface thread waits while a web search works: through the built plug-in
// vel-karta.kpw, a search, a film read and 20 thumbnails (10 posters, 10 frames; photo-like 400 x 560
// JPEGs) come from the loopback server, each answer held back 10 ms (KADROLIX_BENCH_LATENCY_MS) as a
// network would, while a timer of the user-interface thread ticks every 5 ms. Each repetition records
// every gap between two ticks; the benchmark's time is the repetition's longest gap.
//   BM_WorkerUiGap  the three steps of the web-search worker one after the other, each started from the
//                   completion of the one before;
//   BM_RulesUiGap   the same through the window's rules with a window that records what it is told: the
//                   search, the hit picked, its thumbnails, then on from the images page to the film page,
//                   each move made at the first tick after the rules left the loading page;
//   BM_WindowUiGap  the same moves through the web-search window itself, offscreen, which paints its pages,
//                   its grids and the thumbnails as they arrive;
//   BM_IdleUiGap    the timer alone for as long as the last search through the rules took: what the
//                   machine's other load makes of the tick.
// The target: no gap above 50 ms. The floor is the tick itself: a gap of one tick, 5 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "BenchMedians.h"
#include "CommonU.h"
#include "LoopbackHttpServer.h"
#include "SafeFileU.h"
#include "ThumbnailFloor.h"
#include "UiGaps.h"
#include "VelKartaPages.h"
#include "WebSearchRulesU.h"
#include "WebSearchThreadU.h"
#include "dmWebU.h"
#include "fmWebSearchU.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTickMs = bench::kUiTickMs;
constexpr int kLimitMs = bench::kUiGapLimitMs;
constexpr int kThumbnails = 20;  // 10 posters and 10 frames, the plug-in's default limits

fs::path& Folder() {
  static fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "kadrolix-websearch-gap-XXXXXX").string();
    return fs::path(mkdtemp(pattern.data()));
  }();
  return folder;
}

// The site's pages: the search, the film, its poster and frame lists with ten entries each, and the
// thumbnails of both.
TLoopbackHttpServer& Server() {
  static TLoopbackHttpServer server;
  static const bool routed = [] {
    const std::string site = server.Url("/");
    const fs::path file = Folder() / "thumbnail.jpg";
    bench::WritePhotoLikeJpeg(file, 400, 560);
    std::map<std::string, std::string> pages = {
        {SearchUrl("ghost", site), SearchResultsPage()},
        {AnimationFilmUrl(site), AnimationFilmPage()},
        {PostersUrl(site), ImageListPage("animation_poster_view.php", kThumbnails / 2, "1", site)},
        {FramesUrl(site), ImageListPage("animation_photos_view.php", kThumbnails / 2, "2", site)},
    };
    for (int n = 1; n <= kThumbnails / 2; ++n)
      for (const std::string& url : {PosterThumb(n, site), FrameThumb(n, site)}) pages[url] = ReadWholeFile(file);
    const int latency = bench::EnvNumber("KADROLIX_BENCH_LATENCY_MS", 10);
    for (const auto& [url, body] : pages) {
      TLoopbackResponse response;
      response.body = body;
      response.stallAfter = 0;
      response.stallFor = std::chrono::milliseconds(latency);
      server.Route(url.substr(site.size() - 1), response);
    }
    return true;
  }();
  (void)routed;
  return server;
}

// The web data module over a plug-in folder holding the built plug-in, its site the loopback server.
void MakeWebDataModule() {
  const fs::path plugins = Folder() / "Plugins";
  fs::create_directories(plugins);
  fs::copy_file(KADROLIX_VELKARTA_MODULE, plugins / "vel-karta.kpw", fs::copy_options::overwrite_existing);
  std::ofstream(plugins / "vel-karta.ini", std::ios::binary) << "[Site]\r\nBaseUrl=" << Server().Url("/") << "\r\n";
  SetProgramFolder(Folder());
  CreateWebDataModule(plugins);
}

// What every repetition of every benchmark saw.
struct TFigures {
  std::vector<double> tickGaps;  // every gap of every repetition
  double worst = 0;              // the longest gap of all repetitions
  int fewestThumbnails = kThumbnails;
  bool fetches = false;  // thumbnails were fetched
};
std::map<std::string, TFigures> figures;
double lastSpanSeconds = 1.0;  // of the last search through the rules, which the idle timer runs for

// Thumbnails: how many arrived; negative when none were fetched.
void Record(benchmark::State& state, const std::string& name, const std::vector<double>& gaps, int thumbnails) {
  TFigures& f = figures[name];
  f.tickGaps.insert(f.tickGaps.end(), gaps.begin(), gaps.end());
  f.worst = std::max(f.worst, bench::LongestGap(gaps));
  state.SetIterationTime(bench::LongestGap(gaps));
  if (thumbnails < 0) return;
  f.fetches = true;
  f.fewestThumbnails = std::min(f.fewestThumbnails, thumbnails);
  state.counters["thumbnails"] = thumbnails;
}

// The worker's steps one after the other: each completion starts the next from the event loop.
void BM_WorkerUiGap(benchmark::State& state) {
  QObject owner;
  for (auto _ : state) {
    dmWeb->WebImages.Clear();
    const std::vector<std::pair<int, TWebSearchInputs>> steps = {
        {wsmSearch, {"ghost", "", false}},
        {wsmFilmInfo, {"", AnimationFilmUrl(Server().Url("/")), false}},
        {wsmThumbnails, {"", AnimationFilmUrl(Server().Url("/")), false}},
    };
    std::unique_ptr<TWebSearchTread> worker;
    std::size_t next = 0;
    bool finished = false;
    std::function<void()> startNext = [&] {
      if (next == steps.size()) {
        finished = true;
        return;
      }
      const auto& [mode, inputs] = steps[next++];
      worker = std::make_unique<TWebSearchTread>(*dmWeb, mode);
      worker->OnTerminate = [&] { QTimer::singleShot(0, &owner, startNext); };
      worker->Start(inputs, &owner);
    };
    const std::vector<double> gaps = bench::UiTickGaps(startNext, [&] { return finished; });
    worker.reset();
    Record(state, "BM_WorkerUiGap", gaps, dmWeb->WebImages.Count());
  }
}

// The window's side: it only keeps what the rules told it.
class TRecordingWindow : public IWebSearchWindow {
 public:
  unsigned changed = 0;
  void Changed(unsigned parts) override { changed |= parts; }
  TFilmPageValues FilmPageValues() const override { return {}; }
  void CloseWindow() override {}
};

// Searches with Rules and goes on as the user would: the film's hit picked, on from its thumbnails, until the
// film page shows; every gap of the user-interface thread meanwhile. Thumbnails: how many the images page had.
std::vector<double> SearchToFilmPage(TWebSearchRules& rules, int& thumbnails) {
  const std::string film = AnimationFilmUrl(Server().Url("/"));
  rules.SetQuery("ghost");
  thumbnails = 0;
  // The user's next move on the page the rules have reached; true once the film page shows.
  const auto onward = [&] {
    if (rules.CurrentPage() == TWebSearchPage::Results) {
      for (int row = 0; row < rules.Results().Count(); ++row)
        if (rules.Results().GetItem(row)->Link == film) rules.SelectResult(row);
      rules.GoNext();
      // A search without the film's hit ends here.
      return rules.CurrentPage() == TWebSearchPage::Results;
    }
    if (rules.CurrentPage() == TWebSearchPage::Images) {
      thumbnails = dmWeb->WebImages.Count();
      rules.GoNext();
    }
    return rules.CurrentPage() == TWebSearchPage::FilmInfo;
  };
  return bench::UiTickGaps([&] { rules.StartSearch(); },
                           [&] { return rules.CurrentPage() != TWebSearchPage::Loading && onward(); });
}

void BM_RulesUiGap(benchmark::State& state) {
  for (auto _ : state) {
    TRecordingWindow window;
    TWebSettValues settings;
    TWebSearchContext context;
    context.Web = dmWeb.get();
    context.Settings = &settings;
    TWebSearchRules rules(context, window);
    rules.PrepareForRecords({});
    int thumbnails = 0;
    const std::vector<double> gaps = SearchToFilmPage(rules, thumbnails);
    rules.Close();
    lastSpanSeconds = std::accumulate(gaps.begin(), gaps.end(), 0.0);
    Record(state, "BM_RulesUiGap", gaps, thumbnails);
  }
}

// The same moves through the window itself, offscreen: its pages, grids and thumbnails are painted as the
// rules change them.
void BM_WindowUiGap(benchmark::State& state) {
  for (auto _ : state) {
    TWebSettValues settings;
    TWebSearchContext context;
    context.Web = dmWeb.get();
    context.Settings = &settings;
    TfmWebSearch window(nullptr, context);
    window.PrepareForRecords({});
    window.show();
    int thumbnails = 0;
    const std::vector<double> gaps = SearchToFilmPage(window.Rules(), thumbnails);
    window.close();
    Record(state, "BM_WindowUiGap", gaps, thumbnails);
  }
}

void BM_IdleUiGap(benchmark::State& state) {
  for (auto _ : state) {
    QElapsedTimer span;
    span.start();
    const std::vector<double> gaps =
        bench::UiTickGaps({}, [&] { return span.nsecsElapsed() / 1e9 >= lastSpanSeconds; });
    Record(state, "BM_IdleUiGap", gaps, -1);
  }
}

}  // namespace

BENCHMARK(BM_RulesUiGap)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_WindowUiGap)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_WorkerUiGap)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_IdleUiGap)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MakeWebDataModule();
  if (!dmWeb->PluginManager || dmWeb->PluginManager->Count() != 1) {
    std::fprintf(stderr, "the plug-in %s was not loaded\n", KADROLIX_VELKARTA_MODULE);
    return 1;
  }
  bench::TMedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nfloor: the %d ms tick; target: no gap above %d ms\n", kTickMs, kLimitMs);
  for (const auto& [name, f] : figures) {
    const auto longest = reporter.medians.find(name);
    if (longest == reporter.medians.end() || f.tickGaps.empty()) continue;
    const double medianLongestMs = longest->second.Seconds() * 1e3;
    const double medianTickMs = bench::Median(f.tickGaps) * 1e3;
    const char* verdict = !f.fetches ? "" : f.worst * 1e3 <= kLimitMs ? " (within the limit)" : " (OVER THE LIMIT)";
    std::printf(
        "%s: longest gap median %.1f ms = %.2f x the tick, worst %.1f ms%s; median gap %.2f ms = %.2f x the tick",
        name.c_str(), medianLongestMs, medianLongestMs / kTickMs, f.worst * 1e3, verdict, medianTickMs,
        medianTickMs / kTickMs);
    if (f.fetches) std::printf("; thumbnails arrived: %d of %d in every repetition", f.fewestThumbnails, kThumbnails);
    std::printf("\n");
  }
  benchmark::Shutdown();
  DestroyWebDataModule();
  SetProgramFolder({});
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return 0;
}
