// Opening and saving a catalogue of 100,000 records from the main window, against the plain load and save
// of the same file measured in the same run (the operations BM_Load and BM_Save of CatalogueFileBench
// time), and the largest gap between two ticks of a 10 ms timer on the user-interface thread while the
// window loads and saves. The window is the program's own: the real life cycle, the loading window and
// the actions, on the offscreen platform; the file dialog answers with the benchmark file.
// Repetitions run interleaved (plain load, window load, plain save, window save); medians are printed.
//   KADROLIX_BENCH_RECORDS=N  changes the number of records; KADROLIX_BENCH_REPETITIONS=N the repetitions.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "BenchCatalogue.h"
#include "BenchWindow.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "DefaultSchemaU.h"
#include "LifeCycleCommandsU.h"
#include "LifeCycleDialogsU.h"
#include "SDataBaseU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "dmMainU.h"
#include "fmMainU.h"

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

namespace {

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The user-interface thread's 10 ms timer and the largest gap between its ticks since Reset.
class TTicker {
 public:
  TTicker() {
    timer_.setInterval(10);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = TClock::now();
      maxGap_ = std::max(maxGap_, now - last_);
      last_ = now;
    });
    timer_.start();
  }
  void Reset() {
    last_ = TClock::now();
    maxGap_ = {};
  }
  // The gap up to now counts too: the operation may end in the middle of one.
  double MaxGapMs() const { return Ms(std::max(maxGap_, TClock::now() - last_)); }

 private:
  QTimer timer_;
  TClock::time_point last_ = TClock::now();
  TClock::duration maxGap_{};
};

struct TWindowRun {
  double ms = 0, maxGapMs = 0;
};

// Triggers the action and turns the event loop until the life cycle is idle again.
TWindowRun RunAction(TfmMain& window, TTicker& ticker, const char* action) {
  ticker.Reset();
  const auto start = TClock::now();
  window.Action(action)->trigger();
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!window.Commands()->IsBusy()) loop.quit();
  });
  poll.start();
  if (window.Commands()->IsBusy()) loop.exec();
  return {Ms(TClock::now() - start), ticker.MaxGapMs()};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

int EnvNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text ? std::max(1, std::atoi(text)) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int records = EnvNumber("KADROLIX_BENCH_RECORDS", 100000);
  const int repetitions = EnvNumber("KADROLIX_BENCH_REPETITIONS", 5);

  const fs::path folder = fs::temp_directory_path() / ("kadrolix-window-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder / "program");
  SetProgramFolder(folder / "program");
  auto* services = new bench::TBenchServices(EncodeDate(2026, 12, 14));
  SetServices(std::unique_ptr<TServices>(services));
  services->file = folder / "bench.kxb";
  const fs::path plainSaved = folder / "plain.kxb";
  {
    TSDataBase db;
    bench::AddBenchFields(db);
    bench::FillBenchCatalogue(db, records);
    std::string error;
    if (!db.SaveToFile(services->file, &error)) {
      std::fprintf(stderr, "cannot write the catalogue: %s\n", codepage::ToUtf8(error).c_str());
      return 1;
    }
    std::printf("%d records, file %.1f MB, schema %s\n", records,
                static_cast<double>(fs::file_size(services->file)) / 1e6,
                IsDataBaseOutdatedOf(db) ? "outdated (an upgrade runs at opening)" : "current");
  }

  TTicker ticker;
  std::vector<double> plainLoad, windowLoad, plainSave, windowSave, loadGaps, saveGaps;
  {
    TfmMain window(TfmMain::TStartup{{}, [](TCatalogueShell& shell) {
      return std::make_unique<TLifeCycleCommands>(
          shell, std::make_unique<TWidgetLifeCycleDialogs>(shell.OwnerWindow()), *Settings);
    }});
    window.show();
    Settings->Backup.IsRemindAboutBackupOnExit = false;  // no question at the closing of the run
    const TWindowRun first = RunAction(window, ticker, "actLoadDB");
    if (!MainDataBase() || MainDataBase()->RecordCount() != records) {
      std::fprintf(stderr, "the window did not open the catalogue\n");
      return 1;
    }
    std::printf("first opening from the window (after the unnamed catalogue): %.1f ms, largest UI gap %.1f ms\n",
                first.ms, first.maxGapMs);
    for (int rep = 0; rep < repetitions; ++rep) {
      {
        const auto start = TClock::now();
        auto db = std::make_unique<TSDataBase>();
        if (!db->LoadFromFile(services->file, nullptr)) return 1;
        plainLoad.push_back(Ms(TClock::now() - start));
      }  // freeing it is not part of the load
      const TWindowRun load = RunAction(window, ticker, "actLoadDB");
      windowLoad.push_back(load.ms);
      loadGaps.push_back(load.maxGapMs);
      {
        const auto start = TClock::now();
        if (!MainDataBase()->SaveToFile(plainSaved, nullptr)) return 1;
        plainSave.push_back(Ms(TClock::now() - start));
      }
      DataBaseModified() = true;
      window.UpdateControls();
      const TWindowRun save = RunAction(window, ticker, "actSaveDB");
      if (DataBaseModified()) {
        std::fprintf(stderr, "the window did not save the catalogue\n");
        return 1;
      }
      windowSave.push_back(save.ms);
      saveGaps.push_back(save.maxGapMs);
    }
    window.close();
  }
  const double load = Median(windowLoad), loadBase = Median(plainLoad);
  const double save = Median(windowSave), saveBase = Median(plainSave);
  std::printf("load: window %.1f ms / plain %.1f ms = %.2f; largest UI gap: median %.1f ms, worst %.1f ms\n", load,
              loadBase, load / loadBase, Median(loadGaps), *std::max_element(loadGaps.begin(), loadGaps.end()));
  std::printf("save: window %.1f ms / plain %.1f ms = %.2f; largest UI gap: median %.1f ms, worst %.1f ms\n", save,
              saveBase, save / saveBase, Median(saveGaps), *std::max_element(saveGaps.begin(), saveGaps.end()));
  std::printf("(%d repetitions; the window's load replaces the open catalogue of as many records each time)\n",
              repetitions);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
