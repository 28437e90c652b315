// The main window joined with the real catalogue life cycle: start-up on "-db:", the save button, closing
// with unsaved changes, the read-only lock and loading a chosen file. Dialogs are scripted fakes.
#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <deque>
#include <functional>
#include <fstream>
#include <optional>

#include "FilmCardU.h"
#include "QtBytes.h"
#include "ApplyToRecordU.h"
#include "CatalogueEditsU.h"
#include "ImageDownloaderU.h"
#include "LoopbackHttpServer.h"
#include "WebImagesU.h"
#include "EventLoop.h"
#include "CatalogueFileU.h"
#include "CategoryTreeU.h"
#include "CodePageQtU.h"
#include "CommonU.h"
#include "DefaultSchemaU.h"
#include "FilmCardViewerU.h"
#include "LifeCycleCommandsU.h"
#include "MainWindowRulesU.h"
#include "OtherCopy.h"
#include "RecordFolderU.h"
#include "RecordGridsU.h"
#include "RecordTableModelU.h"
#include "SDataSetU.h"
#include "ThumbGridU.h"
#include "SDataBaseU.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "fmRowHintU.h"
#include "dmMainU.h"
#include "fmMainU.h"

namespace fs = std::filesystem;

namespace {


class TScriptedDialogs final : public TLifeCycleDialogs {
 public:
  explicit TScriptedDialogs(std::deque<std::optional<std::string>>& readOnlyAnswers) : answers_(readOnlyAnswers) {}
  bool AskDatabaseLogin(const fs::path&, const std::string&, const std::string&) override { return false; }
  bool AskReadOnlyPassword(bool, std::string& password) override {
    if (answers_.empty()) return false;
    const std::optional<std::string> answer = answers_.front();
    answers_.pop_front();
    if (!answer) return false;
    password = *answer;
    return true;
  }
  void ShowLoginEdit() override {}
  void ShowBackupWindow() override {}
  void WatchJob(TJob&) override {}
  void EndWatch() override {}
  void SetLoadingText(const std::string&) override {}

 private:
  std::deque<std::optional<std::string>>& answers_;
};

// A catalogue file of this version whose records fill adds.
void MakeCatalogue(const fs::path& file, const std::function<void(TSDataBase&)>& fill) {
  fs::create_directories(file.parent_path());
  TSDataBase db;
  AddDefaultFields(db, file);
  db.Signature = kCatalogueSignature;
  db.SetVersion(kCurrentCatalogueVersion);
  fill(db);
  std::string error;
  ASSERT_TRUE(db.SaveToFile(file, &error)) << error;
}

void MakeCatalogue(const fs::path& file, int records) {
  MakeCatalogue(file, [records](TSDataBase& db) {
    for (int i = 0; i < records; ++i) db.SetValue(db.AppendRecord(), "Name", "Film " + std::to_string(i));
  });
}

int RecordsInFile(const fs::path& file) {
  TSDataBase db;
  std::string error;
  EXPECT_TRUE(db.LoadFromFile(file, &error)) << error;
  return db.RecordCount();
}


class MainWindowLifeCycle : public ::testing::Test {
 protected:
  void SetUp() override { SetProgramFolder(folder.path()); }
  void TearDown() override {
    if (MainDataBase()) CloseDataBase();
    SetProgramFolder({});
  }

  // The window on the real life cycle, started with Arguments and idle again.
  std::unique_ptr<TfmMain> Start(QStringList arguments) {
    auto window = std::make_unique<TfmMain>(TfmMain::TStartup{arguments, [this](TCatalogueShell& shell) {
      return std::make_unique<TLifeCycleCommands>(shell, std::make_unique<TScriptedDialogs>(readOnlyAnswers),
                                                  *Settings);
    }});
    EXPECT_TRUE(WaitIdle(*window));
    Settings->Backup.IsRemindAboutBackupOnExit = false;
    return window;
  }
  static bool WaitIdle(TfmMain& window) { return WaitFor([&] { return !window.Commands()->IsBusy(); }); }
  static void Change() {
    MainDataBase()->SetValue(MainDataBase()->AppendRecord(), "Name", std::string("New"));
    DataBaseModified() = true;
    fmMain->UpdateControls();  // what an editing window does after a change
  }
  static std::string Caption(const fs::path& file) { return "Kadrolix 2.5.722   [" + file.string() + "]"; }

