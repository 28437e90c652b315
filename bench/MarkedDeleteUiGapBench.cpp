// The longest gap of the user-interface thread while the main window deletes most of a large catalogue's
// records: all but every hundredth record (the first one too) marked, "Запись" > "Удалить" answered "yes",
// up to the settled screen (the job staging the records' files, then the catalogue, the view, the grids,
// the category tree listing the records, the marks and the status bar). The catalogue: the benches' records
// with their 60 categories; each round deletes from a fresh open of it. A 5 ms timer ticks on the UI thread
// from the action until the delete is over and 300 ms later.
// The floor, timed in the same run: one pass over the deleted records, the engine deleting them from a copy
// of the catalogue with nothing shown; the delete is held to 3 times that.
//   KADROLIX_BENCH_RECORDS=N  changes the number of records (100,000); KADROLIX_BENCH_REPETITIONS=N the
//   rounds (3); KADROLIX_BENCH_TRACE=1 prints each delete's span (see UiGaps.h), KADROLIX_BENCH_GAP_CPU=1 the
//   UI thread's processor time within the longest gap.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchCatalogue.h"
#include "BenchCategories.h"
#include "BenchMedians.h"
#include "BenchWindow.h"
#include "CategoryTreeU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "DefaultSchemaU.h"
#include "IntegerListU.h"
#include "LifeCycleCommandsU.h"
#include "LifeCycleDialogsU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "SelectedKeysU.h"
#include "SettingsU.h"
#include "UiGaps.h"
#include "dmMainU.h"
#include "fmMainU.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSettleMs = 300;
constexpr double kFloorFactor = 3;

void Fail(const std::string& error) {
  std::fprintf(stderr, "%s\n", error.c_str());
  std::exit(1);
}

// The records deleted: all but every hundredth, the first one included.
bool Deleted(int key) { return key % 100 != 0 || key == 0; }

}  // namespace

int main(int argc, char** argv) {
  bench::UseQuietOffscreenPlatform();
  QApplication app(argc, argv);
  const int records = bench::EnvNumber("KADROLIX_BENCH_RECORDS", 100000);
  const int rounds = bench::EnvNumber("KADROLIX_BENCH_REPETITIONS", 3);
  const fs::path folder = fs::temp_directory_path() / ("kadrolix-marked-delete-bench-" + std::to_string(::getpid()));
  const fs::path pristine = folder / "pristine", work = folder / "work";
  fs::create_directories(pristine / "Data");
  fs::create_directories(work / "Data");
  bench::UseBenchFolder(folder, work / "bench.kxb", EncodeDate(2026, 12, 16), std::string("Удаление записей"_w));
  TIntegerList marked;
  for (int key = 0; key < records; ++key)
    if (Deleted(key)) marked.Add(key);
  {
    TSDataBase db;
    bench::AddBenchFields(db);
    bench::FillBenchCatalogue(db, records);
    db.Signature = kCatalogueSignature;
    db.SetVersion(kCurrentCatalogueVersion);
    db.FileName = pristine / "bench.kxb";
    std::string error;
    if (!db.SaveToFile(db.FileName, &error)) Fail(codepage::ToUtf8(error));
    TCatTree tree(&db);
    bench::FillBenchCategories(tree, records);
    if (!tree.Save(&error)) Fail(codepage::ToUtf8(error));
  }
  std::printf("%d records listed in the category tree, %d of them marked and deleted; %d rounds\n", records,
              marked.Count(), rounds);
  std::fflush(stdout);

  std::vector<double> gaps, floors;
  {
    TfmMain window(TfmMain::TStartup{{}, [](TCatalogueShell& shell) {
      return std::make_unique<TLifeCycleCommands>(
          shell, std::make_unique<TWidgetLifeCycleDialogs>(shell.OwnerWindow()), *Settings);
    }});
    window.show();
    Settings->Backup.IsRemindAboutBackupOnExit = false;
    Settings->Main.IsDisplayRecordsInCatTree = true;
    const auto idle = [&] { return !window.Commands()->IsBusy() && !window.Deleting(); };
    for (int round = 0; round < rounds; ++round) {
      DataBaseModified() = false;
      if (CatTree()) CatTree()->SetModified(false);
      fs::copy(pristine, work, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      bench::SettledGap([&] { window.Action("actLoadDB")->trigger(); },
                        [&] { return idle() && MainDataBase() && MainDataBase()->RecordCount() == records; });
      if (!MainDataBase() || MainDataBase()->RecordCount() != records || !CatTree())
        Fail("the window did not open the catalogue");
      window.Grids().SelectedKeys().Clear();
      window.Grids().SelectedKeys().SelectKeys(marked);
      const int left = records - marked.Count();
      gaps.push_back(bench::SettledGap(
          [&] { window.Action("actRecDelete")->trigger(); },
          [&] { return idle() && MainDataBase()->RecordCount() == left && MainDataSet()->Count() == left; },
          kSettleMs, std::getenv("KADROLIX_BENCH_TRACE") != nullptr));
      if (MainDataBase()->RecordCount() != left) Fail("the delete did not delete the marked records");

      // The floor: the engine deletes the same records from a copy, with nothing shown.
      TSDataBase copy;
      bench::AddBenchFields(copy);
      bench::FillBenchCatalogue(copy, records);
      QElapsedTimer clock;
      clock.start();
      for (int i = 0; i < marked.Count(); ++i) copy.DeleteRecord(marked.Get(i));
      floors.push_back(clock.nsecsElapsed() / 1e6);
      if (copy.RecordCount() != left) Fail("the floor deleted other records");
      std::printf("round %d: worst gap %.0f ms, one pass %.1f ms\n", round + 1, gaps.back(), floors.back());
      std::fflush(stdout);
    }
    DataBaseModified() = false;
    if (CatTree()) CatTree()->SetModified(false);
    window.close();
  }
  const double gap = bench::Median(gaps), floor = bench::Median(floors);
  std::printf("worst UI gap (delete of %d marked of %d): %.1f ms (median of %zu; worst %.1f ms); one pass over the "
              "deleted records: %.1f ms; ratio %.3f (limit %.0fx)%s\n",
              marked.Count(), records, gap, gaps.size(), *std::max_element(gaps.begin(), gaps.end()), floor,
              gap / floor, kFloorFactor, gap <= kFloorFactor * floor ? "" : " OVER THE LIMIT");
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
