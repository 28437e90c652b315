// The category and filter trees in the real main window on a catalogue file: building, selecting (the
// category mask and the record filter reach the grid), the category actions, drag and drop through the
// trees' viewports, the hot keys, and the read-only lock on every editing road.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTableView>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QApplication>
#include <QToolButton>
#include <QTreeView>
#include <deque>
#include <functional>
#include <optional>

#include "ApplyToRecordU.h"
#include "CatalogueEditsU.h"
#include "CatalogueFileU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "DefaultSchemaU.h"
#include "DragOriginU.h"
#include "EventLoop.h"
#include "IntegerListU.h"
#include "LifeCycleCommandsU.h"
#include "MainTreesU.h"
#include "MainWindowU.h"
#include "OpenCatalogueU.h"
#include "OptionsRefreshU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "TreeEditsU.h"
#include "TreeRulesU.h"
#include "TreeTextFixture.h"
#include "WebImagesU.h"
#include "dmMainU.h"
#include "fmAutoU.h"
#include "fmCategoryEditU.h"
#include "fmImportU.h"
#include "fmOptionsU.h"
#include "fmRecordU.h"
#include "fmMainU.h"
#include "QtBytes.h"

namespace fs = std::filesystem;

namespace {

class TNoDialogs final : public TLifeCycleDialogs {
 public:
  explicit TNoDialogs(bool& readOnlyAnswer) : readOnlyAnswer_(readOnlyAnswer) {}
  bool AskDatabaseLogin(const fs::path&, const std::string&, const std::string&) override { return false; }
  bool AskReadOnlyPassword(bool, std::string& password) override {
    password = "pw";
    return readOnlyAnswer_;
  }
  void ShowLoginEdit() override {}
  void ShowBackupWindow() override {}
  void WatchJob(TJob&) override {}
  void EndWatch() override {}
  void SetLoadingText(const std::string&) override {}

 private:
  bool& readOnlyAnswer_;
};

// Ten films: "Film i", year 2000 + i, genre "drama" for even i, "comedy" for odd i.
void MakeCatalogue(const fs::path& file) {
  fs::create_directories(file.parent_path());
  TSDataBase db;
  AddDefaultFields(db, file);
  db.Signature = kCatalogueSignature;
  db.SetVersion(kCurrentCatalogueVersion);
  for (int i = 0; i < 10; ++i) {
    const int key = db.AppendRecord();
    db.SetValue(key, "Name", "Film " + std::to_string(i));
    db.SetValue(key, "Year", 2000 + i);
    db.SetValue(key, "Genre", std::string(i % 2 ? "comedy" : "drama"));
  }
  std::string error;
  ASSERT_TRUE(db.SaveToFile(file, &error)) << error;
}

std::vector<int> ViewKeys() { return MainDataSet() ? MainDataSet()->Keys() : std::vector<int>(); }

std::vector<int> Sorted(std::vector<int> keys) {
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::vector<int> LiveKeys() {
  std::vector<int> keys;
  for (int key = 0; key < MainDataBase()->SlotCount(); ++key)
    if (!MainDataBase()->IsDeleted(key)) keys.push_back(key);
  return keys;
}

// Runs Body on the modal window that Opener's action shows, at once or from the event loop, then closes
// that window if Body left it open; returns once it is closed.
template <class TWindow>
void WithModal(QAction* opener, const std::function<void(TWindow&)>& body) {
  bool ran = false;
  QTimer look;
  look.setInterval(1);
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* window = qobject_cast<TWindow*>(QApplication::activeModalWidget());
    if (!window || ran) return;
    ran = true;
    look.stop();
    body(*window);
    if (window->isVisible()) window->close();
  });
  look.start();
  opener->trigger();
  EXPECT_TRUE(WaitFor([&] { return ran && !QApplication::activeModalWidget(); }));
}

class MainTrees : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(folder.path());
    MakeCatalogue(file);
  }
  void TearDown() override {
    window.reset();
    if (MainDataBase()) CloseDataBase();
    SetRecordWindowOpener({});
    SetProgramFolder({});
  }

  // The window on the catalogue; categories Drama{Old}, Comedy and filters Recent{Comedies}, Short.
  // The window opened on the catalogue as it is on disk.
  void Open() {
    window = std::make_unique<TfmMain>(TfmMain::TStartup{{"-db:films/Films.kxb"}, [this](TCatalogueShell& shell) {
      return std::make_unique<TLifeCycleCommands>(shell, std::make_unique<TNoDialogs>(readOnlyAnswer), *Settings);
    }});
    ASSERT_TRUE(WaitFor([&] { return !window->Commands()->IsBusy(); }));
    Settings->Backup.IsRemindAboutBackupOnExit = false;
  }
  void Start(bool useCatFilter = true) {
    Open();
    Settings->Main.IsUseCatFilter = useCatFilter;
    Settings->Main.IsCatFilterByChildElements = true;
    Settings->Main.IsShowCatRecCount = true;
    Settings->Main.IsDisplayRecordsInCatTree = false;
    TCatTree& tree = *CatTree();
    drama = tree.AddCategory("Drama", &tree.Root(), true, nullptr, 0);
    old = tree.AddCategory("Old", drama, false, nullptr, 0);
    comedy = tree.AddCategory("Comedy", &tree.Root(), false, nullptr, 0);
    for (int key : {0, 2, 4}) drama->AddRecord(key);
    old->AddRecord(6);
    comedy->AddRecord(1);
    for (int key = 0; key < 10; ++key) tree.UpdateCatLabel(key);
    TFilter& store = *FilterStore();
    store.Add(1, "Recent", {"Year=>2003"}, 0, 0, true);
    store.Add(2, "Comedies", {"Genre==comedy"}, 0, 1, false);
    store.Add(3, "Short", {}, 0, 0, false);
    window->RebuildFilterTree();
    window->RebuildCategoryTree();
    DataBaseModified() = false;
    CatTree()->SetModified(false);
    FilterStore()->SetModified(false);
    window->UpdateControls();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  // Scans a folder of one small video file with the auto-fill window and adds what it found.
  void AutoFill() {
    const fs::path films = folder / "scan";
    fs::create_directories(films);
    fs::copy_file(fs::path(KADROLIX_TEST_SOURCE_DIR) / "intake/data/tiny.avi", films / "New film.avi");
    Settings->Auto.IsUseMediaInfo = false;
    Settings->Auto.LastSelectedPath = films.string();
    QAction* action = window->Action("actAuto");
    ASSERT_TRUE(action->isEnabled());
    bool added = false;
    WithModal<TfmAuto>(action, [&](TfmAuto& dialog) {
      dialog.SetAddPause(std::chrono::milliseconds(0));
      dialog.btnNextClick();
      ASSERT_TRUE(WaitFor([&] { return !dialog.JobRunning() && dialog.PageIndex() == 2; }));
      dialog.btnNextClick();
      added = WaitFor([&] { return !dialog.JobRunning() && dialog.btnNext->isEnabled(); });
    });
    ASSERT_TRUE(added);
  }

  // Ok in the record window of record Key, as the user presses it.
  void SaveInRecordWindow(int key) {
    window->SelectRecordByKey(key);
    WithModal<TfmRecord>(window->Action("actRecEdit"), [](TfmRecord& record) { record.btnApplyAndClose->click(); });
  }

  // A web search writes its film page into record Key.
  void WriteFromTheWeb(int key) {
    TApplyToRecordInput input;
    input.Page.Name = "From the web";
    TWebImageList images;
    const TApplyToRecordResult result = ApplyToRecord(OpenCatalogue(), CatalogueEdits(), key, false, input, images, {});
    ASSERT_TRUE(result.RecordUpdated) << result.Error;
  }

  // Imports the catalogue file Source into the open catalogue through the import window.
  void ImportFrom(const fs::path& source) {
    services->fileAnswers = {source};
    WithModal<TfmImport>(window->Action("actDBImport"), [](TfmImport& import) {
      QTest::mouseClick(import.lblImportFrom, Qt::LeftButton);
      import.btnNext->click();
      ASSERT_TRUE(WaitFor([&] { return import.btnCancel->isEnabled(); }));
    });
  }

  TMainTrees& trees() { return window->Trees(); }
  QModelIndex CatNode(const TCatElem* element) { return trees().FindCategoryNode(element); }
  QModelIndex LinkNode(int key, const TCatElem* category) {
    return trees().FindCategoryNode(TCatNodeRef{TCatElem::kRecord, key, category->Id});
  }
  QModelIndex CatRootNode() { return window->tvCat->model()->index(0, 0); }
  std::string CatShown() { return DescribeTree(*window->tvCat->model()); }
  std::string FilterShown() { return DescribeTree(*window->tvFilter->model()); }
  void MarkRows(std::vector<int> keys) {
    TSelectedKeys& marks = window->Grids().SelectedKeys();
    marks.Clear();
    for (int key : keys) marks.SelectKey(key);
  }

  // Sends a drag entering Tree's viewport and moving over Node's place; whether the move was accepted.
  bool DragOver(QTreeView* tree, const QModelIndex& node, const QMimeData& data) {
    const QPoint at = tree->visualRect(node).center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &move);
    return move.isAccepted();
  }
  // The same drag, then dropped there; whether the drop was taken.
  bool Drop(QTreeView* tree, const QModelIndex& node, const QMimeData& data) {
    DragOver(tree, node, data);
    const QPoint at = tree->visualRect(node).center();
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &drop);
    return drop.isAccepted();
  }
  // The marked records dragged from this window's grid.
  static std::unique_ptr<QMimeData> RecordDrag(const std::string& keys) {
    auto data = std::make_unique<QMimeData>();
    data->setData(kRecordKeysMime, ByteArrayOf(keys));
    PutDragOrigin(*data, OpenCatalogue().Serial);
    return data;
  }

  // Saves the catalogue as "Сохранить" does and waits for the save to end.
  void SaveCatalogue() {
    window->Action("actSaveDB")->trigger();
    ASSERT_TRUE(WaitFor([&] { return !window->Commands()->IsBusy(); }));
    ASSERT_FALSE(DataBaseModified());
  }
  // Closes the window and the catalogue and opens both again from the files.
  void Reopen() {
    window.reset();
    CloseDataBase();
    ASSERT_NO_FATAL_FAILURE(Open());
  }
  // The categories of every live record, "key:id,id" by key, as the tree holds them.
  static std::string LinksOf(const TCatTree& tree, const TSDataBase& db) {
    std::string text;
    for (int key = 0; key < db.SlotCount(); ++key) {
      if (db.IsDeleted(key)) continue;
      TIntegerList ids;
      tree.GetRecordCategoryIds(key, ids);
      text += " " + std::to_string(key) + ":";
      for (int i = 0; i < ids.Count(); ++i) text += (i ? "," : "") + std::to_string(ids.Get(i));
    }
    return text;
  }

  TTempFolder folder;
  fs::path file = folder / "films" / "Films.kxb";
  TScopedScriptedServices services;
  bool readOnlyAnswer = true;
  std::unique_ptr<TfmMain> window;
  TCatElem *drama = nullptr, *old = nullptr, *comedy = nullptr;
};

}  // namespace