  TTempFolder folder;
  fs::path films = folder / "films" / "Small.kxb";
  TScopedScriptedServices services;
  std::deque<std::optional<std::string>> readOnlyAnswers;
};

}  // namespace

TEST_F(MainWindowLifeCycle, StartsOnTheNamedCatalogueAndSavesItsChanges) {
  MakeCatalogue(films, 3);
  auto window = Start({"-db:films/Small.kxb"});
  EXPECT_EQ(Utf8Of(window->windowTitle()), Caption(films));
  EXPECT_EQ(MainDataBase()->RecordCount(), 3);
  EXPECT_EQ(MainDataSet()->Count(), 3);  // the view shows the records
  EXPECT_FALSE(window->pnlInfo->isVisibleTo(window.get()));  // not the demonstration catalogue
  EXPECT_TRUE(window->Action("actSaveDB")->isEnabled());
  EXPECT_FALSE(window->btnSave->isEnabled());

  Change();
  EXPECT_TRUE(window->btnSave->isEnabled());
  window->btnSave->click();
  // The save runs as a job: nothing that touches the catalogue is offered meanwhile.
  ASSERT_TRUE(window->Commands()->IsBusy());
  for (const char* name : {"actSaveDB", "actLoadDB", "actNewDB", "actDBReadOnlyMode"})
    EXPECT_FALSE(window->Action(name)->isEnabled()) << name;
  EXPECT_FALSE(window->btnSave->isEnabled());
  ASSERT_TRUE(WaitIdle(*window));
  EXPECT_TRUE(window->Action("actLoadDB")->isEnabled());
  EXPECT_FALSE(window->btnSave->isEnabled());
  EXPECT_EQ(RecordsInFile(films), 4);
  EXPECT_TRUE(window->close());  // nothing left to ask about
  EXPECT_TRUE(services->messages.empty());
}

