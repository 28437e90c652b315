// One keystroke in the main window's search box on a catalogue of 100,000 records: the search conditions
// over the chosen fields, the view rebuilt, and the grids shown again (the found rows sorted, the models
// refreshed, the current record marked, the status-bar sums), against the view's own search of the same
// conditions (the view benchmark's search). Two texts alternate so that every search is a full one; a
// third run shows one letter more. Medians over the repetitions; the ratio is printed at the end.
//   KADROLIX_BENCH_RECORDS=N  changes the number of records; KADROLIX_BENCH_REPETITIONS=N the repetitions.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchCatalogue.h"
#include "BenchWindow.h"
#include "CodePageU.h"
#include "CoverCacheU.h"
#include "RecordGridsU.h"
#include "RecordOperationsU.h"
#include "SDataSetU.h"
#include "SearchBoxU.h"
#include "SettingsU.h"

int main(int argc, char** argv) {
  bench::UseQuietOffscreenPlatform();
  QApplication app(argc, argv);
  const int records = bench::EnvNumber("KADROLIX_BENCH_RECORDS", 100000);
  const int repetitions = bench::EnvNumber("KADROLIX_BENCH_REPETITIONS", 15);
  TSettings settings(std::filesystem::temp_directory_path() / "kadrolix-search-bench");
  settings.Search.SearchFields = settings.Search.AllSearchFields;  // the widest search the box can make

  TSDataBase db;
  bench::AddBenchFields(db);
  bench::FillBenchCatalogue(db, records);
  TSDataBase* current = &db;
  TSDataSet view(current);
  view.Refresh();
  TCoverCache covers;
  bench::TGridsWindow shown;
  TRecordGrids& grids = shown.grids;
  grids.Attach(view, covers, settings.Main);
  grids.ApplyColumnSettings();
  grids.SetViewMode(0);
  grids.SortAndRefresh();  // the window shows the opened catalogue sorted before anything is typed

  const std::string texts[2] = {codepage::FromUtf8("ночь"), codepage::FromUtf8("море")};
  const auto viewSearch = [&](const std::string& text) {
    view.Filter().Clear();
    AddSearchConditions(view, text, settings.Search);
    view.Refresh();
  };
  const auto keystroke = [&](const std::string& text) {
    viewSearch(text);
    grids.SortAndRefresh();
    // The status bar's sums as the window makes them (the catalogue's total it keeps while no value changes).
    const TViewTotals totals = GetViewTotals(view);
    volatile std::int64_t sums = totals.Size + totals.Time;
    (void)sums;
    grids.ResetSelection(0);
  };
  viewSearch(texts[1]);  // the search texts are prepared once
  std::vector<double> floor, typed, oneMore;
  int found = 0;
  for (int i = 0; i < repetitions; ++i) {
    const std::string& text = texts[i % 2];
    QElapsedTimer clock;
    clock.start();
    viewSearch(text);
    floor.push_back(clock.nsecsElapsed() / 1e6);
    viewSearch(texts[(i + 1) % 2]);
    clock.restart();
    keystroke(text);
    typed.push_back(clock.nsecsElapsed() / 1e6);
    found = view.Count();
    keystroke(text.substr(0, text.size() - 1));
    clock.restart();
    keystroke(text);
    oneMore.push_back(clock.nsecsElapsed() / 1e6);
  }
  const double f = bench::Median(floor), t = bench::Median(typed), m = bench::Median(oneMore);
  std::printf("%d records, %zu search fields, %d found\n", records, settings.Search.SearchFields.size(), found);
  std::printf("view search %.2f ms; keystroke %.2f ms = %.2f of it; one letter more %.2f ms (%d repetitions)\n", f, t,
              t / f, m, repetitions);
  return 0;
}