TEST_F(MainTrees, BuildsBothTreesAndShowsHelpForAnEmptyOne) {
  Start();
  EXPECT_EQ(CatShown(), "<Все записи>{Comedy (1),Drama (4){Old (1)}}"_w);
  EXPECT_EQ(FilterShown(), "<Все записи>{Recent{Comedies},Short}"_w);
  EXPECT_TRUE(window->tvCat->isVisibleTo(window.get()));
  EXPECT_FALSE(window->lblAboutCatTree->isVisibleTo(window.get()));
  // Images: a filter with conditions, one without, the root.
  EXPECT_EQ(TMainTrees::FilterImageOf(trees().FindFilterNode(1)), 0);
  EXPECT_EQ(TMainTrees::FilterImageOf(trees().FindFilterNode(3)), 2);
  EXPECT_EQ(TMainTrees::FilterImageOf(trees().FindFilterNode(0)), 2);
  EXPECT_TRUE(window->tvFilter->isExpanded(trees().FindFilterNode(1)));
  EXPECT_FALSE(trees().FindFilterNode(9).isValid());

  // A catalogue without categories shows the help panel; the first category shows the tree.
  CatTree()->Clear();
  window->RebuildCategoryTree();
  EXPECT_FALSE(window->tvCat->isVisibleTo(window.get()));
  EXPECT_TRUE(window->lblAboutCatTree->isVisibleTo(window.get()));
  trees().EditCategory = [](TCatElem*, std::unique_ptr<TCatElem>& created, std::string&) {
    created = CatTree()->NewCategoryElement("First", 0);
    return true;
  };
  window->Action("actCatAdd")->trigger();
  EXPECT_EQ(CatShown(), "<Все записи>{First (0)}"_w);
  EXPECT_TRUE(window->tvCat->isVisibleTo(window.get()));
  EXPECT_FALSE(window->lblAboutCatTree->isVisibleTo(window.get()));
}

TEST_F(MainTrees, AutoFillAddsToTheActiveCategoryAndTheGridGoesToTheLastAddedRecord) {
  Start();
  trees().SelectCategoryNode(CatNode(comedy));
  ASSERT_EQ(ViewKeys(), (std::vector<int>{1}));
  Settings->Auto.IsAddRecordsToCurrentCategory = true;
  ASSERT_NO_FATAL_FAILURE(AutoFill());
  ASSERT_EQ(MainDataBase()->GetValue(10, "Name").AsString(), "New film");
  EXPECT_TRUE(comedy->Contains(10, TCatElem::kRecord, false));
  EXPECT_EQ(ViewKeys(), (std::vector<int>{1, 10}));
  EXPECT_EQ(Settings->Main.ActiveRecordKey, 10);
  EXPECT_EQ(MainDataSet()->KeyAt(window->sg->currentIndex().row()), 10);
  EXPECT_TRUE(DataBaseModified());
  EXPECT_TRUE(CatShown().find("Comedy (2)") != std::string::npos) << CatShown();
}

TEST_F(MainTrees, CategoryAddedUnderTheSelectedOneAndRenamedThroughTheDialog) {
  Start();
  trees().SelectCategoryNode(CatNode(drama));
  std::vector<std::string> hotKeys = {"3", ""};
  trees().EditCategory = [&](TCatElem* category, std::unique_ptr<TCatElem>& created, std::string& hotKey) {
    hotKey = hotKeys.front();
    hotKeys.erase(hotKeys.begin());
    if (category) {
      category->Name = "Drama classics";
      return true;
    }
    created = CatTree()->NewCategoryElement("New", 0);
    return true;
  };
  window->Action("actCatAdd")->trigger();
  EXPECT_EQ(CatShown(), "<Все записи>{Comedy (1),Drama (4){New (0),Old (1)}}"_w);
  TCatElem* added = CatTree()->FindCategory(4);  // the smallest free id
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->Parent(), drama);
  EXPECT_EQ(CatTree()->FastAccessSlotOf(4), 3);
  EXPECT_TRUE(CatTree()->IsModified());
  EXPECT_TRUE(DataBaseModified());
  EXPECT_TRUE(window->btnSave->isEnabled());

  trees().SelectCategoryNode(CatNode(drama));
  CatTree()->SetFastAccess(drama->Id, 5);
  window->Action("actCatEdit")->trigger();
  EXPECT_EQ(CatShown(), "<Все записи>{Comedy (1),Drama classics (4){New (0),Old (1)}}"_w);
  EXPECT_EQ(CatTree()->FastAccessSlotOf(drama->Id), -1);  // the blank choice takes the hot key away

  // Cancelling the dialog changes nothing.
  trees().EditCategory = [](TCatElem*, std::unique_ptr<TCatElem>&, std::string&) { return false; };
  window->Action("actCatAdd")->trigger();
  EXPECT_EQ(CatShown(), "<Все записи>{Comedy (1),Drama classics (4){New (0),Old (1)}}"_w);
}