TEST_F(MainWindowLifeCycle, ClosingWithUnsavedChangesFollowsTheAnswer) {
  const struct {
    const char* name;
    int answer;
    bool closes;
    int recordsInFile;
  } cases[] = {{"cancel", IDCANCEL, false, 3}, {"no", IDNO, true, 3}, {"yes", IDYES, true, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeCatalogue(films, 3);
    auto window = Start({"-db:films/Small.kxb"});
    window->show();
    Change();
    services->messages.clear();
    services->messageAnswers = {c.answer};
    // "Yes" saves through a job first: the close is refused and made again once the save is over.
    EXPECT_EQ(window->close(), c.closes && c.answer != IDYES);
    ASSERT_EQ(services->messages.size(), 1u);
    EXPECT_NE(codepage::ToUtf8(services->messages[0].text).find("Сохранить изменения?"), std::string::npos);
    EXPECT_TRUE(WaitFor([&] { return !window->Commands() || !window->Commands()->IsBusy(); }));
    if (c.closes) {
      EXPECT_TRUE(WaitFor([&] { return !window->isVisible(); }));
    }
    EXPECT_EQ(window->isVisible(), !c.closes);
    EXPECT_EQ(MainDataBase() != nullptr, !c.closes);
    if (!c.closes) {
      EXPECT_TRUE(DataBaseModified());  // the changes stay in memory
      EXPECT_TRUE(window->btnSave->isEnabled());
      services->messageAnswers = {IDNO};
      EXPECT_TRUE(window->close());
    }
    EXPECT_EQ(RecordsInFile(films), c.recordsInFile);
    EXPECT_EQ(services->messages.size(), c.closes ? 1u : 2u);
  }
}

TEST_F(MainWindowLifeCycle, ReadOnlyLockTakesEditingAway) {
  MakeCatalogue(films, 3);
  auto window = Start({"-db:films/Small.kxb"});
  Change();
  readOnlyAnswers = {std::string("secret")};
  window->Action("actDBReadOnlyMode")->trigger();
  EXPECT_TRUE(window->Commands()->ReadOnlyMode());
  EXPECT_TRUE(window->Action("actDBReadOnlyMode")->isChecked());
  for (const char* name : {"actSaveDB", "actLoadDB", "actSetPasswordDB"})
    EXPECT_FALSE(window->Action(name)->isEnabled()) << name;
  EXPECT_FALSE(window->btnSave->isEnabled());
  EXPECT_FALSE(window->miLoadRecentDB->isEnabled());

  readOnlyAnswers = {std::string("wrong")};
  window->Action("actDBReadOnlyMode")->trigger();
  EXPECT_TRUE(window->Action("actDBReadOnlyMode")->isChecked());
  EXPECT_FALSE(window->Action("actSaveDB")->isEnabled());

  readOnlyAnswers = {std::string("secret")};
  window->Action("actDBReadOnlyMode")->trigger();
  EXPECT_FALSE(window->Action("actDBReadOnlyMode")->isChecked());
  for (const char* name : {"actSaveDB", "actLoadDB", "actSetPasswordDB"})
    EXPECT_TRUE(window->Action(name)->isEnabled()) << name;
  EXPECT_TRUE(window->btnSave->isEnabled());
  services->messageAnswers = {IDNO};
  window->close();
}

// A catalogue opened read-only because another copy has it shows the lock as the user's own lock does,
// and the lock's action makes it editable once that copy has ended.
TEST_F(MainWindowLifeCycle, ACatalogueOpenInAnotherCopyShowsTheReadOnlyLock) {
  MakeCatalogue(films, 3);
  TOtherCopy first(films);
  ASSERT_TRUE(first.Holds());
  services->messageAnswers = {IDYES};
  auto window = Start({"-db:films/Small.kxb"});
  EXPECT_TRUE(window->Commands()->ReadOnlyMode());
  EXPECT_TRUE(window->Action("actDBReadOnlyMode")->isChecked());
  for (const char* name : {"actSaveDB", "actLoadDB", "actSetPasswordDB"})
    EXPECT_FALSE(window->Action(name)->isEnabled()) << name;

  first.End();
  window->Action("actDBReadOnlyMode")->trigger();
  ASSERT_TRUE(WaitIdle(*window));
  EXPECT_FALSE(window->Commands()->ReadOnlyMode());
  EXPECT_FALSE(window->Action("actDBReadOnlyMode")->isChecked());
  for (const char* name : {"actSaveDB", "actLoadDB", "actSetPasswordDB"})
    EXPECT_TRUE(window->Action(name)->isEnabled()) << name;
  window->close();
}

// A copy that only reads a catalogue another copy holds: looking at records through the card and the row
// hint, and folding a category, write nothing beside the catalogue, and closing asks nothing that it could
// not do.
TEST_F(MainWindowLifeCycle, ACopyThatOnlyReadsWritesNothingAndAsksNothingOnClose) {
  MakeCatalogue(films, 3);
  {
    TCatTree tree{nullptr};
    TCatElem* genres = tree.AddCategory("Genres", &tree.Root(), true, nullptr, 0);
    TCatElem* drama = tree.AddCategory("Drama", genres, false, nullptr, 0);
    for (int key : {0, 1, 2}) drama->AddRecord(key);
    ASSERT_TRUE(tree.SaveToFile(films.parent_path() / "Data" / "Categories.ini"));
  }
  TOtherCopy first(films);
  ASSERT_TRUE(first.Holds());
  const auto untouched = FolderSnapshot(films.parent_path());
  services->messageAnswers = {IDYES};  // read it here
  auto window = Start({"-db:films/Small.kxb"});
  ASSERT_TRUE(window->Commands()->ReadOnlyMode());
  services->messages.clear();
  Settings->Main.IsShowTableHint = true;
  window->resize(1000, 700);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  ASSERT_TRUE(window->IsCardPanelShown());

  // Ctrl held over each row of the focused table shows its hint, as the hint timer does.
  window->sg->setFocus();
  QTest::keyPress(window->windowHandle(), Qt::Key_Control, Qt::ControlModifier);
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const int key = MainDataSet()->KeyAt(row);
    window->SelectRecordByKey(key);
    ASSERT_TRUE(WaitFor([&] { return window->htmlv->toPlainText().contains(codepage::ToQString("Film " + std::to_string(key))); }));
    const QModelIndex cell = window->sg->model()->index(row, 0);
    QCursor::setPos(window->sg->viewport()->mapToGlobal(window->sg->visualRect(cell).center()));
    window->fmHint->hide();
    window->Grids().OnShowHint(TGrid::Table);
    EXPECT_TRUE(window->fmHint->isVisible());
    EXPECT_TRUE(window->fmHint->htmlvHint->toPlainText().contains(codepage::ToQString("Film " + std::to_string(key))));
  }
  QTest::keyRelease(window->windowHandle(), Qt::Key_Control);

  // A category folded.
  const QAbstractItemModel& tree = *window->tvCat->model();
  const QModelIndex genres = tree.index(0, 0, tree.index(0, 0));
  ASSERT_TRUE(genres.isValid());
  ASSERT_TRUE(window->tvCat->isExpanded(genres));
  window->tvCat->collapse(genres);

  EXPECT_TRUE(window->close());
  EXPECT_TRUE(services->messages.empty()) << services->messages.front().text;
  window.reset();
  EXPECT_EQ(FolderSnapshot(films.parent_path()), untouched);
}

