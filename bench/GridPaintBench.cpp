// The record grids over catalogues of 1,000 and 100,000 records: the grids' own work when a catalogue is
// shown (models attached, columns applied, the already sorted view refreshed, the current record marked)
// and one full repaint of the table and of the thumbnail grid in a 1000 x 700 window. The smaller
// catalogue is the floor: a grid that paints only its visible rows and does nothing per record at open
// costs the same for both. Medians over the repetitions; the ratios are printed at the end.
//   KADROLIX_BENCH_REPETITIONS=N  changes the repetitions.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "BenchCatalogue.h"
#include "BenchWindow.h"
#include "CoverCacheU.h"
#include "RecordGridsU.h"
#include "SDataSetU.h"
#include "SettingsU.h"

namespace {

struct TFigures {
  double show = 0, table = 0, toThumbs = 0, thumbs = 0;
};

TFigures Measure(int records, int repetitions, TSettings& settings) {
  TSDataBase db;
  bench::AddBenchFields(db);
  bench::FillBenchCatalogue(db, records);
  TSDataBase* current = &db;
  TSDataSet view(current);
  view.Refresh();
  view.Sort(settings.Main.SortFieldName, settings.Main.SortFieldName, false);  // as the load job leaves it
  TCoverCache covers;

  bench::TGridsWindow shown;
  TRecordGrids& grids = shown.grids;
  grids.SetViewMode(0);

  std::vector<double> show, paintTable, switchToThumbs, paintThumbs;
  for (int i = 0; i < repetitions; ++i) {
    QElapsedTimer clock;
    clock.start();
    grids.Attach(view, covers, settings.Main);
    grids.ApplyColumnSettings();
    grids.SetSortField(settings.Main.SortFieldName, false);
    grids.SortAndRefresh();
    grids.ResetSelection(0);
    show.push_back(clock.nsecsElapsed() / 1e6);

    grids.SetViewMode(0);
    clock.restart();
    shown.table->grab();
    paintTable.push_back(clock.nsecsElapsed() / 1e6);

    clock.restart();
    grids.SetViewMode(1);
    switchToThumbs.push_back(clock.nsecsElapsed() / 1e6);
    shown.thumbs->grab();  // the covers enter the cache once
    clock.restart();
    shown.thumbs->grab();
    paintThumbs.push_back(clock.nsecsElapsed() / 1e6);
    grids.SetViewMode(0);
    grids.Detach();
  }
  return {bench::Median(show), bench::Median(paintTable), bench::Median(switchToThumbs), bench::Median(paintThumbs)};
}

}  // namespace

int main(int argc, char** argv) {
  bench::UseQuietOffscreenPlatform();
  QApplication app(argc, argv);
  const int repetitions = bench::EnvNumber("KADROLIX_BENCH_REPETITIONS", 7);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kadrolix-grid-bench";
  TSettings settings(folder);
  std::map<int, TFigures> figures;
  for (int records : {1000, 100000}) {
    figures[records] = Measure(records, repetitions, settings);
    const TFigures& f = figures[records];
    std::printf("%6d records: show %.2f ms, table paint %.2f ms, switch to thumbnails %.2f ms, thumbnail paint %.2f ms\n",
                records, f.show, f.table, f.toThumbs, f.thumbs);
  }
  const TFigures& floor = figures[1000];
  const TFigures& big = figures[100000];
  std::printf("100,000 / 1,000 records: show %.2f, table paint %.2f, switch %.2f, thumbnail paint %.2f (%d repetitions)\n",
              big.show / floor.show, big.table / floor.table, big.toThumbs / floor.toThumbs, big.thumbs / floor.thumbs,
              repetitions);
  return 0;
}
