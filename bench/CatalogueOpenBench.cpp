// Opening a catalogue of 100,000 records the way the program does it, from the main window with no catalogue
// open (the life cycle's load job with its journal, the trees and the sorted view, then the window's part),
// against a plain read of the same file in 1 MiB chunks, the engine's own load of it, and that load with the
// view refreshed and sorted as the open sorts it (the least work before a row can be shown), in the same run.
// Also timed: the first pending change right after the open, noted on the user-interface thread as the record
// window's "Ok" notes it (it waits for the catalogue file's identity when that is still being computed), and
// that identity computed alone. Repetitions run interleaved; medians are printed.
//   KADROLIX_BENCH_RECORDS=N  changes the number of records; KADROLIX_BENCH_REPETITIONS=N the repetitions.
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "BenchCatalogue.h"
#include "BenchWindow.h"
#include "CodePageU.h"
#include "DefaultSchemaU.h"
#include "LifeCycleCommandsU.h"
#include "LifeCycleDialogsU.h"
#include "PendingJournalU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "SettingsU.h"
#include "dmMainU.h"
#include "fmMainU.h"

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

namespace {

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Time(const std::function<void()>& work) {
  const auto start = TClock::now();
  work();
  return Ms(TClock::now() - start);
}

bool ReadPlain(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<char> buffer(1 << 20);
  ssize_t n = 0;
  while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
  }
  ::close(fd);
  return n == 0;
}

// Triggers the action and turns the event loop until the life cycle is idle again.
void RunAction(TfmMain& window, const char* action) {
  window.Action(action)->trigger();
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!window.Commands()->IsBusy()) loop.quit();
  });
  poll.start();
  if (window.Commands()->IsBusy()) loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  bench::UseQuietOffscreenPlatform();
  QApplication app(argc, argv);
  const int records = bench::EnvNumber("KADROLIX_BENCH_RECORDS", 100000);
  const int repetitions = bench::EnvNumber("KADROLIX_BENCH_REPETITIONS", 7);

  const fs::path folder = fs::temp_directory_path() / ("kadrolix-open-bench-" + std::to_string(::getpid()));
  const fs::path file = folder / "bench.kxb";
  bench::UseBenchFolder(folder, file, EncodeDate(2026, 12, 14));
  {
    TSDataBase db;
    bench::AddBenchFields(db);
    bench::FillBenchCatalogue(db, records);
    std::string error;
    if (!db.SaveToFile(file, &error)) {
      std::fprintf(stderr, "cannot write the catalogue: %s\n", codepage::ToUtf8(error).c_str());
      return 1;
    }
    std::printf("%d records, file %.1f MB\n", records, static_cast<double>(fs::file_size(file)) / 1e6);
  }

  std::vector<double> read, load, loadSorted, open, firstChange, hash;
  {
    TfmMain window(TfmMain::TStartup{{}, [](TCatalogueShell& shell) {
      return std::make_unique<TLifeCycleCommands>(
          shell, std::make_unique<TWidgetLifeCycleDialogs>(shell.OwnerWindow()), *Settings);
    }});
    window.show();
    Settings->Backup.IsRemindAboutBackupOnExit = false;  // no question at the closing of the run
    ReadPlain(file);  // into the page cache: every figure is of a warm start
    for (int rep = 0; rep < repetitions; ++rep) {
      // Each figure starts with no catalogue open: the open as at the start of a run, replacing none and
      // with no journal kept, and the plain load with as much memory free as the open has.
      window.Commands()->CloseCatalogue();
      read.push_back(Time([&] {
        if (!ReadPlain(file)) std::abort();
      }));
      {
        auto db = std::make_unique<TSDataBase>();
        load.push_back(Time([&] {
          if (!db->LoadFromFile(file, nullptr)) std::abort();
        }));
      }  // freeing it is not part of the load
      {
        // The least the open has to do before a row can be shown: the load, and the view in its order.
        auto db = std::make_unique<TSDataBase>();
        std::unique_ptr<TSDataSet> view;
        const std::string sortField = Settings->Main.SortFieldName;
        loadSorted.push_back(Time([&] {
          if (!db->LoadFromFile(file, nullptr)) std::abort();
          view = std::make_unique<TSDataSet>(db);
          view->Refresh();
          view->Sort(sortField, sortField, false);
        }));
        view.reset();
      }
      open.push_back(Time([&] { RunAction(window, "actLoadDB"); }));
      if (!MainDataBase() || MainDataBase()->RecordCount() != records || !OpenCatalogue().Journal) {
        std::fprintf(stderr, "the window did not open the catalogue for writing\n");
        return 1;
      }
      const std::shared_ptr<TPendingJournal> journal = OpenCatalogue().Journal;
      firstChange.push_back(Time([&] { journal->NoteNew(folder / "Data" / "1" / "000.jpg"); }));
      if (!journal->RollBack().empty()) return 1;
      hash.push_back(Time([&] { CatalogueFileIdentity(file); }));
    }
    window.Commands()->CloseCatalogue();
    window.close();
  }
  const double readMs = bench::Median(read), loadMs = bench::Median(load), openMs = bench::Median(open);
  std::printf("open from the window %.1f ms / plain read %.1f ms = %.2f\n", openMs, readMs, openMs / readMs);
  std::printf("open from the window %.1f ms / engine load %.1f ms = %.2f\n", openMs, loadMs, openMs / loadMs);
  const double sortedMs = bench::Median(loadSorted);
  std::printf("open from the window %.1f ms / engine load and the view's sort %.1f ms = %.2f\n", openMs, sortedMs,
              openMs / sortedMs);
  std::printf("first pending change right after the open (UI thread): median %.1f ms, worst %.1f ms\n",
              bench::Median(firstChange), *std::max_element(firstChange.begin(), firstChange.end()));
  std::printf("the catalogue file's identity alone: %.1f ms\n", bench::Median(hash));
  std::printf("(%d repetitions, medians)\n", repetitions);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