// A duplicate joins its source's categories: only its link nodes are added, the tree is not built again,
// so a category the user opened stays open and the selected node stays selected.
TEST_F(MainTrees, ADuplicatesLinksShowWithoutRebuildingTheTree) {
  SetRecordWindowOpener(OpenRecordWindow);
  Start(false);
  Settings->Main.IsDisplayRecordsInCatTree = true;
  window->RebuildCategoryTree();
  window->tvCat->expand(CatNode(old));  // stored closed
  window->tvCat->setCurrentIndex(CatNode(comedy));
  QSignalSpy reset(window->tvCat->model(), &QAbstractItemModel::modelReset);
  window->SelectRecordByKey(2);
  const int copy = MainDataBase()->SlotCount();
  WithModal<TfmRecord>(window->Action("actRecDublicate"), [](TfmRecord& record) { record.btnApplyAndClose->click(); });
  ASSERT_FALSE(MainDataBase()->IsDeleted(copy));
  EXPECT_TRUE(LinkNode(copy, drama).isValid());
  EXPECT_EQ(reset.count(), 0);
  EXPECT_TRUE(window->tvCat->isExpanded(CatNode(old)));
  EXPECT_EQ(window->tvCat->currentIndex(), CatNode(comedy));
  const std::string shown = CatShown();
  window->RebuildCategoryTree();
  EXPECT_EQ(shown, CatShown());
}

TEST_F(MainTrees, SelectingACategoryMasksTheGrid) {
  const struct {
    const char* name;
    bool useCatFilter, byChildren;
    std::vector<int> dramaRows;
  } cases[] = {{"with subcategories", true, true, {0, 2, 4, 6}},
               {"the category alone", true, false, {0, 2, 4}},
               {"option off: the view stays complete", false, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.useCatFilter);
    Settings->Main.IsCatFilterByChildElements = c.byChildren;
    window->tvCat->setCurrentIndex(CatNode(drama));  // as a click does
    EXPECT_EQ(CatTree()->ActiveCategoryId, drama->Id);
    EXPECT_EQ(Sorted(ViewKeys()), c.dramaRows);
    EXPECT_EQ(window->sg->model()->rowCount(), static_cast<int>(c.dramaRows.size()));
    EXPECT_TRUE(window->pnlCatTitle->font().underline());
    EXPECT_FALSE(window->Action("actCatAdd")->isEnabled() && !window->Action("actCatEdit")->isEnabled());

    window->Action("actResetCat")->trigger();
    EXPECT_EQ(CatTree()->ActiveCategoryId, 0);
    EXPECT_EQ(ViewKeys().size(), 10u);
    EXPECT_FALSE(window->pnlCatTitle->font().underline());
    EXPECT_FALSE(window->Action("actCatEdit")->isEnabled());  // not for the root
    EXPECT_FALSE(window->Action("actCatDelete")->isEnabled());
    window.reset();
    CloseDataBase();
  }
}

// With the category filter off, a category click after any road that puts a record into the view still
// shows every record.
TEST_F(MainTrees, EveryRoadThatRefreshesARecordKeepsTheViewCompleteWithTheOptionOff) {
  SetRecordWindowOpener(OpenRecordWindow);
  const fs::path source = folder / "source" / "Source.kxb";
  MakeCatalogue(source);
  const auto pressOk = [](TfmRecord& record) { record.btnApplyAndClose->click(); };
  const struct {
    const char* name;
    int added;  // records
    std::function<void()> road;
  } roads[] = {
      {"Ok in the record window", 0, [&] { SaveInRecordWindow(3); }},
      {"a new record", 1, [&] {
         WithModal<TfmRecord>(window->Action("actRecAdd"), [](TfmRecord& record) {
           record.edName->setText("New film");
           record.btnApplyAndClose->click();
         });
       }},
      {"a duplicate, then Ok in its record window", 1, [&] {
         window->SelectRecordByKey(1);
         WithModal<TfmRecord>(window->Action("actRecDublicate"), pressOk);
       }},
      {"a web-search write", 0, [&] { WriteFromTheWeb(5); }},
      {"auto-fill", 1, [&] { AutoFill(); }},
      {"an import", 10, [&] { ImportFrom(source); }},
  };
  for (const auto& r : roads) {
    SCOPED_TRACE(r.name);
    Start(false);
    const int records = MainDataBase()->RecordCount();
    ASSERT_NO_FATAL_FAILURE(r.road());
    ASSERT_EQ(MainDataBase()->RecordCount(), records + r.added);
    for (const QModelIndex& node : {CatNode(drama), CatRootNode(), CatNode(comedy)}) {
      window->tvCat->setCurrentIndex(node);  // as a click does
      EXPECT_EQ(Sorted(ViewKeys()), LiveKeys()) << Utf8Of(node.data().toString());
      EXPECT_EQ(window->sg->model()->rowCount(), MainDataBase()->RecordCount());
    }
    window.reset();
    CloseDataBase();
  }
}

// With the category filter on and nested categories counted, the view shows what the active category and
// filter select after every road that writes or adds records: record 6, linked only in a subcategory, stays
// when it is saved; imported records outside the category stay out.
TEST_F(MainTrees, EveryRoadKeepsTheActiveCategorysRecordsWithTheOptionOn) {
  SetRecordWindowOpener(OpenRecordWindow);
  const fs::path source = folder / "source" / "Source.kxb";
  MakeCatalogue(source);
  const struct {
    const char* name;
    int added;  // records
    std::function<void()> road;
  } roads[] = {
      {"Ok in the record window", 0, [&] { SaveInRecordWindow(6); }},
      {"a web-search write", 0, [&] { WriteFromTheWeb(6); }},
      {"an import", 10, [&] { ImportFrom(source); }},
  };
  const std::vector<int> recentDrama{4, 6};
  for (const auto& r : roads) {
    SCOPED_TRACE(r.name);
    Start(true);
    window->tvCat->setCurrentIndex(CatNode(drama));  // as clicks do
    window->tvFilter->setCurrentIndex(trees().FindFilterNode(1));  // "Recent": from 2003 on
    ASSERT_EQ(Sorted(ViewKeys()), recentDrama);
    const int records = MainDataBase()->RecordCount();
    ASSERT_NO_FATAL_FAILURE(r.road());
    ASSERT_EQ(MainDataBase()->RecordCount(), records + r.added);
    EXPECT_EQ(CatTree()->ActiveCategoryId, drama->Id);
    EXPECT_EQ(FilterStore()->ActiveFilterIndex, 1);
    EXPECT_EQ(Sorted(ViewKeys()), recentDrama);
    EXPECT_EQ(window->sg->model()->rowCount(), static_cast<int>(recentDrama.size()));
    window.reset();
    CloseDataBase();
  }
}

// Switching the category filter in the options window applies to the view at once.
TEST_F(MainTrees, SwitchingTheCategoryOptionAppliesAtOnce) {
  Start(true);
  window->tvCat->setCurrentIndex(CatNode(drama));
  ASSERT_EQ(Sorted(ViewKeys()), (std::vector<int>{0, 2, 4, 6}));
  const auto refresh = MakeOptionsMainWindow(*window);
  const auto setOption = [&](bool on) {
    TfmOptions options(window.get(), *refresh);
    QAbstractButton* catFilter = nullptr;
    for (QAbstractButton* box : options.findChildren<QAbstractButton*>())
      if (codepage::FromQString(box->text()) == "Фильтровать по категории"_w) catFilter = box;
    ASSERT_NE(catFilter, nullptr);
    catFilter->setChecked(on);
    ASSERT_TRUE(options.btnApplyClick());
  };
  ASSERT_NO_FATAL_FAILURE(setOption(false));
  EXPECT_EQ(ViewKeys().size(), 10u);
  for (const QModelIndex& node : {CatRootNode(), CatNode(comedy)}) {
    window->tvCat->setCurrentIndex(node);
    EXPECT_EQ(ViewKeys().size(), 10u) << Utf8Of(node.data().toString());
  }
  ASSERT_NO_FATAL_FAILURE(setOption(true));
  EXPECT_EQ(ViewKeys(), std::vector<int>{1});
  EXPECT_EQ(window->sg->model()->rowCount(), 1);
}

