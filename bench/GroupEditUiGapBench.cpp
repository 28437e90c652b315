// The longest gap of the user-interface thread while the main window's group edit sets one field over every
// record of a large catalogue, all of them marked and listed in the category tree (the benches' 60
// categories): "Запись" > "Групповое изменение…", the field "Носитель" and then "Название" (which the tree's
// record links show), a value, "Применить", up to the settled screen (the grids, the tree, the card, the
// marks and the status bar redone, the tree's link texts read again). The floor, timed in the same run: one
// pass over the marked records that stores the value and the edit date (what the apply must do at the
// least); each field's apply is held to 3 times that. The opening of the window, which lists the distinct
// titles, is printed against the floor of reading those titles once.
// The window is the program's own on the offscreen platform; a 5 ms timer ticks on the UI thread from the
// click until the step is over and 300 ms later.
//   KADROLIX_BENCH_RECORDS=N  changes the number of records (100,000); KADROLIX_BENCH_REPETITIONS=N the
//   applies (3).
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchCatalogue.h"
#include "BenchCategories.h"
#include "BenchMedians.h"
#include "BenchWindow.h"
#include "CategoryTreeModelU.h"
#include "CategoryTreeU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "IntegerListU.h"
#include "LifeCycleCommandsU.h"
#include "LifeCycleDialogsU.h"
#include "MainWindowU.h"
#include "RecordOperationsU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "SelectedKeysU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "UiGaps.h"
#include "dmMainU.h"
#include "fmFieldEditU.h"
#include "fmMainU.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSettleMs = 300;
constexpr double kFloorFactor = 3;

// The fields set, as the window lists them, and the values given (the number of the apply appended).
struct TEditedField {
  const char* name;
  const char* value;
  std::vector<double> gaps, floors;
};

}  // namespace