TEST_F(MainWindowLifeCycle, LoadsTheChosenFile) {
  const fs::path other = folder / "other" / "Big.kxb";
  MakeCatalogue(films, 3);
  MakeCatalogue(other, 7);
  auto window = Start({"-db:films/Small.kxb"});
  services->fileAnswers = {other};
  window->Action("actLoadDB")->trigger();
  ASSERT_TRUE(WaitIdle(*window));
  EXPECT_EQ(Utf8Of(window->windowTitle()), Caption(other));
  EXPECT_EQ(MainDataBase()->RecordCount(), 7);
  EXPECT_EQ(MainDataSet()->Count(), 7);
  EXPECT_EQ(Utf8Of(window->lblStatBarRecCount->text()), "7 ");  // the status bar shows the new catalogue
  ASSERT_GE(window->miLoadRecentDB->actions().size(), 1);
  EXPECT_EQ(Utf8Of(window->miLoadRecentDB->actions()[0]->text()), other.string());  // most recent first

  // A file that is no catalogue is refused with a message; the open one stays.
  const fs::path text = folder / "notes.kxb";
  std::ofstream(text) << "just text";
  services->fileAnswers = {text};
  window->Action("actLoadDB")->trigger();
  ASSERT_TRUE(WaitIdle(*window));
  EXPECT_EQ(Utf8Of(window->windowTitle()), Caption(other));
  ASSERT_FALSE(services->messages.empty());
  EXPECT_NE(codepage::ToUtf8(services->messages.back().text).find("не соответствует приложению"), std::string::npos);
  window->close();
}

// The status bar's size of the whole catalogue, summed by the opening, is the opened catalogue's and
// follows a change of a record's size; a search that narrows the view shows its part beside it.
TEST_F(MainWindowLifeCycle, TheStatusBarShowsTheWholeCatalogueSizeAfterAnOpenAndAChange) {
  const auto withSizes = [](std::vector<int> sizes) {
    return [sizes](TSDataBase& db) {
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        const int key = db.AppendRecord();
        db.SetValue(key, "Name", "Film " + std::to_string(i));
        db.SetValue(key, "Size", Variant(sizes[i]));
      }
    };
  };
  const fs::path other = folder / "other" / "Big.kxb";
  MakeCatalogue(films, withSizes({700, 1400, 300}));
  MakeCatalogue(other, withSizes({5000, 20}));
  const auto shown = [](TfmMain& window) { return Utf8Of(window.lblStatBarSize->text()); };
  const auto sizeText = [](bool narrowed, int view, int all) { return codepage::ToUtf8(SizeStatusText(narrowed, view, all)); };

  auto window = Start({"-db:films/Small.kxb"});
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  EXPECT_EQ(shown(*window), sizeText(false, 0, 2400));
  CatalogueEdits().SetValue(MainDataSet()->KeyAt(0), "Size", Variant(100));
  EXPECT_EQ(shown(*window), sizeText(false, 0, 2400 - 700 + 100));

  // Another catalogue opened in its place shows its own total, and so does the first opened again.
  DataBaseModified() = false;  // the change is dropped, nothing asked
  services->fileAnswers = {other};
  window->Action("actLoadDB")->trigger();
  ASSERT_TRUE(WaitIdle(*window));
  ASSERT_EQ(MainDataBase()->RecordCount(), 2);
  EXPECT_EQ(shown(*window), sizeText(false, 0, 5020));
  QAction* search = window->Action("actShowSearch");
  search->trigger();
  QTest::keyClicks(window->edSearch, "FILM 1");
  ASSERT_TRUE(RunUntil(3000, [] { return MainDataSet()->Count() == 1; }));
  EXPECT_EQ(shown(*window), sizeText(true, 20, 5020));
  CatalogueEdits().SetValue(MainDataSet()->KeyAt(0), "Size", Variant(30));
  EXPECT_EQ(shown(*window), sizeText(true, 30, 5030));
  QTest::keyClick(window->edSearch, Qt::Key_Return);  // the box closes on the whole view
  ASSERT_TRUE(RunUntil(3000, [] { return MainDataSet()->Count() == 2; }));
  EXPECT_EQ(shown(*window), sizeText(false, 0, 5030));

  DataBaseModified() = false;  // the change is dropped, nothing asked
  services->fileAnswers = {films};
  window->Action("actLoadDB")->trigger();
  ASSERT_TRUE(WaitIdle(*window));
  ASSERT_EQ(MainDataBase()->RecordCount(), 3);
  EXPECT_EQ(shown(*window), sizeText(false, 0, 2400));
  window->close();
}

