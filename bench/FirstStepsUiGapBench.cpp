// The first steps after an open against the later ones: a large catalogue laid out as a collector's (a
// category tree listing its records, covers and descriptions in the record folders) is opened through the
// main window's menu, and then one kind of step runs three times in a row: a save after one edit, a delete
// of 1,000 marked records, or a duplicate up to its record window. Each kind starts from a fresh open, so
// that the first step of a kind pays for whatever an open leaves to be made on first use. For each step the
// time up to the settled screen and the longest gap of the user-interface thread (a 5 ms timer ticks from
// the action until the step is over and 300 ms later) are printed. A first step is out of line when its
// time is over twice the worst later one and 250 ms above it, or its gap over twice and 100 ms above. The
// processor time of the whole program over each step is printed beside it, to tell work from waiting for
// the disk (whose syncs wait longer while other writes are under way: the figures vary with the machine's
// load). KADROLIX_BENCH_NOSYNC=1 opens the catalogue without first writing the fresh copy to the disk.
// The catalogue: 100,000 records, every tenth with a cover and every fifth with a description, 60
// categories (20 top-level ones with two subcategories each), every record in one of them and every tenth
// in a second one.
//   KADROLIX_BENCH_RECORDS=N  changes the number of records; KADROLIX_BENCH_TRACE=1 prints each step's span.
#include <QAction>
#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ctime>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchCatalogue.h"
#include "BenchCategories.h"
#include "BenchRecordFolders.h"
#include "BenchMedians.h"
#include "BenchWindow.h"
#include "CatalogueEditsU.h"
#include "CategoryTreeU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "DefaultSchemaU.h"
#include "IntegerListU.h"
#include "LifeCycleCommandsU.h"
#include "LifeCycleDialogsU.h"
#include "MainWindowU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "SelectedKeysU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "UiGaps.h"
#include "dmMainU.h"
#include "fmMainU.h"
#include "fmRecordU.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSettleMs = 300;
constexpr int kDeleted = 1000;
constexpr int kRounds = 3;

void Fail(const std::string& error) {
  std::fprintf(stderr, "%s\n", error.c_str());
  std::exit(1);
}

// The catalogue file, its category tree and its record folders, in Folder.
void MakeCatalogue(const fs::path& folder, int records, const fs::path& image) {
  TSDataBase db;
  bench::AddBenchFields(db);
  bench::FillBenchCatalogue(db, records);
  db.Signature = kCatalogueSignature;
  db.SetVersion(kCurrentCatalogueVersion);
  db.FileName = folder / "bench.kxb";
  std::string error;
  if (!db.SaveToFile(db.FileName, &error)) Fail(codepage::ToUtf8(error));
  bench::FillRecordFolders(folder, records, image);
  TCatTree tree(&db);
  bench::FillBenchCategories(tree, records);
  if (!tree.Save(&error)) Fail(codepage::ToUtf8(error));
}

// A fresh copy of the catalogue file and its category options over the work copy; the record folders stay,
// as no step commits a change to them. The copy goes to the disk now, so that the first sync of a step
// does not wait for it.
void RefreshCatalogue(const fs::path& from, const fs::path& to) {
  fs::copy_file(from / "bench.kxb", to / "bench.kxb", fs::copy_options::overwrite_existing);
  fs::copy_file(from / "Data" / "Categories.ini", to / "Data" / "Categories.ini", fs::copy_options::overwrite_existing);
  if (!std::getenv("KADROLIX_BENCH_NOSYNC")) ::sync();
}

double Seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct TStepFigures {
  std::vector<double> seconds, cpuSeconds, gapsMs;
};

}  // namespace

