// Scrolling the thumbnail grid through 1,000 records whose covers exist as image files but whose
// thumbnails do not: the grids in a shown 1000 x 700 window scroll down a cell row every few milliseconds
// on the user-interface thread while a timer ticks every 2 ms beside them, and the largest gap between two
// ticks is what the user feels. The floor is the same scroll once every cover is kept (nothing to make).
// In the end every record must show its own cover: no placeholder, no failure. Medians over the rounds.
//   KADROLIX_BENCH_RECORDS=N  changes the number of records; KADROLIX_BENCH_ROUNDS=N the rounds.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <vector>

#include "BenchCatalogue.h"
#include "BenchWindow.h"
#include "CoverCacheU.h"
#include "ImageProcU.h"
#include "RecordFolderU.h"
#include "SDataSetU.h"
#include "SettingsU.h"
#include "ThumbGridU.h"

namespace fs = std::filesystem;

namespace {

constexpr double kGapLimitMs = 50;

// Cover files of 600 x 900 points, each its own colour, in the record folders below Folder.
void WriteCovers(const fs::path& folder, int records) {
  for (int key = 0; key < records; ++key) {
    QImage cover(600, 900, QImage::Format_RGB888);
    cover.fill(QColor::fromHsv(key * 37 % 360, 160, 80 + key % 150));
    SaveBitmapAsJpeg(cover, GetRecordFolderOf(folder, key) / "000.jpg");
  }
}

void RemoveThumbnails(const fs::path& folder, int records) {
  for (int key = 0; key < records; ++key) fs::remove_all(RecordFolderPath(folder, key) / kThumbnailFolderName);
}

struct TPass {
  double largestGapMs = 0;
  double seconds = 0;
  bool timedOut = false;
};

// Scrolls the grid from top to bottom a cell row per Step ms, then waits until no cover is pending. The
// event loop runs the scroll, the ticks and the covers' arrival as it would in the program.
TPass Scroll(QListView& thumbs, TThumbListModel& model, int stepMs) {
  QScrollBar* bar = thumbs.verticalScrollBar();
  bar->setValue(0);
  bench::TLoopTimer().Settle();
  TPass pass;
  QEventLoop loop;
  QElapsedTimer clock, sinceTick;
  QTimer ticker, stepper;
  bool scrolled = false;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(2);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    pass.largestGapMs = std::max(pass.largestGapMs, sinceTick.nsecsElapsed() / 1e6);
    sinceTick.restart();
    pass.timedOut = clock.elapsed() > 120'000;
    if ((scrolled && model.CoversIdle()) || pass.timedOut) loop.quit();
  });
  stepper.setInterval(stepMs);
  QObject::connect(&stepper, &QTimer::timeout, [&] {
    if (bar->value() >= bar->maximum()) {
      scrolled = true;
      stepper.stop();
    }
    bar->setValue(bar->value() + TThumbGridGeometry::kCellSide);
  });
  clock.start();
  sinceTick.start();
  ticker.start();
  stepper.start();
  loop.exec();
  pass.seconds = clock.nsecsElapsed() / 1e9;
  return pass;
}

}  // namespace

int main(int argc, char** argv) {
  bench::UseQuietOffscreenPlatform();
  QApplication app(argc, argv);
  const int records = bench::EnvNumber("KADROLIX_BENCH_RECORDS", 1000);
  const int rounds = bench::EnvNumber("KADROLIX_BENCH_ROUNDS", 3);
  const fs::path folder = fs::temp_directory_path() / "kadrolix-thumb-scroll-bench";
  fs::remove_all(folder);
  fs::create_directories(folder);
  TSettings settings(folder / "program");

  TSDataBase db;
  bench::AddBenchFields(db);
  bench::FillBenchCatalogue(db, records);
  db.FileName = folder / "bench.kxb";
  std::printf("writing %d covers...\n", records);
  WriteCovers(folder, records);
  TSDataBase* current = &db;
  TSDataSet view(current);
  view.Refresh();

  std::vector<double> making, kept;
  bool allShown = true;
  double worst = 0;
  for (int round = 0; round < rounds; ++round) {
    RemoveThumbnails(folder, records);
    TCoverCache covers;
    bench::TGridsWindow shown;
    shown.grids.Attach(view, covers, settings.Main);
    shown.grids.SetViewMode(1);
    TThumbListModel& model = *shown.grids.ThumbModel();
    std::set<int> changedRows;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& first, const QModelIndex& last) {
      for (int row = first.row(); row <= last.row(); ++row) changedRows.insert(row);
    });

    const TPass cold = Scroll(*shown.thumbs, model, 8);
    const TPass warm = Scroll(*shown.thumbs, model, 8);
    making.push_back(cold.largestGapMs);
    kept.push_back(warm.largestGapMs);
    worst = std::max(worst, cold.largestGapMs);

    int own = 0;
    for (int row = 0; row < view.Count(); ++row) {
      const QImage cover = covers.Get(view.KeyAt(row));
      own += !cover.isNull() && cover != TThumbListModel::PendingCoverPicture() &&
             cover != TThumbListModel::FailedCoverPicture();
    }
    const bool complete = own == view.Count() && static_cast<int>(changedRows.size()) == view.Count();
    allShown = allShown && complete && !cold.timedOut && !warm.timedOut;
    std::printf("round %d: largest gap %.2f ms while covers are made (%.2f s), %.2f ms with every cover kept; "
                "%d of %d covers shown, %zu rows told%s\n",
                round + 1, cold.largestGapMs, cold.seconds, warm.largestGapMs, own, view.Count(), changedRows.size(),
                cold.timedOut || warm.timedOut ? " (timed out)" : "");
    shown.grids.Detach();
  }
  const double median = bench::Median(making), floor = bench::Median(kept);
  std::printf("\nlargest UI-thread gap, median of %d rounds: %.2f ms while covers are made / %.2f ms with every cover "
              "kept = %.2f; worst %.2f ms (limit %.0f ms); every cover shown: %s\n",
              rounds, median, floor, floor > 0 ? median / floor : 0.0, worst, kGapLimitMs, allShown ? "yes" : "no");
  fs::remove_all(folder);
  return worst < kGapLimitMs && allShown ? 0 : 1;
}
