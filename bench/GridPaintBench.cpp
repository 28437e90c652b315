// The record grids over catalogues of 1,000 and 100,000 records: the grids' own work when a catalogue is
// shown (models attached, columns applied, the already sorted view refreshed, the current record marked)
// and one full repaint of the table and of the thumbnail grid in a 1000 x 700 window. The smaller
// catalogue is the floor: a grid that paints only its visible rows and does nothing per record at open
// costs the same for both. Medians over the repetitions; the ratios are printed at the end.
//   KADROLIX_BENCH_REPETITIONS=N  changes the repetitions.
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "BenchCatalogue.h"
#include "CoverCacheU.h"
#include "RecordGridsU.h"
#include "SDataSetU.h"
#include "SettingsU.h"

namespace {

int EnvNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int value = text ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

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

  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* table = new QTableView(&window);
  auto* thumbs = new QListView(&window);
  layout->addWidget(table);
  layout->addWidget(thumbs);
  window.resize(1000, 700);
  window.show();
  TRecordGrids grids({table, thumbs, nullptr, nullptr}, &window);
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
    table->grab();
    paintTable.push_back(clock.nsecsElapsed() / 1e6);

    clock.restart();
    grids.SetViewMode(1);
    switchToThumbs.push_back(clock.nsecsElapsed() / 1e6);
    thumbs->grab();  // the covers enter the cache once
    clock.restart();
    thumbs->grab();
    paintThumbs.push_back(clock.nsecsElapsed() / 1e6);
    grids.SetViewMode(0);
    grids.Detach();
  }
  return {Median(show), Median(paintTable), Median(switchToThumbs), Median(paintThumbs)};
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The offscreen platform's notes about window hints would bury the figures.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg && !text.contains(QLatin1String("does not support")))
      std::fprintf(stderr, "%s\n", qPrintable(text));
  });
  QApplication app(argc, argv);
  const int repetitions = EnvNumber("KADROLIX_BENCH_REPETITIONS", 7);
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
