// Running an export from the export wizard over an open catalogue of 100,000 records: the time from the
// click on "Далее" to the end of the export, the longest gap between two ticks of a 5 ms timer on the
// user-interface thread meanwhile (bound: 50 ms), and the export's peak memory beyond what the process
// held before the click, against the memory of the open catalogue (bound: 1.2 times).
//   BM_SaveFloor         the plain save of the open catalogue to a file (TSDataBase::WriteToFile), for scale.
//   BM_HtmlListRun       the view's records as an HTML list of eight columns (no cards).
//   BM_CatalogueFileRun  the view's records into a new catalogue file (the records have no files).
// The catalogue is the benchmark catalogue (BenchCatalogue.h), saved and loaded back as the program opens
// it, with a view of every record. Counters: max_gap_ms (the longest tick gap), click_ms (the click's own
// handling, the part of the first gap that is the wizard's and not the machine's), peak_mb (the export's peak
// beyond the resident memory before the click) and peak_ratio (peak_mb over the open catalogue's memory).
//   KADROLIX_BENCH_RECORDS=N changes the number of records (100,000).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QLineEdit>
#include <QStackedWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "BenchCatalogue.h"
#include "BenchMedians.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "OpenCatalogueU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "UiGaps.h"
#include "fmExportU.h"

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