int main(int argc, char** argv) {
  bench::UseQuietOffscreenPlatform();
  QApplication app(argc, argv);
  const int records = bench::EnvNumber("KADROLIX_BENCH_RECORDS", 100000);
  const fs::path folder = fs::temp_directory_path() / ("kadrolix-first-steps-bench-" + std::to_string(::getpid()));
  const fs::path pristine = folder / "pristine", work = folder / "work";
  fs::create_directories(pristine / "Data");
  bench::UseBenchFolder(folder, work / "bench.kxb", EncodeDate(2026, 12, 16), std::string("Удаление записей"_w));
  const fs::path image = folder / "small.jpg";
  {
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(QColor(90, 120, 200));
    if (!picture.save(codepage::PathToQString(image), "JPG")) Fail("cannot write the image");
  }
  MakeCatalogue(pristine, records, image);
  fs::copy(pristine, work, fs::copy_options::recursive);
  std::printf("%d records, %d covers, %d descriptions, 60 categories listed in the tree\n", records,
              (records + 9) / 10, (records + 4) / 5);
  std::fflush(stdout);

  SetRecordWindowOpener(OpenRecordWindow);
  TStepFigures saves, deletes, duplicates;
  {
    TfmMain window(TfmMain::TStartup{{}, [](TCatalogueShell& shell) {
      return std::make_unique<TLifeCycleCommands>(
          shell, std::make_unique<TWidgetLifeCycleDialogs>(shell.OwnerWindow()), *Settings);
    }});
    window.show();
    Settings->Backup.IsRemindAboutBackupOnExit = false;
    Settings->Main.IsDisplayRecordsInCatTree = true;
    const auto idle = [&] { return !window.Commands()->IsBusy(); };
    // Runs Start and ticks until Done has held for the settling time; the time up to Done and the gap.
    const auto measure = [&](TStepFigures& figures, const std::function<void()>& start,
                             const std::function<bool()>& done) {
      QElapsedTimer clock;
      double seconds = -1;
      const double from = Seconds(CLOCK_MONOTONIC), cpuFrom = Seconds(CLOCK_PROCESS_CPUTIME_ID);
      figures.gapsMs.push_back(bench::SettledGap(
          [&] {
            clock.start();
            start();
          },
          [&] {
            if (!done()) return false;
            if (seconds < 0) seconds = clock.nsecsElapsed() / 1e9;
            return true;
          },
          kSettleMs));
      figures.seconds.push_back(seconds);
      figures.cpuSeconds.push_back(Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuFrom);
      // For a profile recorded with -k CLOCK_MONOTONIC: the step's span, to pass to perf report --time.
      if (std::getenv("KADROLIX_BENCH_TRACE")) std::printf("  span %.6f,%.6f\n", from, Seconds(CLOCK_MONOTONIC));
    };
    const auto open = [&] {
      // What the last kind changed is dropped, unsaved, with the fresh copy.
      DataBaseModified() = false;
      RefreshCatalogue(pristine, work);
      bench::SettledGap([&] { window.Action("actLoadDB")->trigger(); },
                        [&] { return idle() && MainDataBase() && MainDataBase()->RecordCount() == records; });
      if (!MainDataBase() || MainDataBase()->RecordCount() != records || !CatTree())
        Fail("the window did not open the catalogue");
    };

    open();
    for (int round = 0; round < kRounds; ++round) {
      CatalogueEdits().SetValue(records / 3 + round, "Name", Variant(codepage::FromUtf8("Новое название")));
      measure(saves, [&] { window.Action("actSaveDB")->trigger(); }, [&] { return idle() && !DataBaseModified(); });
      if (DataBaseModified()) Fail("the window did not save the catalogue");
    }

    open();
    for (int round = 0; round < kRounds; ++round) {
      TIntegerList marked;
      for (int i = 0; i < kDeleted; ++i) marked.Add(i * (records / kDeleted) + 1 + round);
      window.Grids().SelectedKeys().Clear();
      window.Grids().SelectedKeys().SelectKeys(marked);
      const int before = MainDataBase()->RecordCount();
      measure(deletes, [&] { window.Action("actRecDelete")->trigger(); },
              [&] { return idle() && MainDataBase()->RecordCount() == before - kDeleted; });
      if (MainDataBase()->RecordCount() != before - kDeleted) Fail("the delete did not delete the marked records");
    }

    open();
    for (int round = 0; round < kRounds; ++round) {
      window.SelectRecordByKey(records / 2 + round * 7);
      const int before = MainDataBase()->RecordCount();
      bool shown = false;
      measure(duplicates, [&] { window.Action("actRecDublicate")->trigger(); }, [&] {
        auto* record = qobject_cast<TfmRecord*>(QApplication::activeModalWidget());
        if (!record || !record->isVisible()) return false;
        if (!shown) {
          shown = true;
          QTimer::singleShot(kSettleMs + 50, record, [record] { record->reject(); });
        }
        return true;
      });
      if (!shown || MainDataBase()->RecordCount() != before + 1) Fail("the duplicate did not open its record window");
      bench::SettledGap([] {}, [] { return QApplication::activeModalWidget() == nullptr; }, 50);
    }
    DataBaseModified() = false;
    window.close();
  }
  SetRecordWindowOpener({});

  const auto print = [](const char* step, const TStepFigures& figures) {
    // Out of line: more than twice the worst later figure and more than a margin above it.
    const auto outOfLine = [](const std::vector<double>& values, double margin) {
      const double later = *std::max_element(values.begin() + 1, values.end());
      return values.front() > 2 * later && values.front() > later + margin;
    };
    const double first = figures.seconds.front();
    const bool over = outOfLine(figures.seconds, 0.25) || outOfLine(figures.gapsMs, 100);
    std::printf("%-9s time: first %.2f s, then", step, first);
    for (std::size_t i = 1; i < figures.seconds.size(); ++i) std::printf(" %.2f", figures.seconds[i]);
    std::printf(" s; processor: first %.2f s, then", figures.cpuSeconds.front());
    for (std::size_t i = 1; i < figures.cpuSeconds.size(); ++i) std::printf(" %.2f", figures.cpuSeconds[i]);
    std::printf(" s; worst UI gap: first %.0f ms, then", figures.gapsMs.front());
    for (std::size_t i = 1; i < figures.gapsMs.size(); ++i) std::printf(" %.0f", figures.gapsMs[i]);
    std::printf(" ms%s\n", over ? " FIRST OUT OF LINE" : "");
  };
  print("save", saves);
  print("delete", deletes);
  print("duplicate", duplicates);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