TEST_F(MainTrees, RecordLinkNodeMakesItsRecordCurrent) {
  Start();
  Settings->Main.IsDisplayRecordsInCatTree = true;
  window->RebuildCategoryTree();
  const QModelIndex link = LinkNode(4, drama);
  ASSERT_TRUE(link.isValid());
  window->tvCat->setCurrentIndex(link);
  EXPECT_EQ(Settings->Main.ActiveRecordKey, 4);
  EXPECT_EQ(window->Grids().SelectedKeys().Keys(), std::vector<int>{4});
  EXPECT_EQ(CatTree()->ActiveCategoryId, drama->Id);
  EXPECT_FALSE(window->Action("actCatAdd")->isEnabled());
  EXPECT_FALSE(window->Action("actCatEdit")->isEnabled());
  EXPECT_TRUE(window->Action("actCatDelete")->isEnabled());
}

TEST_F(MainTrees, CategoryMovedByDragAndDropWithCountsUpdated) {
  Start(false);
  const auto data = trees().CatDragData(CatNode(old));
  ASSERT_NE(data, nullptr);
  // Onto its own parent and onto the root node's subtree rules.
  EXPECT_FALSE(DragOver(window->tvCat, CatNode(drama), *data));
  EXPECT_TRUE(window->timerExpandCatTreeNodeDelay.isActive());  // refused there, yet its own drag opens nodes
  EXPECT_TRUE(DragOver(window->tvCat, CatNode(comedy), *data));
  EXPECT_TRUE(window->timerExpandCatTreeNodeDelay.isActive());  // the node under the drag opens after a pause
  EXPECT_TRUE(Drop(window->tvCat, CatNode(comedy), *data));
  EXPECT_FALSE(window->timerExpandCatTreeNodeDelay.isActive());
  EXPECT_EQ(CatShown(), "<Все записи>{Comedy (2){Old (1)},Drama (3)}"_w);
  EXPECT_EQ(old->Parent(), comedy);
  EXPECT_TRUE(CatTree()->IsModified());
  EXPECT_TRUE(DataBaseModified());

  // A category may not go below itself; onto the root it becomes a top-level category.
  const auto comedyDrag = trees().CatDragData(CatNode(comedy));
  EXPECT_FALSE(DragOver(window->tvCat, CatNode(old), *comedyDrag));
  EXPECT_FALSE(Drop(window->tvCat, CatNode(old), *comedyDrag));
  EXPECT_EQ(comedy->Parent(), &CatTree()->Root());
  const auto oldDrag = trees().CatDragData(CatNode(old));
  EXPECT_TRUE(Drop(window->tvCat, CatRootNode(), *oldDrag));
  EXPECT_EQ(CatShown(), "<Все записи>{Comedy (1),Drama (3),Old (1)}"_w);
  EXPECT_EQ(trees().CatDragData(CatRootNode()), nullptr);  // the root is never dragged
}

TEST_F(MainTrees, RecordsDroppedOntoACategoryStayMarked) {
  Start(false);
  MarkRows({3, 5, 7, 8, 9});
  const auto data = RecordDrag("3,5,7,8,9");
  EXPECT_TRUE(DragOver(window->tvCat, CatNode(comedy), *data));
  EXPECT_TRUE(Drop(window->tvCat, CatNode(comedy), *data));
  EXPECT_EQ(CatShown(), "<Все записи>{Comedy (6),Drama (4){Old (1)}}"_w);
  EXPECT_EQ(Sorted(window->Grids().SelectedKeys().Keys()), (std::vector<int>{3, 5, 7, 8, 9}));
  for (int key : {3, 5, 7, 8, 9}) EXPECT_EQ(MainDataBase()->GetValue(key, "CatLabel").AsString(), "1") << key;
  EXPECT_TRUE(DataBaseModified());

  // Again: nothing is linked twice. Onto the root, or with damaged keys, nothing happens.
  EXPECT_TRUE(Drop(window->tvCat, CatNode(comedy), *data));
  EXPECT_EQ(CatShown(), "<Все записи>{Comedy (6),Drama (4){Old (1)}}"_w);
  DataBaseModified() = false;
  EXPECT_FALSE(Drop(window->tvCat, CatRootNode(), *data));
  EXPECT_FALSE(Drop(window->tvCat, CatNode(old), *RecordDrag("1,x")));
  EXPECT_FALSE(DragOver(window->tvCat, CatNode(old), *RecordDrag("")));
  EXPECT_EQ(CatShown(), "<Все записи>{Comedy (6),Drama (4){Old (1)}}"_w);
  EXPECT_FALSE(DataBaseModified());
}

TEST_F(MainTrees, FilterChosenByHotKeyAppliesItsAncestors) {
  Start();
  FilterStore()->SetFastAccess(2, 4);
  QTest::keyClick(window->sg, Qt::Key_4, Qt::AltModifier);
  EXPECT_EQ(TMainTrees::FilterIdOf(window->tvFilter->currentIndex()), 2);
  EXPECT_EQ(FilterStore()->ActiveFilterIndex, 2);
  EXPECT_EQ(MainDataSet()->Filter().GroupCount(), 2);
  EXPECT_EQ(Sorted(ViewKeys()), (std::vector<int>{5, 7, 9}));  // comedies after 2003
  EXPECT_EQ(window->sg->model()->rowCount(), 3);
  EXPECT_TRUE(window->Action("actFilterDelete")->isEnabled());

  // A free slot changes nothing; the reset shows every record again.
  QTest::keyClick(window->sg, Qt::Key_7, Qt::AltModifier);
  EXPECT_EQ(FilterStore()->ActiveFilterIndex, 2);
  window->Action("actResetFilter")->trigger();
  EXPECT_EQ(ViewKeys().size(), 10u);
  EXPECT_FALSE(window->Action("actFilterDelete")->isEnabled());
}

TEST_F(MainTrees, CategoryHotKeysSelectAndAddMarkedRecords) {
  Start();
  CatTree()->SetFastAccess(comedy->Id, 3);
  {
    // Keys typed into another window (a dialog of the main window) are that window's.
    QDialog dialog(window.get());
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(window->tvCat->currentIndex(), CatRootNode());
  }
  QTest::keyClick(window->sg, Qt::Key_3, Qt::ControlModifier);
  EXPECT_EQ(window->tvCat->currentIndex(), CatNode(comedy));
  EXPECT_EQ(ViewKeys(), std::vector<int>{1});

  window->Action("actResetCat")->trigger();
  MarkRows({2, 8});
  // Ctrl+Shift+3 arrives as the shifted symbol: "#" on a US layout, "№" on a Russian one.
  QTest::keyClick(window->sg, Qt::Key_NumberSign, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(CatShown(), "<Все записи>{Comedy (3),Drama (4){Old (1)}}"_w);
  EXPECT_TRUE(DataBaseModified());
  EXPECT_TRUE(CatTree()->IsModified());

  // A free slot adds nothing, yet counts as a change.
  DataBaseModified() = false;
  QTest::keyClick(window->sg, Qt::Key_Dollar, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(CatShown(), "<Все записи>{Comedy (3),Drama (4){Old (1)}}"_w);
  EXPECT_TRUE(DataBaseModified());
}

TEST_F(MainTrees, DeletedCategoriesAndFiltersLeaveNoHotKeys) {
  Start();
  CatTree()->SetFastAccess(old->Id, 3);
  const int oldId = old->Id;
  trees().SelectCategoryNode(CatNode(drama));
  services->messageAnswers = {IDYES};
  window->Action("actCatDelete")->trigger();
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].text, "Желаете удалить категорию \"Drama\"?"_w);
  EXPECT_EQ(CatShown(), "<Все записи>{Comedy (1)}"_w);
  EXPECT_EQ(CatTree()->FastAccessSlotOf(oldId), -1);
  EXPECT_TRUE(CatTree()->IsFastAccessSlotFree(3));
  for (int key : {0, 2, 4, 6}) EXPECT_EQ(MainDataBase()->GetValue(key, "CatLabel").AsString(), "0") << key;
  // New categories taking the freed ids do not inherit the hot key.
  CatTree()->AddCategory("Again", &CatTree()->Root(), false, nullptr, 0);
  const TCatElem* again = CatTree()->AddCategory("Again 2", &CatTree()->Root(), false, nullptr, 0);
  EXPECT_EQ(again->Id, oldId);
  EXPECT_EQ(CatTree()->FastAccessSlotOf(oldId), -1);
  EXPECT_EQ(CatTree()->GetFastAccessCategory(3), nullptr);

  // Filters: the whole branch goes with its hot keys, and the node before it is selected.
  FilterStore()->Add(4, "Deep", {"Year=>2008"}, 0, 2, false);
  FilterStore()->SetFastAccess(4, 6);
  FilterStore()->SetFastAccess(3, 7);
  window->RebuildFilterTree();
  trees().SelectFilterNode(trees().FindFilterNode(3));
  const QModelIndex before = trees().FindFilterNode(1);
  trees().SelectFilterNode(before);
  services->messageAnswers = {IDYES};
  window->Action("actFilterDelete")->trigger();
  EXPECT_EQ(FilterStore()->Count(), 1);
  EXPECT_EQ(FilterShown(), "<Все записи>{Short}"_w);
  EXPECT_EQ(FilterStore()->FastAccessSlotOf(4), -1);
  EXPECT_EQ(FilterStore()->GetFastAccessFilter(7), 3);
  EXPECT_EQ(window->tvFilter->currentIndex(), trees().FindFilterNode(0));
  EXPECT_TRUE(FilterStore()->IsModified());
}