namespace {

// Answers every question with OK or "no"; a message is printed, since a run that shows one measures
// something else than it means to.
class TBenchServices final : public TServices {
 public:
  int MessageBox(const std::string& caption, const std::string& text, unsigned flags) override {
    std::fprintf(stderr, "message: %s: %s\n", codepage::ToUtf8(caption).c_str(), codepage::ToUtf8(text).c_str());
    return (flags & 0x0F) == MB_YESNO || (flags & 0x0F) == MB_YESNOCANCEL ? IDNO : IDOK;
  }
  void ShowMessage(const std::string& text) override { MessageBox({}, text, MB_OK); }
  bool InputQuery(const std::string&, const std::string&, std::string&, bool) override { return false; }
  bool OpenFileDialog(const std::string&, const std::string&, fs::path&) override { return false; }
  bool SaveFileDialog(const std::string&, const std::string&, fs::path&) override { return false; }
  bool OpenUrl(const std::string&) override { return false; }
  bool OpenLocalFile(const fs::path&) override { return false; }
  TDate Today() override { return EncodeDate(2026, 12, 14); }
};

std::uint64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The kernel's high-water mark of the resident memory, or 0 when it cannot be read.
std::uint64_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

// Sets the high-water mark back to the resident memory now; false when the kernel does not allow it.
bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// The highest resident memory while it lives: the kernel's high-water mark when it can be reset, and a
// thread reading the resident size every millisecond, whichever is higher.
class TPeakMemory {
 public:
  TPeakMemory() : hwm_(ResetPeakResident()), before_(ResidentBytes()), peak_(before_) {
    sampler_ = std::thread([this] {
      while (!stop_.load()) {
        const std::uint64_t now = ResidentBytes();
        std::uint64_t seen = peak_.load();
        while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~TPeakMemory() { Stop(); }
  // The peak beyond the resident memory at the start.
  std::uint64_t Stop() {
    if (sampler_.joinable()) {
      stop_ = true;
      sampler_.join();
    }
    std::uint64_t peak = peak_.load();
    if (hwm_) peak = std::max(peak, PeakResidentBytes());
    return peak > before_ ? peak - before_ : 0;
  }

 private:
  bool hwm_;
  std::uint64_t before_;
  std::atomic<std::uint64_t> peak_;
  std::atomic<bool> stop_{false};
  std::thread sampler_;
};

struct TBench {
  fs::path folder;
  fs::path catalogueFile;
  std::unique_ptr<TScopedSettings> settings;
  std::uint64_t catalogueBytes = 0;  // resident memory the open catalogue and its view take
  int records = 0;

  TBench() {
    records = bench::EnvNumber("KADROLIX_BENCH_RECORDS", 100'000);
    folder = fs::temp_directory_path() / ("kadrolix-export-run-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder / "program");
    fs::create_directories(folder / "cat");
    SetServices(std::make_unique<TBenchServices>());
    settings = std::make_unique<TScopedSettings>(folder / "program");
    catalogueFile = folder / "cat" / "Films.kxb";
    {
      TSDataBase db;
      bench::AddBenchFields(db);
      bench::FillBenchCatalogue(db, records);
      std::string error;
      if (!db.SaveToFile(catalogueFile, &error)) {
        std::fprintf(stderr, "cannot write the catalogue: %s\n", codepage::ToUtf8(error).c_str());
        std::exit(1);
      }
    }
    ::malloc_trim(0);
    const std::uint64_t before = ResidentBytes();
    auto& open = OpenCatalogue();
    open.DataBase = std::make_unique<TSDataBase>();
    std::string error;
    if (!open.DataBase->LoadFromFile(catalogueFile, &error)) {
      std::fprintf(stderr, "cannot load the catalogue: %s\n", codepage::ToUtf8(error).c_str());
      std::exit(1);
    }
    open.DataSet = std::make_unique<TSDataSet>(open.DataBase);
    open.DataSet->Refresh();
    catalogueBytes = ResidentBytes() - before;
    std::printf("%d records, file %.1f MB, open catalogue %.1f MB resident\n", records,
                static_cast<double>(fs::file_size(catalogueFile)) / 1e6, static_cast<double>(catalogueBytes) / 1e6);
    Settings->Export.Fields.ClearFields();
    for (const char* field : {"ImageCount", "Name", "OrigName", "Year", "Rating", "Time", "Size", "Genre"}) {
      const int i = Settings->Export.Fields.AddField(field);
      Settings->Export.Fields.SetFieldText(i, field);
    }
    Settings->Export.IsExportListWithFilmcards = false;
    Settings->Export.IsOpenInBrowserOnExport = false;
    Settings->Export.IsSetStatistics = true;
  }
  ~TBench() {
    ReplaceOpenCatalogue(nullptr);
    settings.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  fs::path Output() const { return folder / "out"; }
};

TBench& Bench() {
  static TBench bench;
  return bench;
}

// One export from the wizard: the window made and brought to the page before the run (not timed), then
// the click on "Далее" and the event loop turned until the export has ended.
void RunFromWizard(benchmark::State& state, bool htmlList) {
  TBench& b = Bench();
  const fs::path target = b.Output() / (htmlList ? "list.html" : "export.kxb");
  std::vector<double> gaps, peaks, clicks;
  for (auto _ : state) {
    std::error_code ec;
    fs::remove_all(b.Output(), ec);
    TfmExport window(nullptr, TExportSelection{});
    window.Prepare();
    window.rbExportDataDataSet->click();
    (htmlList ? window.rbExportTypeHtmlList : window.rbExportTypeKadrolix)->click();
    window.edPath->setText(codepage::PathToQString(target));
    window.show();
    if (htmlList) {
      window.btnNext->click();
      if (window.pc->currentWidget() != window.tsHtmlOptions) {
        state.SkipWithError("the wizard did not reach the options page");
        break;
      }
    }
    // The shown window's own events (polish, layout, paint) go through the event loop until its first tick,
    // so that they do not count against the export's gaps.
    bench::UiTickGaps({}, [] { return true; });
    ::malloc_trim(0);
    std::optional<TPeakMemory> memory(std::in_place);
    const auto start = TClock::now();
    bool clicked = false;
    const std::vector<double> ticks = bench::UiTickGaps(
        [&] {
          const auto click = TClock::now();
          window.btnNext->click();
          clicks.push_back(std::chrono::duration<double, std::milli>(TClock::now() - click).count());
          clicked = true;
        },
        [&] { return clicked && !window.IsRunning() && !window.btnAbortExport->isVisible(); });
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    const std::uint64_t peak = memory->Stop();
    memory.reset();
    state.SetIterationTime(seconds);
    gaps.push_back(bench::LongestGap(ticks) * 1e3);
    peaks.push_back(static_cast<double>(peak));
    const std::string status = codepage::FromQString(window.lblProgressStatus->text());
    if (status != std::string("Экспортировано "_w) + std::to_string(b.records) + std::string(" записей."_w)) {
      state.SkipWithError(("unexpected status: " + codepage::ToUtf8(status)).c_str());
      break;
    }
  }
  if (!gaps.empty()) {
    state.counters["max_gap_ms"] = *std::max_element(gaps.begin(), gaps.end());
    state.counters["click_ms"] = *std::max_element(clicks.begin(), clicks.end());
    state.counters["peak_mb"] = *std::max_element(peaks.begin(), peaks.end()) / 1e6;
    state.counters["peak_ratio"] =
        *std::max_element(peaks.begin(), peaks.end()) / static_cast<double>(b.catalogueBytes);
  }
}

void BM_HtmlListRun(benchmark::State& state) { RunFromWizard(state, true); }
void BM_CatalogueFileRun(benchmark::State& state) { RunFromWizard(state, false); }

void BM_SaveFloor(benchmark::State& state) {
  TBench& b = Bench();
  fs::create_directories(b.Output());
  for (auto _ : state) {
    const auto start = TClock::now();
    std::string error;
    if (!MainDataBase()->WriteToFile(b.Output() / "plain.kxb", &error)) state.SkipWithError("save failed");
    state.SetIterationTime(std::chrono::duration<double>(TClock::now() - start).count());
  }
}

}  // namespace

BENCHMARK(BM_SaveFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_HtmlListRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_CatalogueFileRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  // The offscreen platform, without its notes about window hints.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg && !text.contains(QLatin1String("does not support")))
      std::fprintf(stderr, "%s\n", qPrintable(text));
  });
  QApplication app(argc, argv);
  const int result = bench::RunAndPrintRatios(argc, argv, {{"BM_HtmlListRun", "BM_SaveFloor"},
                                                           {"BM_CatalogueFileRun", "BM_SaveFloor"}});
  std::printf("bounds: max_gap_ms under %d, peak_ratio under 1.2\n", bench::kUiGapLimitMs);
  return result;
}