int main(int argc, char** argv) {
  bench::UseQuietOffscreenPlatform();
  QApplication app(argc, argv);
  const int records = bench::EnvNumber("KADROLIX_BENCH_RECORDS", 100000);
  const int repetitions = bench::EnvNumber("KADROLIX_BENCH_REPETITIONS", 3);

  const fs::path folder = fs::temp_directory_path() / ("kadrolix-group-edit-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder / "program");
  fs::create_directories(folder / "work" / "Data");
  SetProgramFolder(folder / "program");
  auto* services = new bench::TBenchServices(EncodeDate(2026, 12, 16));
  SetServices(std::unique_ptr<TServices>(services));
  services->file = folder / "work" / "bench.kxb";
  int links = 0;
  {
    TSDataBase db;
    bench::AddBenchFields(db);
    bench::FillBenchCatalogue(db, records);
    db.FileName = services->file;
    std::string error;
    if (!db.SaveToFile(services->file, &error)) {
      std::fprintf(stderr, "cannot write the catalogue: %s\n", codepage::ToUtf8(error).c_str());
      return 1;
    }
    TCatTree tree(&db);
    links = bench::FillBenchCategories(tree, records);
    if (!tree.Save(&error)) {
      std::fprintf(stderr, "cannot write the categories: %s\n", codepage::ToUtf8(error).c_str());
      return 1;
    }
  }
  std::printf("%d records, all marked, %d links in the category tree; %d applies per field\n", records, links,
              repetitions);
  std::fflush(stdout);

  SetGroupEditOpener(OpenGroupEditWindow);
  std::vector<TEditedField> fields{{"Medium", "DVD "}, {"Name", "Фильм "}};
  double openGap = 0, titlesFloor = 0;
  bool ran = false;
  {
    TfmMain window(TfmMain::TStartup{{}, [](TCatalogueShell& shell) {
      return std::make_unique<TLifeCycleCommands>(
          shell, std::make_unique<TWidgetLifeCycleDialogs>(shell.OwnerWindow()), *Settings);
    }});
    window.show();
    Settings->Backup.IsRemindAboutBackupOnExit = false;
    Settings->Main.LastSelectedBatchEditField = "Name";
    Settings->Main.IsDisplayRecordsInCatTree = true;
    const auto idle = [&] { return !window.Commands()->IsBusy(); };
    bench::SettledGap([&] { window.Action("actLoadDB")->trigger(); },
                      [&] { return idle() && MainDataBase() && MainDataBase()->RecordCount() == records; });
    if (!MainDataBase() || MainDataBase()->RecordCount() != records) {
      std::fprintf(stderr, "the window did not open the catalogue\n");
      return 1;
    }
    const TCatTreeModel* treeModel = nullptr;
    if (auto* tree = window.findChild<QTreeView*>("tvCat")) {
      std::printf("the category tree %s\n", tree->isVisible() ? "is shown" : "is hidden");
      if (auto* sorted = qobject_cast<QSortFilterProxyModel*>(tree->model()))
        treeModel = qobject_cast<const TCatTreeModel*>(sorted->sourceModel());
    }
    if (!treeModel) {
      std::fprintf(stderr, "the category tree has no model of its own\n");
      return 1;
    }
    window.Grids().SelectedKeys().SelectAll();
    TIntegerList keys;
    window.Grids().SelectedKeys().GetKeys(keys);
    if (keys.Count() != records) {
      std::fprintf(stderr, "not every record is marked\n");
      return 1;
    }
    TSDataBase& db = *MainDataBase();

    // The titles read once and sorted: the least the window's list of them costs (before the applies set
    // them all alike).
    QElapsedTimer titlesClock;
    titlesClock.start();
    std::vector<std::string> titles;
    db.GetDistinctValues("Name", titles);
    std::sort(titles.begin(), titles.end());
    QStringList items;
    for (const std::string& title : titles) items.append(codepage::ToQString(title));
    titlesFloor = titlesClock.nsecsElapsed() / 1e6;

    // The applies run inside the window's own loop, once its opening has settled.
    const auto applies = [&](TfmFieldEdit* edit) {
      const QString counted = codepage::ToQString("Изменено записей: "_w) + QString::number(records);
      for (TEditedField& field : fields) {
        for (int row = 0; row < edit->lbFields->count() && edit->SelectedFieldName() != field.name; ++row)
          edit->lbFields->setCurrentRow(row);
        if (edit->SelectedFieldName() != field.name) return;
        for (int rep = 0; rep < repetitions; ++rep) {
          const std::string value = codepage::FromUtf8(field.value) + std::to_string(rep + 1);
          edit->cbValue->setEditText(codepage::ToQString(value));
          edit->lblStatus->clear();
          field.gaps.push_back(bench::SettledGap([&] { edit->btnApply->click(); }, [&] {
            // Settled once the tree's link texts are read again too.
            return edit->lblStatus->text() == counted &&
                   db.GetValue(keys.Get(records - 1), field.name).AsString() == value && !treeModel->IsRetitling();
          }, kSettleMs));
          // The floor: the same values stored over the same records, with nothing shown.
          QElapsedTimer clock;
          clock.start();
          SetFieldOfRecords(db, keys, field.name, value);
          field.floors.push_back(clock.nsecsElapsed() / 1e6);
          std::printf("%s, apply %d: worst gap %.0f ms, one pass %.1f ms\n", field.name, rep + 1, field.gaps.back(),
                      field.floors.back());
          std::fflush(stdout);
        }
      }
      ran = true;
    };
    bool scheduled = false;
    openGap = bench::SettledGap([&] { window.Action("actRecGroupEditField")->trigger(); }, [&] {
      auto* edit = qobject_cast<TfmFieldEdit*>(QApplication::activeModalWidget());
      if (!edit || !edit->isVisible()) return false;
      if (!scheduled) {
        scheduled = true;
        QTimer::singleShot(kSettleMs + 50, edit, [edit, &applies] {
          applies(edit);
          edit->btnClose->click();
        });
      }
      return true;
    }, kSettleMs);
    DataBaseModified() = false;  // no save question at the close
    window.close();
  }
  SetGroupEditOpener({});
  if (!ran) {
    std::fprintf(stderr, "the group edit did not run\n");
    return 1;
  }
  for (const TEditedField& field : fields) {
    const double gap = bench::Median(field.gaps), floor = bench::Median(field.floors);
    std::printf("worst UI gap (group edit of %s): %.1f ms over %d marked records (median of %zu; worst %.1f ms); "
                "one pass over them: %.1f ms; ratio %.3f (limit %.0fx)%s\n",
                field.name, gap, records, field.gaps.size(), *std::max_element(field.gaps.begin(), field.gaps.end()),
                floor, gap / floor, kFloorFactor, gap <= kFloorFactor * floor ? "" : " OVER THE LIMIT");
  }
  std::printf("worst UI gap (opening the group edit): %.0f ms; the distinct titles read, sorted and listed once: "
              "%.0f ms\n",
              openGap, titlesFloor);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