TEST_F(MainTrees, DeletingAMiddleFilterSelectsThePreviousSibling) {
  Start();
  FilterStore()->Add(5, "Z last", {}, 0, 0, false);
  window->RebuildFilterTree();
  trees().SelectFilterNode(trees().FindFilterNode(5));
  services->messageAnswers = {IDNO, IDYES};
  window->Action("actFilterDelete")->trigger();
  EXPECT_EQ(FilterStore()->Count(), 4);  // No keeps it
  window->Action("actFilterDelete")->trigger();
  EXPECT_EQ(FilterShown(), "<Все записи>{Recent{Comedies},Short}"_w);
  EXPECT_EQ(window->tvFilter->currentIndex(), trees().FindFilterNode(3));
}

TEST_F(MainTrees, FilterMovedByDragAndDrop) {
  Start();
  const auto data = trees().FilterDragData(trees().FindFilterNode(3));
  ASSERT_NE(data, nullptr);
  EXPECT_FALSE(DragOver(window->tvFilter, trees().FindFilterNode(0), *data));  // its parent already
  EXPECT_TRUE(Drop(window->tvFilter, trees().FindFilterNode(2), *data));
  EXPECT_EQ(FilterShown(), "<Все записи>{Recent{Comedies{Short}}}"_w);
  EXPECT_EQ(FilterStore()->Find(3)->ParentIndex, 2);
  const auto recent = trees().FilterDragData(trees().FindFilterNode(1));
  EXPECT_FALSE(Drop(window->tvFilter, trees().FindFilterNode(3), *recent));  // below itself
  EXPECT_TRUE(DataBaseModified());
  EXPECT_TRUE(FilterStore()->IsModified());
}

TEST_F(MainTrees, DamagedParentLinksNeverHangTheFilterTree) {
  Start();
  // A ring of two and a filter whose parent is gone, as a damaged file or a bad edit may leave them.
  FilterStore()->Add(7, "Ring A", {"Year=>2001"}, 0, 8, false);
  FilterStore()->Add(8, "Ring B", {"Genre==drama"}, 0, 7, false);
  FilterStore()->Add(9, "Lost", {}, 0, 42, false);
  FilterStore()->Add(10, "Below lost", {}, 0, 9, false);
  window->RebuildFilterTree();
  const QAbstractItemModel& shown = *window->tvFilter->model();
  const std::function<int(const QModelIndex&)> count = [&](const QModelIndex& parent) {
    int nodes = shown.rowCount(parent);
    for (int row = 0; row < shown.rowCount(parent); ++row) nodes += count(shown.index(row, 0, parent));
    return nodes;
  };
  EXPECT_EQ(count({}), FilterStore()->Count() + 1);
  EXPECT_EQ(trees().FindFilterNode(10).parent(), trees().FindFilterNode(9));
  EXPECT_EQ(trees().FindFilterNode(9).parent(), trees().FindFilterNode(0));
  // Choosing a filter of the ring applies each filter of it once.
  trees().SelectFilterNode(trees().FindFilterNode(8));
  EXPECT_EQ(MainDataSet()->Filter().GroupCount(), 2);
  EXPECT_EQ(Sorted(ViewKeys()), (std::vector<int>{2, 4, 6, 8}));
  // Deleting inside the ring ends and takes both.
  trees().DeleteFilterWithChildren(7);
  EXPECT_EQ(FilterStore()->Find(7), nullptr);
  EXPECT_EQ(FilterStore()->Find(8), nullptr);
}

TEST_F(MainTrees, ClearingAndRemovingRecordsFromCategories) {
  Start();
  window->tvCat->setCurrentIndex(CatNode(drama));
  MarkRows({2, 6});
  window->Action("actDelRecsFromCurrentCat")->trigger();
  EXPECT_EQ(CatShown(), "<Все записи>{Comedy (1),Drama (3){Old (1)}}"_w);  // 6 is Old's, not Drama's own
  EXPECT_EQ(Sorted(ViewKeys()), (std::vector<int>{0, 4, 6}));
  EXPECT_EQ(MainDataBase()->GetValue(2, "CatLabel").AsString(), "0");

  MarkRows({0, 6});
  window->Action("actSGDelFromAllCats")->trigger();
  EXPECT_EQ(CatShown(), "<Все записи>{Comedy (1),Drama (1){Old (0)}}"_w);
  EXPECT_EQ(Sorted(ViewKeys()), std::vector<int>{4});

  window->Action("actCatClearFromRecords")->trigger();
  EXPECT_EQ(CatShown(), "<Все записи>{Comedy (1),Drama (0){Old (0)}}"_w);
  EXPECT_TRUE(ViewKeys().empty());
  EXPECT_EQ(MainDataBase()->GetValue(4, "CatLabel").AsString(), "0");
}

TEST_F(MainTrees, ReadOnlyLockGuardsEveryEditingRoad) {
  Start(false);
  CatTree()->SetFastAccess(comedy->Id, 3);
  trees().SelectCategoryNode(CatNode(drama));
  trees().SelectFilterNode(trees().FindFilterNode(1));
  trees().EditCategory = [](TCatElem* category, std::unique_ptr<TCatElem>& created, std::string&) {
    if (category) category->Name = "changed";
    created = CatTree()->NewCategoryElement("added", 0);
    return true;
  };
  int filterDialogs = 0;
  trees().EditFilter = [&](bool, int, int, int) { ++filterDialogs; };
  window->Action("actDBReadOnlyMode")->trigger();
  ASSERT_TRUE(window->Commands()->ReadOnlyMode());
  services->messages.clear();  // the lock's own notice
  services->messageAnswers = {IDYES, IDYES, IDYES};
  MarkRows({3, 5});
  const std::string catBefore = CatShown(), filterBefore = FilterShown();
  const struct {
    const char* name;
    std::function<void()> road;
  } roads[] = {
      {"add category", [&] { trees().actCatAddExecute(); }},
      {"edit category", [&] { trees().actCatEditExecute(); }},
      {"delete category", [&] { trees().actCatDeleteExecute(); }},
      {"clear category", [&] { trees().actCatClearFromRecordsExecute(); }},
      {"records out of the current category", [&] { trees().actDelRecsFromCurrentCatExecute(); }},
      {"records out of all categories", [&] { trees().RemoveSelectedFromAllCategories(); }},
      {"add to category menu", [&] { trees().AddToCategoryItemClick(comedy->Id); }},
      {"drop records", [&] { Drop(window->tvCat, CatNode(comedy), *RecordDrag("3,5")); }},
      {"drop category", [&] { Drop(window->tvCat, CatNode(comedy), *trees().CatDragData(CatNode(old))); }},
      {"drop filter", [&] { Drop(window->tvFilter, trees().FindFilterNode(3), *trees().FilterDragData(
                                                                              trees().FindFilterNode(2))); }},
      {"Ctrl+Shift+3", [&] { QTest::keyClick(window->sg, Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier); }},
      {"add filter", [&] { trees().actFilterAddExecute(); }},
      {"edit filter", [&] { trees().actFilterEditExecute(); }},
      {"delete filter", [&] { trees().actFilterDeleteExecute(); }},
  };
  for (const auto& r : roads) {
    SCOPED_TRACE(r.name);
    r.road();
    EXPECT_EQ(CatShown(), catBefore);
    EXPECT_EQ(FilterShown(), filterBefore);
    EXPECT_EQ(drama->Name, "Drama");
    EXPECT_EQ(CatTree()->GetFastAccessCategory(3), comedy);
    EXPECT_EQ(FilterStore()->Count(), 3);
    EXPECT_EQ(filterDialogs, 0);
    EXPECT_FALSE(DataBaseModified());
    EXPECT_FALSE(CatTree()->IsModified());
    EXPECT_FALSE(FilterStore()->IsModified());
  }
  EXPECT_TRUE(services->messages.empty());  // not even the questions were asked
  for (const char* name : {"actCatAdd", "actCatEdit", "actCatDelete", "actCatClearFromRecords", "actFilterDelete",
                           "actSGDelFromAllCats", "actDelRecsFromCurrentCat"})
    EXPECT_FALSE(window->Action(name)->isEnabled()) << name;
  // Selecting still narrows the view.
  Settings->Main.IsUseCatFilter = true;
  trees().SelectFilterNode(trees().FindFilterNode(0));
  window->tvCat->setCurrentIndex(CatNode(comedy));
  EXPECT_EQ(ViewKeys(), std::vector<int>{1});
}