TEST_F(MainWindowLifeCycle, GridsSwitchSortByHeaderAndMultiSelect) {
  // Eleven films whose numbers run against their names, so the two sorts differ.
  ASSERT_NO_FATAL_FAILURE(MakeCatalogue(films, [](TSDataBase& db) {
    for (int i = 0; i < 11; ++i) {
      const int key = db.AppendRecord();
      db.SetValue(key, "Name", "Film " + std::string(1, static_cast<char>('A' + i)));
      db.SetValue(key, "NFilm", 11 - i);
    }
  }));
  auto window = Start({"-db:films/Small.kxb"});
  window->resize(1100, 800);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QTableView& table = *window->sg;
  QListView& thumbs = *window->sgThumb;
  ASSERT_NE(table.model(), nullptr);
  ASSERT_EQ(table.model()->rowCount(), 11);
  const auto keyAt = [&](int row) { return MainDataSet()->KeyAt(row); };
  const auto columnOf = [&](const char* field) {
    for (int c = 0; c < table.model()->columnCount(); ++c)
      if (table.model()->headerData(c, Qt::Horizontal, TRecordTableModel::FieldNameRole).toString() == field) return c;
    return -1;
  };
  EXPECT_EQ(keyAt(0), 0);  // by name, ascending
  EXPECT_EQ(table.horizontalHeader()->sortIndicatorSection(), columnOf("Name"));

  // A header click sorts by that column; a second click flips the direction.
  const int number = columnOf("NFilm");
  ASSERT_GE(number, 0);
  const auto clickHeader = [&](int section) {
    QHeaderView& header = *table.horizontalHeader();
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {},
                      QPoint(header.sectionViewportPosition(section) + 4, header.height() / 2));
  };
  clickHeader(number);
  EXPECT_EQ(Settings->Main.SortFieldName, "NFilm");
  EXPECT_EQ(Settings->Main.SortFieldNameOld, "Name");
  EXPECT_FALSE(Settings->Main.IsSortDirectionDown);
  EXPECT_EQ(keyAt(0), 10);  // number 1
  EXPECT_EQ(table.horizontalHeader()->sortIndicatorSection(), number);
  EXPECT_EQ(Utf8Of(window->lblStatBarSort->text()), codepage::ToUtf8(MainDataBase()->FieldInfoByName("NFilm").GetCaption()));
  clickHeader(number);
  EXPECT_TRUE(Settings->Main.IsSortDirectionDown);
  EXPECT_EQ(keyAt(0), 0);  // number 11

  // Click, Ctrl+click, Shift+click in the table.
  const auto clickRow = [&](int row, Qt::KeyboardModifiers modifiers) {
    const QRect cell = table.visualRect(table.model()->index(row, number));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, modifiers, cell.center());
  };
  const auto marked = [&] { return window->Grids().SelectedKeys().LiveRows(); };
  clickRow(1, {});
  EXPECT_EQ(marked(), std::vector<int>({1}));
  EXPECT_EQ(window->Grids().CurrentRow(), 1);
  EXPECT_EQ(Settings->Main.ActiveRecordKey, keyAt(1));
  clickRow(3, Qt::ControlModifier);
  clickRow(5, Qt::ShiftModifier);
  std::vector<int> rows = marked();
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, std::vector<int>({1, 3, 4, 5}));
  EXPECT_EQ(Utf8Of(window->lblStatBarSelected->text()).substr(0, 4), "4   ");
  EXPECT_TRUE(table.model()->index(4, 0).data(TRecordTableModel::SelectedRole).toBool());

  // The thumbnail grid shows the same marks and current record; a Ctrl+click there adds a card.
  window->Action("actChangeTableView")->trigger();
  EXPECT_EQ(Settings->Main.TableMode, 1);
  EXPECT_TRUE(thumbs.isVisible());
  EXPECT_FALSE(table.isVisible());
  ASSERT_NE(thumbs.model(), nullptr);
  EXPECT_EQ(thumbs.currentIndex().row(), 5);
  for (int row : {1, 3, 4, 5}) EXPECT_TRUE(thumbs.model()->index(row, 0).data(TThumbListModel::SelectedRole).toBool());
  const QRect card = thumbs.visualRect(thumbs.model()->index(7, 0));
  EXPECT_EQ(card.size(), QSize(TThumbGridGeometry::kCellSide, TThumbGridGeometry::kCellSide));
  QTest::mouseClick(thumbs.viewport(), Qt::LeftButton, Qt::ControlModifier, card.center());
  rows = marked();
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, std::vector<int>({1, 3, 4, 5, 7}));
  // Right walks to the next card, which becomes the only mark on release.
  QTest::keyClick(&thumbs, Qt::Key_Right);
  EXPECT_EQ(window->Grids().CurrentRow(), 8);
  EXPECT_EQ(marked(), std::vector<int>({8}));
  EXPECT_EQ(Settings->Main.ActiveRecordKey, keyAt(8));

  window->Action("pmiViewTable")->trigger();
  EXPECT_TRUE(table.isVisible());
  EXPECT_EQ(table.currentIndex().row(), 8);
  EXPECT_EQ(Settings->Main.TableMode, 0);
  window->close();
}

