// The longest gap of the user-interface thread while the main window carries out a change of a large
// catalogue whose category tree lists its records (the default): a duplicate up to its record window, a
// delete of 1,000 marked records, a save after one edit, and an open through the menu up to the settled
// screen. The window is the program's own (life cycle, loading and progress windows, record window) on
// the offscreen platform. A 5 ms timer ticks on the UI thread from the action until the step is over and
// 300 ms later, so that what the step posts for later counts too.
// The catalogue: 100,000 records, 60 categories (20 open top-level ones with two closed subcategories
// each), every record linked into one of them and every tenth into a second one.
// Each repetition opens a fresh copy of the catalogue and runs the four steps, then ticks as long with
// nothing to do; medians are printed, that of the idle ticks as the floor.
// The limits: 100 ms for each step and 250 ms for the open up to 100,000 records, 200 and 400 ms beyond.
//   KADROLIX_BENCH_RECORDS=N  changes the number of records; KADROLIX_BENCH_REPETITIONS=N the repetitions (3);
//   KADROLIX_BENCH_TRACE=1 prints each step's span; KADROLIX_BENCH_KEEP=folder keeps a copy of the catalogue.
#include <QAction>
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchCatalogue.h"
#include "BenchCategories.h"
#include "BenchMedians.h"
#include "BenchWindow.h"
#include "UiGaps.h"
#include "CatalogueEditsU.h"
#include "CategoryTreeU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "IntegerListU.h"
#include "LifeCycleCommandsU.h"
#include "LifeCycleDialogsU.h"
#include "MainWindowU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "SelectedKeysU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "dmMainU.h"
#include "fmMainU.h"
#include "fmRecordU.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSettleMs = 300;
constexpr int kDeleted = 1000;

// The step's longest gap in ms; KADROLIX_BENCH_TRACE=1 prints its span too.
double LongestGap(const std::function<void()>& start, const std::function<bool()>& done) {
  static const bool trace = std::getenv("KADROLIX_BENCH_TRACE") != nullptr;
  return bench::SettledGap(start, done, kSettleMs, trace);
}

void CopyCatalogue(const fs::path& from, const fs::path& to) {
  fs::create_directories(to / "Data");
  fs::copy_file(from / "bench.kxb", to / "bench.kxb", fs::copy_options::overwrite_existing);
  fs::copy_file(from / "Data" / "Categories.ini", to / "Data" / "Categories.ini", fs::copy_options::overwrite_existing);
  // The copy's tens of megabytes go to the disk now: the first flush of the program's own (the category
  // options written as the open replaces the catalogue) would otherwise wait for them and measure the copy.
  ::sync();
}

}  // namespace