TEST_F(MainTrees, ExpansionIsStoredAndSurvivesARebuild) {
  Start();
  window->tvCat->setExpanded(CatNode(drama), false);
  EXPECT_TRUE(CatTree()->IsModified());
  window->tvFilter->setExpanded(trees().FindFilterNode(1), false);
  EXPECT_TRUE(FilterStore()->IsModified());
  window->StoreCategoryExpansion();
  window->StoreFilterExpansion();
  window->RebuildCategoryTree();
  window->RebuildFilterTree();
  EXPECT_FALSE(window->tvCat->isExpanded(CatNode(drama)));
  EXPECT_FALSE(drama->IsExpand);
  EXPECT_FALSE(window->tvFilter->isExpanded(trees().FindFilterNode(1)));
  EXPECT_TRUE(CatTree()->IsModified());  // the flag survives the rebuild
  window->Action("actCatExpandAll")->trigger();
  EXPECT_TRUE(window->tvCat->isExpanded(CatNode(old)));
  window->Action("actCatCollapseAll")->trigger();
  EXPECT_FALSE(window->tvCat->isExpanded(CatNode(drama)));
  EXPECT_TRUE(window->tvCat->isExpanded(CatRootNode()));
}

TEST_F(MainTrees, CategoryAndFilterActiveAtSavingAreChosenAgainAtOpening) {
  {
    TCatTree tree{nullptr};
    TCatElem* a = tree.AddCategory("A", &tree.Root(), false, nullptr, 0);
    for (int key : {1, 3, 5, 7}) a->AddRecord(key);
    tree.ActiveCategoryId = a->Id;
    ASSERT_TRUE(tree.SaveToFile(folder / "films" / "Data" / "Categories.ini"));
    TFilter store{folder / "films" / "Data" / "Filter.ini"};
    store.Add(1, "Recent", {"Year=>2004"}, 0, 0, false);
    store.ActiveFilterIndex = 1;
    ASSERT_TRUE(store.Save());
    store.SaveOptions();
  }
  {
    TScopedSettings stored(folder.path());
    stored->Main.IsUseCatFilter = true;
    ASSERT_TRUE(stored->Save());
  }
  Open();
  ASSERT_TRUE(Settings->Main.IsUseCatFilter);
  EXPECT_EQ(TMainTrees::FilterIdOf(window->tvFilter->currentIndex()), 1);
  EXPECT_EQ(codepage::FromQString(window->tvCat->currentIndex().data().toString()), "A");
  EXPECT_EQ(CatTree()->ActiveCategoryOnLoad, -1);
  EXPECT_EQ(FilterStore()->ActiveFilterOnLoad, -1);
  EXPECT_EQ(Sorted(ViewKeys()), (std::vector<int>{5, 7}));  // in A and after 2004
  EXPECT_EQ(window->sg->model()->rowCount(), 2);
  EXPECT_FALSE(CatTree()->IsModified());
  EXPECT_FALSE(DataBaseModified());
}

TEST_F(MainTrees, MenusNameTheParentAndEveryCategoryByPath) {
  Start();
  trees().SelectCategoryNode(CatNode(old));
  trees().CategoryMenu()->popup(QPoint(0, 0));  // aboutToShow names the parent
  trees().CategoryMenu()->hide();
  QAction* parentItem = trees().CategoryMenu()->actions().front();
  EXPECT_EQ(codepage::FromQString(parentItem->text()), "Категория: Drama (4)"_w);
  EXPECT_TRUE(parentItem->isEnabled());
  parentItem->trigger();
  EXPECT_EQ(window->tvCat->currentIndex(), CatNode(drama));
  trees().SelectCategoryNode(CatRootNode());
  trees().CategoryMenu()->popup(QPoint(0, 0));
  trees().CategoryMenu()->hide();
  EXPECT_EQ(codepage::FromQString(parentItem->text()), "Категория: Все категории"_w);
  EXPECT_FALSE(parentItem->isEnabled());

  QMenu* addTo = trees().AddToCategoryMenu();
  addTo->popup(QPoint(0, 0));
  addTo->hide();
  std::vector<std::string> captions;
  for (QAction* item : addTo->actions()) captions.push_back(codepage::FromQString(item->text()));
  EXPECT_EQ(captions, (std::vector<std::string>{"Drama", "Drama/Old", "Comedy"}));
  MarkRows({8, 9});
  addTo->actions()[1]->trigger();
  EXPECT_EQ(CatShown(), "<Все записи>{Comedy (1),Drama (6){Old (3)}}"_w);
  EXPECT_EQ(Sorted(window->Grids().SelectedKeys().Keys()), (std::vector<int>{8, 9}));
  EXPECT_TRUE(DataBaseModified());
}

TEST_F(MainTrees, FindingTheRecordWalksThroughAllItsPlaces) {
  for (bool links : {false, true}) {
    SCOPED_TRACE(links ? "links shown" : "categories only");
    Start(false);
    comedy->AddRecord(4);
    old->AddRecord(4);
    Settings->Main.IsDisplayRecordsInCatTree = links;
    window->RebuildCategoryTree();
    window->SelectRecordByKey(4);
    ASSERT_EQ(Settings->Main.ActiveRecordKey, 4);
    std::vector<std::string> visited;
    for (int i = 0; i < 4; ++i) {
      window->Action("actRecFindInCatTree")->trigger();
      const TCatElem* at = trees().ElementOf(window->tvCat->currentIndex());
      ASSERT_NE(at, nullptr);
      visited.push_back(at->IsCategory() ? at->Name : at->Parent()->Name);
      if (links) {
        EXPECT_EQ(at->Id, 4);
      }
    }
    const std::vector<std::string> expected =
        links ? std::vector<std::string>{"Comedy", "Old", "Drama", "Comedy"}  // node order, links last
              : std::vector<std::string>{"Drama", "Old", "Comedy", "Drama"};
    EXPECT_EQ(visited, expected);
    window.reset();
    CloseDataBase();
  }
}

TEST_F(MainTrees, RecordLinkMovedToAnotherCategory) {
  Start(false);
  Settings->Main.IsDisplayRecordsInCatTree = true;
  window->RebuildCategoryTree();
  const QModelIndex link = LinkNode(6, old);
  ASSERT_TRUE(link.isValid());
  const auto data = trees().CatDragData(link);
  EXPECT_FALSE(DragOver(window->tvCat, CatRootNode(), *data));  // a link never goes onto the root
  EXPECT_TRUE(Drop(window->tvCat, CatNode(comedy), *data));
  EXPECT_EQ(CatShown(), "<Все записи>{Comedy (2){Film 1 (2001),Film 6 (2006)},"
            "Drama (3){Old (0),Film 0 (2000),Film 2 (2002),Film 4 (2004)}}"_w);
  EXPECT_TRUE(comedy->Contains(6, TCatElem::kRecord, false));
  EXPECT_FALSE(old->Contains(6, TCatElem::kRecord, false));
}