TEST_F(MainWindowLifeCycle, SearchBoxFiltersTheGridAsYouType) {
  MakeCatalogue(films, 12);  // "Film 0" .. "Film 11"
  auto window = Start({"-db:films/Small.kxb"});
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  ASSERT_EQ(MainDataSet()->Count(), 12);
  QAction* search = window->Action("actShowSearch");
  ASSERT_TRUE(search->isEnabled());
  search->trigger();
  ASSERT_TRUE(window->edSearch->isVisible());
  QTest::keyClicks(window->edSearch, "FILM 1");
  // The search runs once typing pauses.
  EXPECT_EQ(MainDataSet()->Count(), 12);
  ASSERT_TRUE(RunUntil(3000, [] { return MainDataSet()->Count() == 3; }));  // 1, 10, 11
  EXPECT_EQ(window->sg->model()->rowCount(), 3);
  QTest::keyClicks(window->edSearch, "[");
  EXPECT_EQ(Utf8Of(window->edSearch->text()), "FILM 1?");
  ASSERT_TRUE(RunUntil(3000, [] { return MainDataSet()->Count() == 2; }));
  // Down walks the found records from the box; Enter closes it and the full view keeps the record current.
  QTest::keyClick(window->edSearch, Qt::Key_Down);
  const int found = MainDataSet()->KeyAt(window->Grids().CurrentRow());
  EXPECT_EQ(Settings->Main.ActiveRecordKey, found);
  QTest::keyClick(window->edSearch, Qt::Key_Return);
  EXPECT_FALSE(search->isChecked());
  ASSERT_TRUE(RunUntil(3000, [] { return MainDataSet()->Count() == 12; }));
  EXPECT_EQ(MainDataSet()->KeyAt(window->Grids().CurrentRow()), found);

  // A letter typed over the table opens the box with that letter.
  window->sg->setFocus();
  QTest::keyClick(window->sg, Qt::Key_Z);
  EXPECT_TRUE(search->isChecked());
  EXPECT_EQ(Utf8Of(window->edSearch->text()), "z");
  ASSERT_TRUE(RunUntil(3000, [] { return MainDataSet()->Count() == 0; }));
  EXPECT_EQ(window->sg->model()->rowCount(), 0);
  window->close();
}

