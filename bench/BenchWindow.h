#pragma once
// What the benchmarks of the windows share: the offscreen platform without its notes, and a window
// holding the two record grids.

#include <QApplication>
#include <QListView>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

#include "BenchMedians.h"
#include "RecordGridsU.h"

namespace bench {

// Before the QApplication is made: the offscreen platform, whose notes about window hints would bury the
// figures.
inline void UseQuietOffscreenPlatform() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg && !text.contains(QLatin1String("does not support")))
      std::fprintf(stderr, "%s\n", qPrintable(text));
  });
}

// A shown 1000 x 700 window with the table above the thumbnail grid, and the grids over them.
struct TGridsWindow {
  QWidget window;
  QTableView* table;
  QListView* thumbs;
  TRecordGrids grids;

  TGridsWindow()
      : table(new QTableView(&window)), thumbs(new QListView(&window)), grids({table, thumbs, nullptr, nullptr}, &window) {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(table);
    layout->addWidget(thumbs);
    window.resize(1000, 700);
    window.show();
  }
};

}  // namespace bench