// A press on a node followed by a move shorter than a drag's start leaves the view out of it: the view starts
// no selection by dragging of its own, which a drag that takes the release would leave unfinished. The first
// click after it selects the node clicked.
TEST_F(MainTrees, AClickAfterAPressThatBecameADragSelectsItsNode) {
  Start();
  QTreeView* tree = window->tvCat;
  QWidget* view = tree->viewport();
  const auto current = [&] { return Utf8Of(tree->currentIndex().data().toString()); };
  const QRect from = tree->visualRect(CatNode(comedy)), next = tree->visualRect(CatNode(drama));
  ASSERT_TRUE(from.isValid() && next.isValid());
  ASSERT_EQ(from.bottom() + 1, next.top());  // Drama right below Comedy
  const QPoint press(from.center().x(), from.bottom() - 1);
  const QPoint moved(press.x(), next.top() + 2);
  ASSERT_LT((moved - press).manhattanLength(), QApplication::startDragDistance());
  QTest::mousePress(view, Qt::LeftButton, {}, press);
  EXPECT_EQ(current(), "Comedy (1)");
  QMouseEvent move(QEvent::MouseMove, QPointF(moved), QPointF(view->mapToGlobal(moved)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(view, &move);
  EXPECT_EQ(current(), "Comedy (1)");  // the selection did not follow the button
  // The drag took the release; the next click, on Old, selects it.
  tree->expand(CatNode(drama));
  const QPoint oldNode = tree->visualRect(CatNode(old)).center();
  QTest::mouseClick(view, Qt::LeftButton, {}, oldNode);
  EXPECT_EQ(current(), "Old (1)");
  EXPECT_EQ(CatTree()->ActiveCategoryId, old->Id);
}

TEST_F(MainTrees, CategoryAddedThroughTheRealDialog) {
  // Labels.bmp in the program folder: four 16 x 16 icons.
  QImage strip(64, 16, QImage::Format_RGB32);
  strip.fill(QColor(255, 0, 255));
  for (int i = 0; i < 4; ++i) strip.setPixel(i * 16 + 8, 8, qRgb(i * 60, 10, 10));
  ASSERT_TRUE(strip.save(codepage::PathToQString(folder / "Labels.bmp"), "BMP"));
  Start();
  ASSERT_EQ(trees().CategoryIcons().size(), 4u);
  EXPECT_EQ(window->Grids().Pictures().Categories.size(), 4u);  // the grids show the same icons
  trees().SelectCategoryNode(CatNode(comedy));
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<TfmCategoryEdit*>(QApplication::activeModalWidget());
    if (!dialog) return;
    seen = true;
    EXPECT_EQ(dialog->lbLabel->count(), 3);  // 0, 2, 3
    dialog->edName->setText("Sitcom");
    dialog->lbLabel->setCurrentRow(2);
    dialog->cbFastAccess->setCurrentIndex(dialog->cbFastAccess->findText("9"));
    dialog->btnApply->click();
  });
  window->Action("actCatAdd")->trigger();
  ASSERT_TRUE(seen);
  EXPECT_EQ(CatShown(), "<Все записи>{Comedy (1){Sitcom (0)},Drama (4){Old (1)}}"_w);
  const TCatElem* added = CatTree()->GetFastAccessCategory(9);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->Name, "Sitcom");
  EXPECT_EQ(added->ImageIndex, 3);
  EXPECT_FALSE(CatNode(added).data(Qt::DecorationRole).value<QIcon>().isNull());
}

TEST_F(MainTrees, DeletingARecordLinkTakesTheRecordOutOfTheShownCategory) {
  Start();
  Settings->Main.IsDisplayRecordsInCatTree = true;
  window->RebuildCategoryTree();
  window->tvCat->setCurrentIndex(CatNode(drama));
  ASSERT_EQ(Sorted(ViewKeys()), (std::vector<int>{0, 2, 4, 6}));
  window->tvCat->setCurrentIndex(LinkNode(2, drama));
  window->Action("actCatDelete")->trigger();
  EXPECT_TRUE(services->messages.empty());  // a link goes without a question
  EXPECT_EQ(Sorted(ViewKeys()), (std::vector<int>{0, 4, 6}));
  EXPECT_EQ(MainDataBase()->GetValue(2, "CatLabel").AsString(), "0");
  EXPECT_EQ(CatShown(), "<Все записи>{Comedy (1){Film 1 (2001)},"
                        "Drama (3){Old (1){Film 6 (2006)},Film 0 (2000),Film 4 (2004)}}"_w);
  EXPECT_TRUE(CatTree()->IsModified());
  // The answer No keeps a category.
  trees().SelectCategoryNode(CatNode(old));
  services->messageAnswers = {IDNO};
  window->Action("actCatDelete")->trigger();
  EXPECT_NE(CatTree()->FindCategory(old->Id), nullptr);
}

// A change of a category's count repaints its row without measuring the rows above it: with a thousand
// records listed open above, a duplicate's new link in the last category, a closed one, asks few row sizes.
TEST_F(MainTrees, ARecountFarDownMeasuresNoRowAboveIt) {
  class TCountingDelegate final : public QStyledItemDelegate {
   public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
      ++asked;
      return QStyledItemDelegate::sizeHint(option, index);
    }
    mutable int asked = 0;
  };
  SetRecordWindowOpener(OpenRecordWindow);
  Start(false);
  Settings->Main.IsDisplayRecordsInCatTree = true;
  TCatTree& tree = *CatTree();
  constexpr int kBoxes = 150;  // each lists records 0 to 8: 1,350 link rows above the last category
  for (int i = 0; i < kBoxes; ++i) {
    TCatElem* box = tree.AddCategory("Box " + std::to_string(1000 + i), &tree.Root(), true, nullptr, 0);
    for (int key = 0; key < 9; ++key) box->AddRecord(key);
  }
  TCatElem* last = tree.AddCategory("Zz", &tree.Root(), true, nullptr, 0);
  last->AddRecord(9);
  window->RebuildCategoryTree();
  window->tvCat->expandAll();
  window->tvCat->collapse(CatNode(last));
  auto* delegate = new TCountingDelegate(window->tvCat);
  window->tvCat->setItemDelegate(delegate);
  window->tvCat->doItemsLayout();
  ASSERT_TRUE(CatNode(last).isValid());

  delegate->asked = 0;
  window->SelectRecordByKey(9);
  const int copy = MainDataBase()->SlotCount();
  WithModal<TfmRecord>(window->Action("actRecDublicate"), [](TfmRecord& record) { record.btnApplyAndClose->click(); });
  ASSERT_TRUE(LinkNode(copy, last).isValid());
  EXPECT_LT(delegate->asked, 100);
  // The category was out of sight, far down.
  EXPECT_GT(window->tvCat->visualRect(CatNode(last)).top(), window->tvCat->viewport()->height());
}

TEST_F(MainTrees, ACurrentLinkThatGoesLeavesItsCategorySelected) {
  Start();
  Settings->Main.IsDisplayRecordsInCatTree = true;
  window->RebuildCategoryTree();
  window->tvCat->setCurrentIndex(LinkNode(2, drama));
  ASSERT_EQ(CatTree()->ActiveCategoryId, drama->Id);
  MarkRows({2});
  window->Action("actDelRecsFromCurrentCat")->trigger();
  EXPECT_EQ(window->tvCat->currentIndex(), CatNode(drama));  // not a sibling link
  EXPECT_EQ(CatShown(), "<Все записи>{Comedy (1){Film 1 (2001)},"
                        "Drama (3){Old (1){Film 6 (2006)},Film 0 (2000),Film 4 (2004)}}"_w);
  // A link moved by a drop stays current at its new place.
  window->tvCat->setCurrentIndex(LinkNode(4, drama));
  const auto data = trees().CatDragData(LinkNode(4, drama));
  EXPECT_TRUE(Drop(window->tvCat, CatNode(old), *data));
  EXPECT_EQ(window->tvCat->currentIndex(), LinkNode(4, old));
}

