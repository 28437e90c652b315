// Editing one record's title with 100,000 records open and the grids attached: the title is written
// through the editing entry point, whose notice the grids answer, and the table repaints what changed. The
// floor is the least an edit can cost the grids: that one row's cells told changed and painted again; a
// stricter one tells and paints the title cell alone.
// Both run interleaved in the same run; the medians and their ratio are printed.
//   KADROLIX_BENCH_RECORDS=N      changes the catalogue size (100,000)
//   KADROLIX_BENCH_REPETITIONS=N  changes the edits measured of each kind (301)
#include <QAbstractItemModel>
#include <QApplication>
#include <cstdio>
#include <vector>

#include "BenchCatalogue.h"
#include "BenchWindow.h"
#include "CatalogueEditsU.h"
#include "OpenCatalogueU.h"
#include "RecordTableModelU.h"
#include "SDataSetU.h"
#include "SettingsU.h"
#include "ThumbGridU.h"

int main(int argc, char** argv) {
  bench::UseQuietOffscreenPlatform();
  QApplication app(argc, argv);
  const int records = bench::EnvNumber("KADROLIX_BENCH_RECORDS", 100000);
  const int repetitions = bench::EnvNumber("KADROLIX_BENCH_REPETITIONS", 301);

  TOpenCatalogue open;
  open.DataBase = std::make_unique<TSDataBase>();
  bench::AddBenchFields(*open.DataBase);
  bench::FillBenchCatalogue(*open.DataBase, records);
  open.DataSet = std::make_unique<TSDataSet>(open.DataBase);
  TSDataSet& view = *open.DataSet;
  view.Refresh();
  TSettings settings(std::filesystem::temp_directory_path() / "kadrolix-record-edit-bench");
  settings.Main.SortFieldName = "Name";
  settings.Main.SortFieldNameOld = "NFilm";
  settings.Main.IsSortDirectionDown = false;

  bench::TGridsWindow shown;
  TRecordGrids& grids = shown.grids;
  grids.SetViewMode(0);
  grids.Attach(view, open.GridCovers, settings.Main);
  grids.ApplyColumnSettings();
  grids.SortAndRefresh();
  grids.ResetSelection(0);
  bench::TLoopTimer timer;
  timer.Settle();

  // The grids follow the notices as the main window has them do.
  TCatalogueEdits edits([&open]() -> TOpenCatalogue& { return open; });
  int wholeRefreshes = 0, moves = 0;
  auto listening = edits.Subscribe([&](const TCatalogueChange& change) {
    if (change.Kind == TCatalogueChange::TKind::Records && !grids.RecordsChanged(change.Keys, change.Fields)) {
      ++wholeRefreshes;
      grids.SortAndRefresh();
    }
  });
  QObject::connect(grids.TableModel(), &QAbstractItemModel::rowsMoved, [&moves] { ++moves; });

  // A record whose title gains and loses a trailing blank: one whose neighbours have other titles, so that
  // it keeps its place; the grid shows it.
  const auto titleAt = [&](int r) { return open.DataBase->GetValue(view.KeyAt(r), "Name").AsString(); };
  int row = 1;
  while (row + 1 < view.Count() && (titleAt(row - 1) == titleAt(row) || titleAt(row + 1).starts_with(titleAt(row))))
    ++row;
  const int key = view.KeyAt(row);
  const std::string title = titleAt(row);
  grids.ResetSelection(row);
  timer.Settle();
  // The three, in turn: the edit through the entry point; that row's cells told changed; its title cell alone.
  int round = 0;
  const std::vector<std::vector<double>> times = timer.Run(
      {[&] { edits.SetValue(key, "Name", Variant(round++ % 2 ? title : title + " ")); },
       [&] {
         grids.TableModel()->RecordChanged(row, {});
         grids.ThumbModel()->RecordChanged(row, {});
       },
       [&] {
         grids.TableModel()->RecordChanged(view.IndexOfKey(key), {"Name"});
         grids.ThumbModel()->RecordChanged(view.IndexOfKey(key), {"Name"});
       }},
      repetitions);
  const std::vector<double>& edit = times[0];
  const std::vector<double>& floor = times[1];
  const std::vector<double>& cellFloor = times[2];
  if (wholeRefreshes > 0 || moves > 0 || view.KeyAt(row) != key) {
    std::fprintf(stderr, "the edited record did not keep its row (%d whole refreshes, %d moves)\n", wholeRefreshes, moves);
    return 1;
  }
  const double a = bench::Median(edit), b = bench::Median(floor), c = bench::Median(cellFloor);
  std::printf("%d records, %d edits: title edit %.1f us, one row's cells %.1f us, its title cell alone %.1f us\n",
              records, repetitions, a, b, c);
  std::printf("title edit / one row's cells = %.2f\ntitle edit / its title cell alone = %.2f\n", a / b, a / c);
  return 0;
}
