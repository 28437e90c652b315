// The longest gap of the user-interface thread at the end of a large import into the open catalogue: the
// import's own job appends the records of another catalogue file (no images) to an open catalogue whose
// category tree lists its records (the benches' 60 categories), and then the UI thread does what the import
// window does once the job is over: the catalogue goes back in place, the imported records join a new
// category "Импорт", and the main window shows it again (view, grids, filter and category trees) up to the
// settled screen. A 5 ms timer ticks on the UI thread from the job's end until the screen is settled and
// 300 ms later. Each round starts from a fresh open of the target.
// The floor, timed in the same run: one pass over the rows the screen shows afterwards (a fresh view of the
// grown catalogue, filled and sorted by title and number); the end is held to 3 times that.
//   KADROLIX_BENCH_RECORDS=N  changes the number of imported records (100,000); KADROLIX_BENCH_TARGET=N the
//   records of the open catalogue (20,000); KADROLIX_BENCH_REPETITIONS=N the rounds (3);
//   KADROLIX_BENCH_TRACE=1 prints each end's span (see UiGaps.h), KADROLIX_BENCH_GAP_CPU=1 the UI thread's
//   processor time within the longest gap.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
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
#include "CatalogueImportU.h"
#include "CategoryTreeU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "DefaultSchemaU.h"
#include "ImportRulesU.h"
#include "JobU.h"
#include "LifeCycleCommandsU.h"
#include "LifeCycleDialogsU.h"
#include "OpenCatalogueU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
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

// A catalogue file of Records bench records in Folder; with Categories, its category tree too.
void MakeCatalogue(const fs::path& file, int records, bool categories) {
  TSDataBase db;
  bench::AddBenchFields(db);
  bench::FillBenchCatalogue(db, records);
  db.Signature = kCatalogueSignature;
  db.SetVersion(kCurrentCatalogueVersion);
  db.FileName = file;
  std::string error;
  if (!db.SaveToFile(file, &error)) Fail(codepage::ToUtf8(error));
  if (!categories) return;
  TCatTree tree(&db);
  bench::FillBenchCategories(tree, records);
  if (!tree.Save(&error)) Fail(codepage::ToUtf8(error));
}

}  // namespace

int main(int argc, char** argv) {
  bench::UseQuietOffscreenPlatform();
  QApplication app(argc, argv);
  const int records = bench::EnvNumber("KADROLIX_BENCH_RECORDS", 100000);
  const int targetRecords = bench::EnvNumber("KADROLIX_BENCH_TARGET", 20000);
  const int rounds = bench::EnvNumber("KADROLIX_BENCH_REPETITIONS", 3);
  const fs::path folder = fs::temp_directory_path() / ("kadrolix-import-end-bench-" + std::to_string(::getpid()));
  const fs::path source = folder / "source" / "Source.kxb", pristine = folder / "pristine",
                 target = folder / "target" / "Target.kxb";
  fs::create_directories(source.parent_path());
  fs::create_directories(pristine / "Data");
  fs::create_directories(target.parent_path() / "Data");
  bench::UseBenchFolder(folder, target, EncodeDate(2026, 12, 16));
  MakeCatalogue(source, records, false);
  MakeCatalogue(pristine / "Target.kxb", targetRecords, true);
  std::printf("importing %d records into an open catalogue of %d listed in its category tree; %d rounds\n", records,
              targetRecords, rounds);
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
    const auto idle = [&] { return !window.Commands()->IsBusy(); };
    for (int round = 0; round < rounds; ++round) {
      DataBaseModified() = false;
      if (CatTree()) CatTree()->SetModified(false);
      fs::copy(pristine, target.parent_path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      bench::SettledGap([&] { window.Action("actLoadDB")->trigger(); },
                        [&] { return idle() && MainDataBase() && MainDataBase()->RecordCount() == targetRecords; });
      if (!MainDataBase() || MainDataBase()->RecordCount() != targetRecords || !CatTree())
        Fail("the window did not open the catalogue");

      // The import as its window runs it into the open catalogue.
      window.CatalogueClosed();
      auto run = std::make_shared<TImportRun>();
      run->Target = ReplaceOpenCatalogue(nullptr);
      auto ahead = std::make_shared<TfmMain::TImportAhead>();
      if (const auto readAhead = window.ImportReadAhead(ahead))
        run->ReadAhead = [readAhead](const TOpenCatalogue& open, const std::vector<int>& keys) {
          readAhead(open, keys, true);
        };
      TImportRequest request;
      request.Source = TImportSource::Catalogue;
      request.SourceFile = source;
      request.Options.Image = Settings->Image;
      request.Options.Today = request.Options.Rows.Today = "16.12.2026";
      std::unique_ptr<TJob> job = MakeImportJob(std::move(request), run);
      std::string failure;
      QEventLoop loop;
      QObject::connect(job.get(), &TJob::Finished, [&](const std::string& text) {
        failure = text;
        loop.quit();
      });
      job->Start();
      loop.exec();
      if (!failure.empty()) Fail(codepage::ToUtf8(failure));

      const std::string category = codepage::FromUtf8("Импорт");
      gaps.push_back(bench::SettledGap(
          [&] {
            InstallImportTarget(*run, failure, DataBaseModified(), category);
            window.ShowImportedCatalogue(ahead.get());
          },
          [&] { return idle() && MainDataSet() && MainDataSet()->Count() == targetRecords + records; }, kSettleMs,
          std::getenv("KADROLIX_BENCH_TRACE") != nullptr));
      if (!MainDataBase() || MainDataBase()->RecordCount() != targetRecords + records)
        Fail("the import added too few records");

      // The floor: the rows shown afterwards, listed once in a view of their own and sorted by title.
      QElapsedTimer clock;
      clock.start();
      TSDataSet view(MainDataBase());
      view.Refresh();
      view.Sort("Name", "NFilm", false);
      floors.push_back(clock.nsecsElapsed() / 1e6);
      if (view.Count() != targetRecords + records) Fail("the floor's view lacks rows");
      std::printf("round %d: worst gap %.0f ms, one pass %.1f ms\n", round + 1, gaps.back(), floors.back());
      std::fflush(stdout);
    }
    DataBaseModified() = false;
    window.close();
  }
  const double gap = bench::Median(gaps), floor = bench::Median(floors);
  std::printf("worst UI gap (end of the import of %d into %d): %.1f ms (median of %zu; worst %.1f ms); one pass over "
              "the rows shown: %.1f ms; ratio %.3f (limit %.0fx)%s\n",
              records, targetRecords, gap, gaps.size(), *std::max_element(gaps.begin(), gaps.end()), floor,
              gap / floor, kFloorFactor, gap <= kFloorFactor * floor ? "" : " OVER THE LIMIT");
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