TEST_F(MainTrees, ClosingTheCatalogueEmptiesBothTrees) {
  Start();
  const QPersistentModelIndex category = CatNode(drama), filter = trees().FindFilterNode(1);
  ASSERT_TRUE(category.isValid());
  window->CatalogueClosed();
  EXPECT_FALSE(category.isValid());
  EXPECT_FALSE(filter.isValid());
  EXPECT_EQ(window->tvCat->model()->rowCount(), 0);
  EXPECT_EQ(window->tvFilter->model()->rowCount(), 0);
  EXPECT_EQ(trees().ElementOf(window->tvCat->currentIndex()), nullptr);
}

// Every road that changes which categories hold a record reaches Data/Categories.ini with the next save: the
// file lists what the tree showed, and the catalogue opened again shows the same. A deleted record's links
// left in the file would pass to the next record that takes its key without the record window's "Ok".
TEST_F(MainTrees, EveryChangeOfARecordsCategoriesIsSavedWithTheCatalogue) {
  SetRecordWindowOpener(OpenRecordWindow);
  const fs::path source = folder / "source" / "Source.kxb";
  MakeCatalogue(source);
  const auto deleteRecord = [&](int key) {
    window->SelectRecordByKey(key);
    MarkRows({key});
    services->messageAnswers = {IDYES};
    window->Action("actRecDelete")->trigger();
    ASSERT_TRUE(WaitFor([&] { return !window->Deleting(); }));
    ASSERT_TRUE(MainDataBase()->IsDeleted(key));
  };
  // Duplicates the record; its record window is cancelled.
  const auto duplicate = [&](int key) {
    window->SelectRecordByKey(key);
    WithModal<TfmRecord>(window->Action("actRecDublicate"), [](TfmRecord& record) { record.btnClose->click(); });
  };
  const struct {
    const char* name;
    std::function<void()> road;
    int newKey;  // the key of the record the road adds, -1 when none, and its name
    const char* newName;
  } roads[] = {
      {"a deletion", [&] { deleteRecord(2); }, -1, ""},
      {"a duplicate whose window was cancelled", [&] { duplicate(1); }, 10, "Film 1"},
      {"a deletion saved, then a duplicate whose window was cancelled takes the key",
       [&] {
         deleteRecord(2);
         SaveCatalogue();
         duplicate(3);
       },
       2, "Film 3"},
      {"a deletion saved, then an import takes the key",
       [&] {
         deleteRecord(2);
         SaveCatalogue();
         Settings->Import.IsAddRecsToCat = false;
         ImportFrom(source);
       },
       2, "Film 0"},
  };
  for (const auto& r : roads) {
    SCOPED_TRACE(r.name);
    MakeCatalogue(file);
    fs::remove_all(file.parent_path() / "Data");
    Start(false);
    Settings->Main.IsDisplayRecordsInCatTree = true;
    CatTree()->SetModified(true);
    ASSERT_NO_FATAL_FAILURE(SaveCatalogue());  // the file holds the categories of the start

    ASSERT_NO_FATAL_FAILURE(r.road());
    if (r.newKey >= 0) {
      ASSERT_FALSE(MainDataBase()->IsDeleted(r.newKey));
      ASSERT_EQ(MainDataBase()->GetValue(r.newKey, "Name").AsString(), r.newName);
    }
    window->RebuildCategoryTree();
    const std::string links = LinksOf(*CatTree(), *MainDataBase()), shown = CatShown();
    ASSERT_NO_FATAL_FAILURE(SaveCatalogue());

    // The file alone, read without the catalogue (which would pass over links to deleted records).
    TCatTree onFile(nullptr);
    onFile.LoadFromFile(CatTree()->GetFileName());
    EXPECT_EQ(LinksOf(onFile, *MainDataBase()), links);
    std::vector<int> fileKeys;
    onFile.Root().ForEach([&](const TCatElem* e) {
      if (!e->IsCategory()) fileKeys.push_back(e->Id);
      return true;
    });
    for (int key : fileKeys) EXPECT_FALSE(MainDataBase()->IsDeleted(key)) << "the file links deleted record " << key;

    ASSERT_NO_FATAL_FAILURE(Reopen());
    Settings->Main.IsDisplayRecordsInCatTree = Settings->Main.IsShowCatRecCount = true;
    window->RebuildCategoryTree();
    EXPECT_EQ(LinksOf(*CatTree(), *MainDataBase()), links);
    EXPECT_EQ(codepage::ToUtf8(CatShown()), codepage::ToUtf8(shown));
    window.reset();
    CloseDataBase();
  }
}

// The category tree takes records and nodes dragged from this copy's own windows on the catalogue open now;
// the same data from another copy of the program (or from a catalogue opened here before) would name other
// records and categories, and changes nothing.
TEST_F(MainTrees, DropsFromAnotherCopyOrAnotherCatalogueChangeNothing) {
  Start(false);
  const TDragOrigin own = ThisRunDragOrigin(OpenCatalogue().Serial);
  TDragOrigin otherProcess = own, otherRun = own, otherCatalogue = own;
  otherProcess.Process += 1;
  otherProcess.Run += 1;
  otherRun.Run += 1;  // another copy that has the same process id, in another container
  otherCatalogue.Catalogue += 1;
  const std::string categoryNode = CategoryNodeText(*old), filterNode = FilterNodeText(2);
  const auto dragOf = [](const char* type, const std::string& payload, const std::optional<TDragOrigin>& origin) {
    auto data = std::make_unique<QMimeData>();
    data->setData(type, ByteArrayOf(payload));
    if (origin) data->setData(kDragOriginMime, ByteArrayOf(DragOriginText(*origin)));
    return data;
  };
  const struct {
    const char* name;
    std::optional<TDragOrigin> origin;
  } strangers[] = {{"another process", otherProcess},
                   {"another run with the same process id", otherRun},
                   {"another catalogue of this run", otherCatalogue},
                   {"no origin", std::nullopt}};
  const std::string catBefore = CatShown(), filterBefore = FilterShown();
  const std::string linksBefore = LinksOf(*CatTree(), *MainDataBase());
  for (const auto& stranger : strangers) {
    SCOPED_TRACE(stranger.name);
    const auto records = dragOf(kRecordKeysMime, "3,5", stranger.origin);
    const auto category = dragOf(kCategoryNodeMime, categoryNode, stranger.origin);
    const auto filter = dragOf(kFilterNodeMime, filterNode, stranger.origin);
    // Held over a category, it neither opens nor folds the node.
    EXPECT_FALSE(DragOver(window->tvCat, CatNode(comedy), *records));
    EXPECT_FALSE(window->timerExpandCatTreeNodeDelay.isActive());
    EXPECT_FALSE(Drop(window->tvCat, CatNode(comedy), *records));
    EXPECT_FALSE(DragOver(window->tvCat, CatNode(comedy), *category));
    EXPECT_FALSE(window->timerExpandCatTreeNodeDelay.isActive());
    EXPECT_FALSE(Drop(window->tvCat, CatNode(comedy), *category));
    EXPECT_FALSE(Drop(window->tvFilter, trees().FindFilterNode(3), *filter));
    EXPECT_EQ(codepage::ToUtf8(CatShown()), codepage::ToUtf8(catBefore));
    EXPECT_EQ(codepage::ToUtf8(FilterShown()), codepage::ToUtf8(filterBefore));
    EXPECT_EQ(LinksOf(*CatTree(), *MainDataBase()), linksBefore);
    EXPECT_EQ(old->Parent(), drama);
    EXPECT_FALSE(CatTree()->IsModified());
    EXPECT_FALSE(FilterStore()->IsModified());
    EXPECT_FALSE(DataBaseModified());
  }

  // The same drops from this copy's own windows are taken.
  EXPECT_TRUE(Drop(window->tvCat, CatNode(comedy), *dragOf(kRecordKeysMime, "3,5", own)));
  EXPECT_TRUE(Drop(window->tvCat, CatNode(comedy), *dragOf(kCategoryNodeMime, categoryNode, own)));
  EXPECT_TRUE(Drop(window->tvFilter, trees().FindFilterNode(3), *dragOf(kFilterNodeMime, filterNode, own)));
  EXPECT_EQ(CatShown(), "<Все записи>{Comedy (4){Old (1)},Drama (3)}"_w);
  EXPECT_EQ(FilterShown(), "<Все записи>{Recent,Short{Comedies}}"_w);
  EXPECT_TRUE(DataBaseModified());
}
