// One Shift+Down in the main window's table of a large catalogue, with what it makes the window do (the
// marks repainted, the status bar's count and sums, the card of the new current record): with almost every
// record marked (Ctrl+A, then each key unmarks the row it leaves) against the same key with few marked (each
// key marks one more row from the first). A change of one mark should cost the same whatever else is
// marked: the ratio of the medians is held to 2.
// The window is the program's own on the offscreen platform.
//   KADROLIX_BENCH_RECORDS=N  changes the number of records (100,000); KADROLIX_BENCH_REPETITIONS=N the
//   rounds (3) of 40 keys in each state.
#include <QApplication>
#include <QKeyEvent>
#include <QTableView>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchCatalogue.h"
#include "BenchMedians.h"
#include "BenchWindow.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "LifeCycleCommandsU.h"
#include "LifeCycleDialogsU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "SelectedKeysU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "UiGaps.h"
#include "dmMainU.h"
#include "fmMainU.h"

namespace fs = std::filesystem;

namespace {

constexpr int kKeys = 40;
constexpr double kLimit = 2;

}  // namespace

int main(int argc, char** argv) {
  bench::UseQuietOffscreenPlatform();
  QApplication app(argc, argv);
  const int records = bench::EnvNumber("KADROLIX_BENCH_RECORDS", 100000);
  const int repetitions = bench::EnvNumber("KADROLIX_BENCH_REPETITIONS", 3);
  if (records < 2 * kKeys) {
    std::fprintf(stderr, "KADROLIX_BENCH_RECORDS must be at least %d\n", 2 * kKeys);
    return 2;
  }

  const fs::path folder = fs::temp_directory_path() / ("kadrolix-mark-key-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder / "work" / "Data");
  auto& services = bench::UseBenchFolder(folder, folder / "work" / "bench.kxb", EncodeDate(2026, 12, 16));
  {
    TSDataBase db;
    bench::AddBenchFields(db);
    bench::FillBenchCatalogue(db, records);
    std::string error;
    if (!db.SaveToFile(services.file, &error)) {
      std::fprintf(stderr, "cannot write the catalogue: %s\n", codepage::ToUtf8(error).c_str());
      return 1;
    }
  }
  std::printf("%d records; %d rounds of %d keys in each state\n", records, repetitions, kKeys);
  std::fflush(stdout);

  std::vector<double> many, few;
  int marked = 0;
  {
    TfmMain window(TfmMain::TStartup{{}, [](TCatalogueShell& shell) {
      return std::make_unique<TLifeCycleCommands>(
          shell, std::make_unique<TWidgetLifeCycleDialogs>(shell.OwnerWindow()), *Settings);
    }});
    window.resize(1200, 800);
    window.show();
    Settings->Backup.IsRemindAboutBackupOnExit = false;
    bench::SettledGap([&] { window.Action("actLoadDB")->trigger(); }, [&] {
      return !window.Commands()->IsBusy() && MainDataBase() && MainDataBase()->RecordCount() == records;
    });
    auto* table = window.findChild<QTableView*>("sg");
    if (!MainDataBase() || MainDataBase()->RecordCount() != records || !table || !MainDataSet()) {
      std::fprintf(stderr, "the window did not open the catalogue\n");
      return 1;
    }
    TSelectedKeys& marks = window.Grids().SelectedKeys();
    const int firstKey = MainDataSet()->KeyAt(0);
    const auto shiftDown = [table] {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::ShiftModifier);
      QApplication::sendEvent(table, &press);
      QApplication::sendEvent(table, &release);
    };
    const auto run = [&](std::vector<double>& into) {
      bench::TLoopTimer timer;
      timer.Settle();
      const std::vector<std::vector<double>> times = timer.Run({shiftDown}, kKeys);
      for (double us : times[0]) into.push_back(us / 1e3);
    };
    for (int rep = 0; rep < repetitions; ++rep) {
      window.SelectRecordByKey(firstKey);
      run(few);
      window.SelectRecordByKey(firstKey);
      marks.SelectAll();
      run(many);
      marked = marks.Count();
      std::printf("round %d: %.2f ms per key with %d marked, %.2f ms with few\n", rep + 1,
                  bench::Median({many.end() - kKeys, many.end()}), marked, bench::Median({few.end() - kKeys, few.end()}));
      std::fflush(stdout);
    }
    DataBaseModified() = false;
    window.close();
  }
  const double manyMs = bench::Median(many), fewMs = bench::Median(few);
  std::printf("Shift+Down: %.2f ms per key with %d of %d marked, %.2f ms with few marked (medians of %zu keys); "
              "ratio %.2f (limit %.0fx)%s\n",
              manyMs, marked, records, fewMs, many.size(), manyMs / fewMs, kLimit,
              manyMs <= kLimit * fewMs ? "" : " OVER THE LIMIT");
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