TEST_F(MainWindowLifeCycle, SearchSelectAndSeeTheFilmCardWithItsPictures) {
  ASSERT_NO_FATAL_FAILURE(MakeCatalogue(films, [](TSDataBase& db) {
    const char* names[] = {"Alpha", "Tom & Jerry", "Gamma"};
    const char* genres[] = {"drama", "comedy", "drama"};
    for (int i = 0; i < 3; ++i) {
      const int key = db.AppendRecord();
      db.SetValue(key, "Name", std::string(names[i]));
      db.SetValue(key, "Genre", std::string(genres[i]));
    }
  }));
  {
    // Record 1 has a red cover in its folder.
    const fs::path folder = RecordFolderPath(films.parent_path(), 1);
    fs::create_directories(folder);
    QImage cover(40, 60, QImage::Format_RGB32);
    cover.fill(Qt::red);
    ASSERT_TRUE(cover.save(codepage::PathToQString(folder / "000.jpg"), "JPEG"));
  }
  auto window = Start({"-db:films/Small.kxb"});
  window->resize(1200, 800);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  ASSERT_TRUE(window->IsCardPanelShown());

  window->Action("actShowSearch")->trigger();
  QTest::keyClicks(window->edSearch, "jerry");
  ASSERT_TRUE(RunUntil(3000, [] { return MainDataSet()->Count() == 1; }));
  const QRect cell = window->sg->visualRect(window->sg->model()->index(0, 0));
  QTest::mouseClick(window->sg->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(Settings->Main.ActiveRecordKey, 1);
  EXPECT_TRUE(window->htmlv->toPlainText().contains(QStringLiteral("Tom & Jerry")));  // escaped, shown as text
  ASSERT_EQ(window->CurrentRecordImages.size(), 1u);
  const std::string coverName = CardFileAddress(window->CurrentRecordImages.front());
  ASSERT_TRUE(WaitFor([&] { return !window->htmlv->ServedImage(coverName).isNull(); })) << "no cover was served";
  const QImage served = window->htmlv->ServedImage(coverName);
  ASSERT_FALSE(served.isNull());
  EXPECT_GT(served.pixelColor(served.width() / 2, served.height() / 2).red(), 200);
  EXPECT_EQ(MainDataBase()->GetValue(1, "ImageCount").Integer(), 1);  // derived from the folder

  // A genre link of the card searches that one field.
  window->htmlv->OnLinkClicked("DataBaseFieldName=Genre;Value=drama", {});
  EXPECT_EQ(Utf8Of(window->edSearch->text()), "drama");
  EXPECT_FALSE(Settings->Search.IsUseSearchFields);
  ASSERT_TRUE(RunUntil(3000, [] { return MainDataSet()->Count() == 2; }));
  EXPECT_EQ(MainDataSet()->Keys(), (std::vector<int>{0, 2}));

  // With the card panel folded no card is built.
  window->ShowCardPanel(false);
  window->SelectRow(1);
  EXPECT_EQ(Settings->Main.ActiveRecordKey, 2);
  EXPECT_FALSE(window->htmlv->toPlainText().contains(QStringLiteral("Gamma")));
  window->close();
}

TEST_F(MainWindowLifeCycle, ShowAllImagesLinkWidensOnlyTheCardItIsClickedOn) {
  ASSERT_NO_FATAL_FAILURE(MakeCatalogue(films, [](TSDataBase& db) {
    for (const char* name : {"Alpha", "Beta"}) db.SetValue(db.AppendRecord(), "Name", std::string(name));
  }));
  {
    // Record 0: a cover and four frames.
    const fs::path folder = RecordFolderPath(films.parent_path(), 0);
    fs::create_directories(folder);
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (int i = 0; i < 5; ++i)
      ASSERT_TRUE(picture.save(codepage::PathToQString(folder / (ImageNumberText(i) + ".jpg")), "JPEG"));
  }
  auto window = Start({"-db:films/Small.kxb"});
  window->resize(1200, 800);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  Settings->FilmCard.IsLimitImageCount = true;
  Settings->FilmCard.LimitImageCount = 2;
  const QString showAll = QString::fromUtf8("Показать все изображения (4)");
  window->SelectRow(1);
  window->SelectRow(0);
  ASSERT_EQ(window->CurrentRecordImages.size(), 5u);
  EXPECT_TRUE(window->htmlv->toPlainText().contains(showAll));

  window->htmlv->OnLinkClicked("ViewAllImagesButtonName", {});
  EXPECT_FALSE(window->htmlv->toPlainText().contains(showAll));
  EXPECT_TRUE(Settings->FilmCard.IsLimitImageCount);  // the setting stays

  window->SelectRow(1);
  window->SelectRow(0);
  EXPECT_TRUE(window->htmlv->toPlainText().contains(showAll));  // the next card is limited again
  window->close();
}

namespace {

// The downloader's queue as the program hands it to the life cycle.
class TQueueOf final : public TImageQueue {
 public:
  explicit TQueueOf(TImageDownloader& downloader) : downloader_(downloader) {}
  bool IsEmpty() const override { return downloader_.IsEmpty(); }
  void Clear() override { downloader_.Clear(); }

 private:
  TImageDownloader& downloader_;
};

}  // namespace

// A web search replaces a record's only cover by an image that never comes. While the download waits the
// cover is still the record's: the card and the grid show it, and the catalogue file written by a save, or
// by the close that saves, counts it, so the catalogue opened again does too.
TEST_F(MainWindowLifeCycle, ACoverHeldForItsReplacementIsShownCountedAndSaved) {
  const struct {
    const char* name;
    bool saveFirst;
  } cases[] = {{"saved, then closed", true}, {"closed with a save", false}};
  TLoopbackHttpServer server;  // knows no address: the download fails once it runs
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(films.parent_path());
    ASSERT_NO_FATAL_FAILURE(MakeCatalogue(films, [](TSDataBase& db) {
      for (const char* name : {"Alpha", "Beta"}) {
        const int key = db.AppendRecord();
        db.SetValue(key, "Name", std::string(name));
      }
      db.SetValue(0, "ImageCount", 1);
    }));
    const fs::path cover = RecordFolderPath(films.parent_path(), 0) / "000.jpg";
    fs::create_directories(cover.parent_path());
    QImage red(40, 60, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(codepage::PathToQString(cover), "JPEG"));

    TImageDownloader downloader(nullptr, folder / "TMP");
    downloader.AutoResume = false;
    TQueueOf queue(downloader);
    TfmMain::TStartup startup{{"-db:films/Small.kxb"}, [this, &queue](TCatalogueShell& shell) {
      auto commands = std::make_unique<TLifeCycleCommands>(
          shell, std::make_unique<TScriptedDialogs>(readOnlyAnswers), *Settings);
      commands->LifeCycle().SetImageQueue(&queue);
      return commands;
    }};
    startup.imageDownloader = &downloader;
    auto window = std::make_unique<TfmMain>(std::move(startup));
    ASSERT_TRUE(WaitIdle(*window));
    Settings->Backup.IsRemindAboutBackupOnExit = false;
    window->show();

    TApplyToRecordInput input;
    input.Web.IsDeleteOldImages = true;
    TWebImageList webImages;
    webImages.Add("http://site/thumb.jpg", 1, "", server.Url("/poster.jpg"));
    webImages.GetItem(0).Selected = true;
    ASSERT_TRUE(ApplyToRecord(OpenCatalogue(), CatalogueEdits(), 0, false, input, webImages,
                              [&](int k, const std::string& url, std::uint64_t hold) { downloader.Add(k, url, hold); })
                    .RecordUpdated);
    ASSERT_EQ(downloader.ImageCount(), 1);

    window->SelectRecordByKey(1);
    window->SelectRecordByKey(0);
    EXPECT_EQ(window->CurrentRecordImages, TPathList{cover}) << "the card";
    const QImage grid = MakeGridCover(*MainDataBase(), 0);
    ASSERT_FALSE(grid.isNull());
    const QColor middle = grid.pixelColor(grid.width() / 2, grid.height() / 2);
    EXPECT_TRUE(middle.red() > 200 && middle.green() < 80) << "the grid shows " << Utf8Of(middle.name());
    EXPECT_EQ(MainDataBase()->GetValue(0, "ImageCount").ToInteger(), 1);

    services->messageAnswers = {IDYES, IDYES, IDYES, IDYES};
    if (c.saveFirst) {
      window->Action("actSaveDB")->trigger();
      ASSERT_TRUE(WaitIdle(*window));
      EXPECT_FALSE(DataBaseModified());
      TSDataBase saved;
      std::string error;
      ASSERT_TRUE(saved.LoadFromFile(films, &error)) << error;
      EXPECT_EQ(saved.GetValue(0, "ImageCount").ToInteger(), 1) << "after the save";
    }
    window->close();
    ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));
    window.reset();

    EXPECT_TRUE(fs::exists(cover));
    TSDataBase reopened;
    std::string error;
    ASSERT_TRUE(reopened.LoadFromFile(films, &error)) << error;
    EXPECT_EQ(reopened.GetValue(0, "ImageCount").ToInteger(), 1) << "after the close";
  }
}