int main(int argc, char** argv) {
  bench::UseQuietOffscreenPlatform();
  QApplication app(argc, argv);
  const int records = bench::EnvNumber("KADROLIX_BENCH_RECORDS", 100000);
  const int repetitions = bench::EnvNumber("KADROLIX_BENCH_REPETITIONS", 3);
  // The delete step marks every (records / 1000)-th key from the fourth on: below this they would run past the end.
  if (records < 5 * kDeleted) {
    std::fprintf(stderr, "KADROLIX_BENCH_RECORDS must be at least %d\n", 5 * kDeleted);
    return 2;
  }

  const fs::path folder = fs::temp_directory_path() / ("kadrolix-tree-gap-bench-" + std::to_string(::getpid()));
  const fs::path pristine = folder / "pristine", work = folder / "work";
  fs::create_directories(pristine / "Data");
  bench::UseBenchFolder(folder, work / "bench.kxb", EncodeDate(2026, 12, 16), std::string("Удаление записей"_w));
  int links = 0;
  {
    TSDataBase db;
    bench::AddBenchFields(db);
    bench::FillBenchCatalogue(db, records);
    db.FileName = pristine / "bench.kxb";
    std::string error;
    if (!db.SaveToFile(db.FileName, &error)) {
      std::fprintf(stderr, "cannot write the catalogue: %s\n", codepage::ToUtf8(error).c_str());
      return 1;
    }
    TCatTree tree(&db);
    links = bench::FillBenchCategories(tree, records);
    if (!tree.Save(&error)) {
      std::fprintf(stderr, "cannot write the categories: %s\n", codepage::ToUtf8(error).c_str());
      return 1;
    }
  }
  // KADROLIX_BENCH_KEEP=folder keeps a copy of the catalogue there, for a try by hand.
  if (const char* keep = std::getenv("KADROLIX_BENCH_KEEP")) CopyCatalogue(pristine, keep);
  std::printf("%d records, %d links in 60 categories listed in the tree; %d repetitions\n", records, links,
              repetitions);

  SetRecordWindowOpener(OpenRecordWindow);
  std::vector<double> openGaps, duplicateGaps, deleteGaps, saveGaps, idleGaps;
  {
    TfmMain window(TfmMain::TStartup{{}, [](TCatalogueShell& shell) {
      return std::make_unique<TLifeCycleCommands>(
          shell, std::make_unique<TWidgetLifeCycleDialogs>(shell.OwnerWindow()), *Settings);
    }});
    window.show();
    Settings->Backup.IsRemindAboutBackupOnExit = false;  // no question at the closing of the run
    Settings->Main.IsDisplayRecordsInCatTree = true;
    const auto idle = [&] { return !window.Commands()->IsBusy(); };
    for (int rep = 0; rep < repetitions; ++rep) {
      CopyCatalogue(pristine, work);
      // Open through the menu, up to the settled screen.
      openGaps.push_back(LongestGap([&] { window.Action("actLoadDB")->trigger(); },
                                    [&] { return idle() && MainDataBase() && MainDataBase()->RecordCount() == records; }));
      if (!MainDataBase() || MainDataBase()->RecordCount() != records || !CatTree()) {
        std::fprintf(stderr, "the window did not open the catalogue\n");
        return 1;
      }

      // Duplicate of a record in the middle, up to its record window, which is then closed.
      window.SelectRecordByKey(records / 2);
      bool shown = false;
      duplicateGaps.push_back(LongestGap([&] { window.Action("actRecDublicate")->trigger(); }, [&] {
        auto* record = qobject_cast<TfmRecord*>(QApplication::activeModalWidget());
        if (!record || !record->isVisible()) return false;
        if (!shown) {
          shown = true;
          // Closed once the measure is over, from inside its own loop.
          QTimer::singleShot(kSettleMs + 50, record, [record] { record->reject(); });
        }
        return true;
      }));
      if (!shown || MainDataBase()->RecordCount() != records + 1) {
        std::fprintf(stderr, "the duplicate did not open its record window\n");
        return 1;
      }
      // Let the record window close.
      LongestGap([] {}, [] { return QApplication::activeModalWidget() == nullptr; });

      // Delete of 1,000 marked records spread over the catalogue.
      TIntegerList marked;
      for (int i = 0; i < kDeleted; ++i) marked.Add(i * (records / kDeleted) + 3);
      window.Grids().SelectedKeys().Clear();
      window.Grids().SelectedKeys().SelectKeys(marked);
      const int before = MainDataBase()->RecordCount();
      deleteGaps.push_back(LongestGap([&] { window.Action("actRecDelete")->trigger(); },
                                      [&] { return MainDataBase()->RecordCount() == before - kDeleted && idle(); }));
      if (MainDataBase()->RecordCount() != before - kDeleted) {
        std::fprintf(stderr, "the delete did not delete the marked records\n");
        return 1;
      }

      // A save after one edit.
      CatalogueEdits().SetValue(records / 3, "Name", Variant(codepage::FromUtf8("Новое название")));
      saveGaps.push_back(LongestGap([&] { window.Action("actSaveDB")->trigger(); },
                                    [&] { return idle() && !DataBaseModified(); }));
      if (DataBaseModified()) {
        std::fprintf(stderr, "the window did not save the catalogue\n");
        return 1;
      }
      // The same ticks with nothing to do: the floor the steps' gaps are read against.
      idleGaps.push_back(LongestGap([] {}, [] { return true; }));
      std::printf("repetition %d: open %.0f ms, duplicate %.0f ms, delete %.0f ms, save %.0f ms, idle %.0f ms\n",
                  rep + 1, openGaps.back(), duplicateGaps.back(), deleteGaps.back(), saveGaps.back(), idleGaps.back());
      std::fflush(stdout);
    }
    window.close();
  }
  SetRecordWindowOpener({});
  const auto print = [](const char* step, const std::vector<double>& gaps, double limit) {
    const double median = bench::Median(gaps);
    std::printf("worst UI gap (%s): %.1f ms (median of %zu; worst %.1f ms; limit %.0f ms)%s\n", step, median,
                gaps.size(), *std::max_element(gaps.begin(), gaps.end()), limit,
                median <= limit ? "" : " OVER THE LIMIT");
  };
  std::printf("worst UI gap (idle floor): %.0f ms (median of %zu; worst %.0f ms)\n", bench::Median(idleGaps),
              idleGaps.size(), *std::max_element(idleGaps.begin(), idleGaps.end()));
  // Beyond 100,000 records the limits are those of the largest catalogues a collector keeps (300,000).
  const bool large = records > 100000;
  const double stepLimit = large ? 200 : 100, openLimit = large ? 400 : 250;
  print("duplicate", duplicateGaps, stepLimit);
  print("delete", deleteGaps, stepLimit);
  print("save", saveGaps, stepLimit);
  print("open", openGaps, openLimit);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
