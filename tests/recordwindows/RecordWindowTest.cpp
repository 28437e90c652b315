// The record window on a screen (offscreen): opened from the main window on the real catalogue life cycle,
// its modes and actions, panels and summaries, and the markup-highlighting worker.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "fmImagePreviewU.h"
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QTableView>
#include <QTreeView>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <deque>
#include <fstream>
#include <optional>

#include "CatalogueFileU.h"
#include "CategoryTreeU.h"
#include "FilmCardViewerU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "CommonU.h"
#include "HtmlTextU.h"
#include "TestFiles.h"
#include "DefaultSchemaU.h"
#include "EventLoop.h"
#include "HighlightU.h"
#include "ImageProcU.h"
#include "LifeCycleCommandsU.h"
#include "QtBytes.h"
#include "RecordFolderU.h"
#include "RollPanelU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "ScriptedServices.h"
#include "RecordGridsU.h"
#include "SelectedKeysU.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "UiThreadWork.h"
#include "WheelGuardU.h"
#include "WheelTurn.h"
#include "dmMainU.h"
#include "fmMainU.h"
#include "fmFieldEditU.h"
#include "RatingItemDelegateU.h"
#include "fmRecordU.h"

namespace fs = std::filesystem;

namespace {

// Lifecycle dialogs that never show anything. Start hands these to TLifeCycleCommands, so opening
// the catalogue in the main window runs with no modal prompt that would stop an offscreen run.
class TNoDialogs final : public TLifeCycleDialogs {
 public:
  // Both questions return false and leave the string argument as it was. A catalogue that would
  // need a login or a read-only password gets no answer from here.
  bool AskDatabaseLogin(const fs::path&, const std::string&, const std::string&) override { return false; }
  bool AskReadOnlyPassword(bool, std::string&) override { return false; }
  void ShowLoginEdit() override {}
  void ShowBackupWindow() override {}
  // Watching a job does nothing, so no progress window appears. The tests learn that a job has
  // ended by polling Commands()->IsBusy through WaitIdle.
  void WatchJob(TJob&) override {}
  void EndWatch() override {}
  void SetLoadingText(const std::string&) override {}
};

// Writes a catalogue file from scratch: the default fields, the catalogue signature and current
// version, and one record per name with Name, NFilm and a fixed Date. Keys come out in order from
// 0, so {"Alpha", "Beta", "Gamma"} gives Beta key 1 with NFilm 2. The tests later select records
// by these keys.
void MakeCatalogue(const fs::path& file, const std::vector<std::string>& names) {
  // Creates the folder first, since the file path may point into a folder that does not exist yet,
  // such as folder/films.
  fs::create_directories(file.parent_path());
  TSDataBase db;
  AddDefaultFields(db, file);
  db.Signature = kCatalogueSignature;
  db.SetVersion(kCurrentCatalogueVersion);
  db.CreationDate = "01.01.2020";
  for (const std::string& name : names) {
    const int key = db.AppendRecord();
    db.SetValue(key, "Name", Variant(name));
    // NFilm is key + 1, so numbering starts at 1 while keys start at 0. The explicit cast makes
    // the Variant hold a 32-bit integer.
    db.SetValue(key, "NFilm", Variant(static_cast<std::int32_t>(key + 1)));
    db.SetValue(key, "Date", Variant("01.01.2020"));
  }
  std::string error;
  // An ASSERT inside this void helper returns only from the helper. A calling test goes on after a
  // failed save, and its later checks report the failure as well.
  ASSERT_TRUE(db.SaveToFile(file, &error)) << error;
}

// Writes a solid-colour 48 x 32 JPEG at file, creating its folder, and returns the path. Because
// it returns the path, calls can sit directly inside a path list or a file answer.
fs::path Picture(const fs::path& file, Qt::GlobalColor colour) {
  QImage picture(48, 32, QImage::Format_RGB888);
  picture.fill(colour);
  fs::create_directories(file.parent_path());
  SaveBitmapAsJpeg(picture, file);
  return file;
}

// Short form of Utf8Of, so QString values can be compared in EXPECT_EQ with UTF-8 std::string
// literals, Cyrillic ones included.
std::string U(const QString& text) { return Utf8Of(text); }

// Runs Body once the record window the action opens is shown; the action's modal loop ends when Body
// closes the window.
void WithRecordWindow(QAction* opener, const std::function<void(TfmRecord&)>& body) {
  // Stays false unless the timer fires while the action is still running. If the action opens no
  // modal window, the timer fires only after trigger returns, and the check after trigger fails.
  bool ran = false;
  // A zero-delay timer needs a running event loop. The modal loop of the record window is that
  // loop, so body runs once the window is up and the action is still inside trigger.
  QTimer::singleShot(0, [&] {
    // An ASSERT here returns only from the lambda. The window then stays open, and nothing else
    // would end the modal loop.
    ASSERT_TRUE(fmRecord);
    ran = true;
    body(*fmRecord);
    // Closes the window if body left it open, which ends the modal loop so that trigger returns.
    // fmRecord is checked first because body may already have closed the window and cleared the
    // pointer.
    if (fmRecord && fmRecord->isVisible()) fmRecord->reject();
  });
  opener->trigger();
  EXPECT_TRUE(ran);
  // Once the modal loop is over, the global fmRecord must be cleared. A pointer that outlived its
  // window would fail here.
  EXPECT_FALSE(fmRecord);
}

// Drives the record window through the main window. A catalogue file is made under a temporary
// program folder, and the real record-window opener is installed, so actRecEdit and actRecAdd open
// the real window over the live catalogue.
class RecordWindowFromMain : public ::testing::Test {
 protected:
  void SetUp() override {
    // The relative "-db:films/Films.kxb" given in Start names the same file as the films member,
    // so both are resolved from this folder.
    SetProgramFolder(folder.path());
    // Without an opener, the record actions of the main window have no window to open.
    SetRecordWindowOpener(OpenRecordWindow);
  }
  void TearDown() override {
    // Both openers and the program folder are reset, so a later test in the same process starts
    // with none of them set.
    SetRecordWindowOpener({});
    SetGroupEditOpener({});
    // Closes the catalogue only if it is still open. Several tests close it themselves before
    // reading the file back.
    if (MainDataBase()) CloseDataBase();
    SetProgramFolder({});
  }
  // Builds the main window with the command line and a lifecycle factory using TNoDialogs. It then
  // waits until the opening command is idle, so a test starts on a loaded catalogue.
  std::unique_ptr<TfmMain> Start() {
    auto window = std::make_unique<TfmMain>(TfmMain::TStartup{{"-db:films/Films.kxb"}, [](TCatalogueShell& shell) {
                                                                return std::make_unique<TLifeCycleCommands>(
                                                                    shell, std::make_unique<TNoDialogs>(), *Settings);
                                                              }});
    EXPECT_TRUE(WaitIdle(*window));
    // Set only after the start is idle. At the end, the tests expect close() on the main window to
    // return true.
    Settings->Backup.IsRemindAboutBackupOnExit = false;
    return window;
  }
  // Polls with WaitFor until no command is busy. It returns false if WaitFor gives up, which
  // callers turn into a failed assertion.
  static bool WaitIdle(TfmMain& window) {
    return WaitFor([&] { return !window.Commands()->IsBusy(); });
  }

  TTempFolder folder;
  // The catalogue file that MakeCatalogue writes and the tests read back after saving.
  fs::path films = folder / "films" / "Films.kxb";
  // Scripted answers for message boxes and file dialogs. The tests queue fileAnswers and
  // messageAnswers and read back the messages shown.
  TScopedScriptedServices services;
};

}  // namespace

TEST_F(RecordWindowFromMain, EditedTitleRatingAndImageSurviveSaveAndReopen) {
  MakeCatalogue(films, {"Alpha", "Beta", "Gamma"});
  auto main = Start();
  ASSERT_TRUE(main->Action("actRecEdit")->isEnabled());
  ASSERT_TRUE(main->Action("actRecAdd")->isEnabled());
  // Makes Beta, key 1, the current record, so actRecEdit opens it.
  main->SelectRecordByKey(1);
  const fs::path picture = Picture(folder / "in" / "cover.jpg", Qt::blue);

  WithRecordWindow(main->Action("actRecEdit"), [&](TfmRecord& window) {
    EXPECT_EQ(U(window.windowTitle()), "Beta");
    EXPECT_EQ(window.edName->text(), "Beta");
    window.edName->setText(QString::fromUtf8("Бета"));
    window.cbRating->setCurrentIndex(8);
    // The file dialog of the image command takes this queued answer instead of asking.
    services->fileAnswers.push_back(picture);
    window.Action("actImgAdd")->trigger();
    EXPECT_EQ(window.dgImages->count(), 1);
    EXPECT_FALSE(window.img->pixmap().isNull());
    // Apply keeps the window open. Saved turns true and the window title follows the new name at
    // once.
    window.btnApply->click();
    EXPECT_TRUE(window.Saved());
    EXPECT_EQ(U(window.windowTitle()), "Бета");
    // Applying and closing ends the modal loop, so WithRecordWindow does not need to reject the
    // window.
    window.btnApplyAndClose->click();
  });
  EXPECT_TRUE(services->messages.empty());
  // The catalogue now holds the edits in memory only. Save is enabled until the main window writes
  // the file.
  EXPECT_TRUE(main->btnSave->isEnabled());
  // The main window's remembered record follows the record that was edited.
  EXPECT_EQ(Settings->Main.ActiveRecordKey, 1);

  main->btnSave->click();
  // Saving runs as a command, so the test waits until it is idle before the save button is
  // checked.
  ASSERT_TRUE(WaitIdle(*main));
  EXPECT_FALSE(main->btnSave->isEnabled());
  EXPECT_TRUE(main->close());
  // The main window is destroyed and the catalogue closed before the file is read, so the reread
  // sees only what reached the disk.
  main.reset();
  CloseDataBase();

  // A separate TSDataBase reads the saved file, independent of the program's open catalogue.
  TSDataBase reopened;
  std::string error;
  ASSERT_TRUE(reopened.LoadFromFile(films, &error)) << error;
  // The name is stored in the catalogue's code page, and ToUtf8 turns it back into UTF-8 for the
  // comparison.
  EXPECT_EQ(codepage::ToUtf8(reopened.GetValue(1, "Name").AsString()), "Бета");
  EXPECT_EQ(reopened.GetValue(1, "Rating").ToInteger(), 8);
  EXPECT_EQ(reopened.GetValue(1, "ImageCount").ToInteger(), 1);
  EXPECT_EQ(reopened.GetValue(0, "Name").AsString(), "Alpha");
  TPathList images;
  GetRecordImagesOf(reopened, images, 1);
  ASSERT_EQ(images.size(), 1u);
  // The added picture is stored under the record's own numbering, 000.jpg, not under its source
  // name cover.jpg.
  EXPECT_EQ(images[0].filename(), "000.jpg");
}

// Audio written as plain text, as an import or a hand-made catalogue may hold it: the card shows it, also
// when its words hold a "ch=", the record window lists it as one track, and "Ok" without a change keeps it
// and its count through a save.
TEST_F(RecordWindowFromMain, AudioWrittenAsPlainTextIsShownAndKeptByOk) {
  // Four records are needed, one for each audio text and count pair below.
  MakeCatalogue(films, {"Alpha", "Beta", "Gamma", "Delta"});
  // Each pair must come back unchanged: the same text with counts 1 and 0, two codecs in one text
  // with count 2, and a text holding "ch=" with count 1.
  const struct {
    std::string text;
    std::int32_t count;
  } records[] = {
      {std::string("MP3, 128 кбит/с, стерео (музыкальное сопровождение)"_w), 1},
      {std::string("MP3, 128 кбит/с, стерео (музыкальное сопровождение)"_w), 0},
      {std::string("AC3 5.1; DTS"_w), 2},
      {std::string("MP3, ch=2 (моно дорожка)"_w), 1},
  };
  {
    // The audio values are written straight into the file before the main window starts. The
    // program then loads them as stored values, not as values it entered itself.
    TSDataBase db;
    std::string error;
    ASSERT_TRUE(db.LoadFromFile(films, &error)) << error;
    for (int key = 0; key < 4; ++key) {
      db.SetValue(key, "AudioCodec", Variant(records[key].text));
      // The count is stored on its own and does not follow from the text: the same text is paired
      // with both 1 and 0.
      db.SetValue(key, "AudioTracks", Variant(records[key].count));
    }
    ASSERT_TRUE(db.SaveToFile(films, &error)) << error;
  }
  auto main = Start();
  main->resize(1000, 700);
  // The main window is shown so that the card view, htmlv, renders the current record.
  main->show();
  for (int key = 0; key < 4; ++key) {
    SCOPED_TRACE(key);
    const QString shown = codepage::ToQString(records[key].text);
    main->SelectRecordByKey(key);
    // The card is waited for rather than read at once, since its text does not appear at the
    // moment of selection.
    ASSERT_TRUE(WaitFor([&] { return main->htmlv->toPlainText().contains(shown); }))
        << U(main->htmlv->toPlainText());
    WithRecordWindow(main->Action("actRecEdit"), [&](TfmRecord& window) {
      // Whatever the stored count (0, 1 or 2), the list holds exactly one entry carrying the whole
      // text.
      ASSERT_EQ(window.lbAudio->count(), 1);
      EXPECT_EQ(window.lbAudio->item(0)->text(), shown);
      // Ok without any change in the window.
      window.btnApplyAndClose->click();
    });
    EXPECT_EQ(MainDataBase()->GetValue(key, "AudioCodec").AsString(), records[key].text);
    // A count of 0 stays 0 and 2 stays 2, even though the list showed one entry.
    EXPECT_EQ(MainDataBase()->GetValue(key, "AudioTracks").ToInteger(), records[key].count);
    EXPECT_TRUE(main->htmlv->toPlainText().contains(shown));
  }
  EXPECT_TRUE(services->messages.empty());
  // Saved and read back, so the values are also checked on disk.
  main->btnSave->click();
  ASSERT_TRUE(WaitIdle(*main));
  EXPECT_TRUE(main->close());
  main.reset();
  CloseDataBase();
  TSDataBase reopened;
  std::string error;
  ASSERT_TRUE(reopened.LoadFromFile(films, &error)) << error;
  for (int key = 0; key < 4; ++key) {
    EXPECT_EQ(reopened.GetValue(key, "AudioCodec").AsString(), records[key].text);
    EXPECT_EQ(reopened.GetValue(key, "AudioTracks").ToInteger(), records[key].count);
  }
}

TEST_F(RecordWindowFromMain, NewRecordWindowHasNoNavigationAndCancelLeavesNothing) {
  MakeCatalogue(films, {"Alpha", "Beta"});
  auto main = Start();
  main->SelectRecordByKey(0);
  // The name panel starts folded, so the check in the window proves that a new record unfolds it
  // on its own.
  Settings->RecordWindow.IsExpandNamePanel = false;
  int newKey = -1;
  WithRecordWindow(main->Action("actRecAdd"), [&](TfmRecord& window) {
    // actRecAdd has already appended a record before the window shows, and the form is on that new
    // key.
    newKey = window.Form().Key;
    EXPECT_EQ(U(window.windowTitle()), "Создание новой записи");
    for (const char* action : {"actPrevRec", "actNextRec"}) EXPECT_FALSE(window.Action(action)->isEnabled()) << action;
    // The buttons follow their disabled actions.
    EXPECT_FALSE(window.btnPrevRec->isEnabled());
    EXPECT_FALSE(window.btnNextRec->isEnabled());
    EXPECT_FALSE(window.Panel("srpName")->IsRolled());  // a new record always opens on its title
    window.edName->setText("Never kept");
    window.Action("actNextRec")->trigger();  // a disabled action does nothing, even by its shortcut
    // The disabled action left the form on the new record.
    EXPECT_EQ(window.Form().Key, newKey);
  });
  // Cancel removes the appended record: it is marked deleted, and both the record count and the
  // view count are back to 2.
  EXPECT_TRUE(MainDataBase()->IsDeleted(newKey));
  EXPECT_EQ(MainDataBase()->RecordCount(), 2);
  EXPECT_EQ(MainDataSet()->Count(), 2);
  // A cancelled new record does not count as a change to save.
  EXPECT_FALSE(main->btnSave->isEnabled());
  EXPECT_TRUE(main->close());
}

TEST_F(RecordWindowFromMain, NavigationWalksTheViewAndAppliesOnTheWay) {
  MakeCatalogue(films, {"Alpha", "Beta", "Gamma"});
  auto main = Start();
  main->SelectRecordByKey(0);
  WithRecordWindow(main->Action("actRecEdit"), [&](TfmRecord& window) {
    // On the first row of the view, only Next is enabled.
    EXPECT_FALSE(window.Action("actPrevRec")->isEnabled());
    EXPECT_TRUE(window.Action("actNextRec")->isEnabled());
    window.edSize->setText("700");
    // Next applies the form before moving: record 0 gets Size 700, the form shows Beta, and the
    // grid's current row moves to 1.
    window.Action("actNextRec")->trigger();
    EXPECT_EQ(window.edName->text(), "Beta");
    EXPECT_EQ(MainDataBase()->GetValue(0, "Size").ToInteger(), 700);
    EXPECT_EQ(main->Grids().CurrentRow(), 1);
    window.edSize->setText("12a");  // refused: stays on the record with the message
    window.Action("actNextRec")->trigger();
    EXPECT_EQ(window.edName->text(), "Beta");
    // The refused size shows exactly one message and keeps the form on Beta.
    EXPECT_EQ(services->messages.size(), 1u);
    // An empty size is accepted. The Next button then does what the action does.
    window.edSize->setText("");
    window.btnNextRec->click();
    EXPECT_EQ(window.edName->text(), "Gamma");
    // On the last row, Next is disabled.
    EXPECT_FALSE(window.Action("actNextRec")->isEnabled());
  });
  // The remembered record is the last one the window showed, Gamma with key 2, not the one it
  // opened on.
  EXPECT_EQ(Settings->Main.ActiveRecordKey, 2);
}

namespace {

// Works without a main window, on a new in-memory catalogue with two records, One (key 0) and Two
// (key 1).
class RecordWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateNewDataBase(folder / "Films.kxb");
    for (const char* name : {"One", "Two"}) {
      const int key = MainDataBase()->AppendRecord();
      MainDataBase()->SetValue(key, "Name", Variant(name));
      MainDataBase()->SetValue(key, "Date", Variant("01.01.2020"));
    }
    // Refresh makes the view see the records appended above, so keys 0 and 1 can be prepared.
    MainDataSet()->Refresh();
  }
  void TearDown() override { CloseDataBase(); }
  // Builds a window with no parent, prepares it on the given mode and key, and restores its
  // layout. Settings changed before Open, such as ActivePageIndex or panel states, therefore take
  // effect.
  std::unique_ptr<TfmRecord> Open(TRecordMode mode, int key) {
    auto window = std::make_unique<TfmRecord>(nullptr, nullptr);
    window->Prepare(*MainDataBase(), *MainDataSet(), mode, key);
    window->RestoreLayout();
    return window;
  }

  TTempFolder folder;
  // Scoped to the temporary folder, so a test can change these settings without touching later
  // tests.
  TScopedSettings settings{folder.path()};
  TScopedOpenCatalogue catalogue;
  TScopedScriptedServices services;
};

// Finds a label by its object name and returns its text. A missing label yields "(missing)", so
// the comparison fails with a readable value instead of dereferencing null.
QString SummaryText(TfmRecord& window, const char* label) {
  auto* l = window.findChild<QLabel*>(label);
  return l ? l->text() : QString("(missing)");
}

}  // namespace

TEST_F(RecordWindow, CollapsedPanelsShowTheirSummaries) {
  // The time and size panel starts folded.
  settings->RecordWindow.IsExpandTimeSizePanel = false;
  auto window = Open(TRecordMode::Edit, 0);
  TRollPanel* timeSize = window->Panel("srpTimeSize");
  ASSERT_TRUE(timeSize);
  EXPECT_TRUE(timeSize->IsRolled());
  window->edSize->setText("700");
  window->medTime->setText("01:35");
  // Unfolding and folding again makes the panel take the values just typed into its summaries.
  timeSize->Toggle();
  timeSize->Toggle();
  // The size summary adds the unit to the number.
  EXPECT_EQ(U(SummaryText(*window, "lblSize")), "700 МБ");
  EXPECT_EQ(SummaryText(*window, "lblTime"), "01:35");
  // The summary label shows only while the panel is folded and hides once it is unfolded.
  EXPECT_TRUE(window->findChild<QLabel*>("lblSize")->isVisibleTo(timeSize));
  timeSize->Toggle();
  EXPECT_FALSE(window->findChild<QLabel*>("lblSize")->isVisibleTo(timeSize));
}

TEST_F(RecordWindow, SelfishPanelsLeaveOnlyTheClickedOneOpen) {
  auto window = Open(TRecordMode::Edit, 0);
  // With this button checked, opening one panel folds the others. Two panels are opened first, so
  // the toggle has something to fold.
  window->btnEgoismPannels->setChecked(true);
  window->Panel("srpName")->SetRolled(false);
  window->Panel("srpGenre")->SetRolled(false);
  window->Panel("srpVideo")->Toggle();
  int open = 0;
  for (const char* name : {"srpName", "srpOrig", "srpGenre", "srpYearDate", "srpTimeSize", "srpVideo", "srpDates"})
    open += window->Panel(name)->IsRolled() ? 0 : 1;
  // Of the seven panels counted, only the one toggled last is open.
  EXPECT_EQ(open, 1);
  EXPECT_FALSE(window->Panel("srpVideo")->IsRolled());
}

TEST_F(RecordWindow, LayoutIsWrittenBackOnClose) {
  settings->RecordWindow.ActivePageIndex = 7;  // beyond the tabs: the first one
  auto window = Open(TRecordMode::Edit, 0);
  EXPECT_EQ(window->pc->currentIndex(), 0);
  window->pc->setCurrentIndex(2);
  window->Panel("srpDates")->SetRolled(false);
  // The move to (0, 0) does not reach the settings: both stored coordinates come back as -1.
  window->move(0, 0);
  // Rejecting the window, not applying, is enough for the page index and the panel state to be
  // written back.
  window->reject();
  EXPECT_EQ(settings->RecordWindow.ActivePageIndex, 2);
  EXPECT_TRUE(settings->RecordWindow.IsExpandDatesPanel);
  EXPECT_EQ(settings->RecordWindow.WindowXPos, -1);
  EXPECT_EQ(settings->RecordWindow.WindowYPos, -1);
}

TEST_F(RecordWindow, CategoryTicksReachTheTreeOnApply) {
  // A root category with image index 0. Its Id is kept to look the category up after the apply.
  const int drama = CatTree()->AddCategory("Drama", &CatTree()->Root(), false, nullptr, 0)->Id;
  auto window = Open(TRecordMode::Edit, 1);
  // One row per category, unticked for record 1.
  ASSERT_EQ(window->chlbCat->count(), 1);
  window->chlbCat->item(0)->setCheckState(Qt::Checked);
  // Ticking registers as a change before anything is applied.
  EXPECT_TRUE(window->CategoriesChanged());
  window->actApplyExecute();
  // Only the apply puts record 1 into the category. The record's CatLabel field is then "1".
  EXPECT_TRUE(CatTree()->FindCategory(drama)->Contains(1, TCatElem::kRecord, false));
  EXPECT_EQ(MainDataBase()->GetValue(1, "CatLabel").AsString(), "1");
}

TEST_F(RecordWindow, EachCategoryShowsItsOwnIcon) {
  // Labels.bmp in the program folder: four 16 x 16 tiles, each of its own colour.
  const QRgb tiles[] = {qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200), qRgb(200, 200, 0)};
  // A 64 x 16 strip is filled tile by tile, so the centre of tile i has exactly tiles[i] and any
  // other tile's colour would fail the check.
  QImage strip(64, 16, QImage::Format_RGB32);
  for (int i = 0; i < 4; ++i)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) strip.setPixel(i * 16 + x, y, tiles[i]);
  ASSERT_TRUE(strip.save(codepage::PathToQString(folder / "Labels.bmp"), "BMP"));
  // The folder is set after the file exists, so the window opening below reads the strip from it.
  // It is reset at the end, after the window is gone.
  SetProgramFolder(folder.path());
  const struct {
    const char* name;
    int image;
  } categories[] = {{"A", 2}, {"B", 0}, {"C", 3}, {"D", 9}};  // D's icon is not in the strip
  // The categories are added in the order A, B, C, D, and the list rows are expected in that same
  // order.
  for (const auto& c : categories) CatTree()->AddCategory(c.name, &CatTree()->Root(), false, nullptr, c.image);
  auto window = Open(TRecordMode::Edit, 0);
  ASSERT_EQ(window->chlbCat->count(), 4);
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    const QListWidgetItem* item = window->chlbCat->item(row);
    ASSERT_EQ(U(item->text()), categories[row].name);
    const QImage icon = item->icon().pixmap(16, 16).toImage();
    ASSERT_FALSE(icon.isNull());
    // An index inside the strip shows its tile's colour at the icon's centre (8, 8). Index 9 is
    // past the four tiles and gives a fully transparent pixel.
    if (categories[row].image < 4)
      EXPECT_EQ(icon.pixel(8, 8), tiles[categories[row].image]);
    else
      EXPECT_EQ(qAlpha(icon.pixel(8, 8)), 0);  // a blank keeps the text in line with the others
  }
  // The window is destroyed before the program folder is cleared, so it never outlives its folder.
  window.reset();
  SetProgramFolder({});
}

// Scrolling the form with the wheel over a value box the user never clicked into scrolls the form and keeps
// the value, also through the apply; clicked into, the box takes the wheel.
TEST_F(RecordWindow, TheWheelOverAValueBoxScrollsTheFormAndKeepsItsValue) {
  InstallWheelGuard(*QApplication::instance());  // as the program does at its start
  MainDataBase()->SetValue(0, "Group", Variant("Classics"));
  MainDataBase()->SetValue(1, "Group", Variant("Serials"));
  // A third record with its own Group, so the box's value list holds three entries once it is
  // loaded.
  const int third = MainDataBase()->AppendRecord();
  MainDataBase()->SetValue(third, "Group", Variant("Drama"));
  MainDataBase()->SetValue(third, "Date", Variant("01.01.2020"));
  auto window = Open(TRecordMode::Edit, 0);
  auto* expandAll = window->findChild<QAbstractButton*>("SpeedButton2");  // "Развернуть все"
  ASSERT_TRUE(expandAll);
  // Unfolding every panel makes the form taller than the 420-pixel window, so the scroll area gets
  // a range.
  expandAll->click();
  window->resize(900, 420);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  // The focus is put on the name editor, so the group box has no focus when the wheel turns.
  window->edName->setFocus();
  QScrollBar* bar = window->sbarEdit->verticalScrollBar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, 10000));  // the form is longer than its place
  window->sbarEdit->ensureWidgetVisible(window->cbGroup);
  QWidget* view = window->sbarEdit->viewport();
  // The box centre in viewport coordinates. The wheel events go to the viewport at this point,
  // where the box lies.
  const QPoint pointer = window->cbGroup->mapTo(view, window->cbGroup->rect().center());
  ASSERT_TRUE(view->rect().contains(pointer));
  const int before = bar->value();
  // Three notches down with the pointer resting where the box was: the form scrolls under it.
  for (int notch = 0; notch < 3; ++notch) TurnWheel(view, pointer, 1);
  // The form scrolled, the box did not take focus, and its value stayed Classics.
  EXPECT_GT(bar->value(), before);
  EXPECT_FALSE(window->cbGroup->hasFocus());
  EXPECT_EQ(U(window->cbGroup->currentText()), "Classics");
  // The apply after the wheel stores the value unchanged.
  window->actApplyExecute();
  EXPECT_EQ(MainDataBase()->GetValue(0, "Group").AsString(), "Classics");

  // Clicked into, the box steps through the catalogue's values as usual.
  window->sbarEdit->ensureWidgetVisible(window->cbGroup);
  // Clicking the box's line editor gives it focus and loads its value list, which the wait then
  // sees as three entries.
  QTest::mouseClick(window->cbGroup->lineEdit(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->cbGroup->hasFocus() && window->cbGroup->count() == 3; }, 10000));
  const int still = bar->value();
  // A wheel turn on the focused box changes its value and leaves the scroll bar where it was.
  TurnWheel(window->cbGroup, 1);
  EXPECT_NE(U(window->cbGroup->currentText()), "Classics");
  EXPECT_EQ(bar->value(), still);
}

TEST_F(RecordWindow, DescriptionIsStagedAndStyleRunRemoved) {
  auto window = Open(TRecordMode::Edit, 0);
  // The title is followed by one long run of words glued together. On entry, the editor keeps only
  // the title.
  window->redDescr->setPlainText(codepage::ToQString(
      std::string("Хороший фильм"_w) +
      std::string("ОбычныйТерминСписокопределенийАдресЦитатыФорматированныйконецформыначалоформы"_w)));
  EXPECT_EQ(U(window->redDescr->toPlainText()), "Хороший фильм");
  QTextCursor first(window->redDescr->document());
  first.setPosition(1);
  // Position 1 reads the format of the first character. The description is shown in Tahoma, 8
  // point.
  EXPECT_EQ(first.charFormat().font().family(), "Tahoma");
  EXPECT_EQ(first.charFormat().font().pointSize(), 8);
  window->actApplyExecute();
  // Applying marks the record as having a description and writes the text with a CRLF line end.
  EXPECT_EQ(MainDataBase()->GetValue(0, "IsDescr").ToInteger(), 1);
  EXPECT_EQ(codepage::ToUtf8(GetDescriptionOf(*MainDataBase(), 0)), "Хороший фильм\r\n");
}

TEST_F(RecordWindow, HighlightingColoursTheTextAndStopsOnClose) {
  auto window = Open(TRecordMode::Edit, 0);
  // Positions in this text: "a " is 0-1, "<b c=\"" is 2-7, x is 8, "\">" is 9-10, and " d" is
  // 11-12.
  window->redDescr->setPlainText(R"(a <b c="x"> d)");
  window->HighlightDescription();
  // QTextCursor::charFormat gives the format of the character before the cursor, so the cursor
  // goes to position + 1 to read the character at position.
  const auto colourAt = [&](int position) {
    QTextCursor cursor(window->redDescr->document());
    cursor.setPosition(position + 1);
    return cursor.charFormat().foreground().color();
  };
  // The highlighting arrives later, so the test waits until b at position 3 has the tag colour. It
  // then checks the quoted x and the trailing d.
  ASSERT_TRUE(WaitFor([&] { return colourAt(3) == QColor(Qt::blue); }));
  EXPECT_EQ(colourAt(8), QColor(Qt::red));  // x
  EXPECT_EQ(colourAt(12), QColor(Qt::black));
  // The editor stays usable while the highlighting runs and after it has applied.
  EXPECT_TRUE(window->redDescr->isEnabled());

  // A pass whose text was changed meanwhile, or whose window closed, colours nothing.
  window->redDescr->setPlainText("<i>plain</i>");
  // A pass is started on the new text and the window is closed at once, so the pass ends with no
  // window to colour.
  window->HighlightDescription();
  window->reject();
  RunFor(100);
  // The "<" of the new text never gets the tag colour, and the worker has stopped.
  EXPECT_NE(colourAt(1), QColor(Qt::blue));
  EXPECT_FALSE(window->Highlighter().IsRunning());
}

TEST(Highlight, ColourRule) {
  // The three colour constants the runs below are written with: plain text, tag and quoted value.
  const std::uint32_t k = kMarkupTextColour, t = kMarkupTagColour, q = kMarkupQuoteColour;
  const struct {
    const char* text;
    std::vector<THighlightRun> runs;
  } cases[] = {
      {"plain", {{0, 5, k}}},
      {R"(a <b c="x"> d)", {{0, 2, k}, {2, 6, t}, {8, 1, q}, {9, 2, t}, {11, 2, k}}},
      {"{x}y", {{0, 3, t}, {3, 1, k}}},
      {R"(<a "b>c)", {{0, 4, t}, {4, 2, q}, {6, 1, k}}},  // ">" ends the tag even inside a quote
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::atomic<bool> stop{false};
    // Starts true, so the check below proves that a full pass sets it to false.
    bool stopped = true;
    // Each run is a start, a length and a colour over the whole text. For "{x}y", the braces and x
    // form one tag-coloured run of 3, then y is text.
    std::vector<THighlightRun> runs = HighlightRuns(QString::fromUtf8(c.text), stop, &stopped);
    // Neighbouring runs of one colour are one run.
    std::vector<THighlightRun> expected;
    // Neighbouring runs of one colour are merged here, so a case can be written as separate runs
    // even where two of the constants share one value.
    for (const THighlightRun& r : c.runs) {
      if (!expected.empty() && expected.back().Colour == r.Colour)
        expected.back().Length += r.Length;
      else
        expected.push_back(r);
    }
    EXPECT_EQ(runs, expected);
    EXPECT_FALSE(stopped);
  }
  // A stop already set before the pass gives no runs and reports the pass as stopped.
  std::atomic<bool> stop{true};
  bool stopped = false;
  EXPECT_TRUE(HighlightRuns("<b>", stop, &stopped).empty());
  EXPECT_TRUE(stopped);
}

TEST(Highlight, WorkerHandsBackOnlyTheLatestPass) {
  THighlightWorker worker;
  std::vector<std::vector<THighlightRun>> delivered;
  worker.OnRuns = [&](const std::vector<THighlightRun>& runs) { delivered.push_back(runs); };
  // A text without markup starts no pass and returns false.
  EXPECT_FALSE(worker.Start("no markup"));
  ASSERT_TRUE(worker.Start("<a>"));
  // Only the second text is delivered, split as x in the text colour and "<b>" as one tag run of
  // 3.
  ASSERT_TRUE(worker.Start("x<b>"));  // the first pass is stopped
  ASSERT_TRUE(WaitFor([&] { return !delivered.empty(); }));
  // Extra time lets a late result of the first pass arrive, so a count of one shows it was
  // dropped.
  RunFor(50);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], (std::vector<THighlightRun>{{0, 1, kMarkupTextColour}, {1, 3, kMarkupTagColour}}));
  ASSERT_TRUE(worker.Start("<c>"));
  // Invalidating right after the start discards that pass's result.
  worker.Invalidate();
  RunFor(100);
  EXPECT_EQ(delivered.size(), 1u);
  // A long pass stopped half way ends without a result.
  ASSERT_TRUE(worker.Start(QString(2'000'000, u'<')));
  worker.Stop();
  RunFor(50);
  EXPECT_EQ(delivered.size(), 1u);
  // The stopped pass delivers nothing, and the worker is no longer running.
  EXPECT_FALSE(worker.IsRunning());
}

TEST_F(RecordWindow, TextsTheCatalogueCannotKeepAreRefused) {
  auto window = Open(TRecordMode::Edit, 0);
  const struct {
    QPlainTextEdit* actors;
    QString text;
    // The first entry targets the description, which has a null actors editor. The second targets
    // the actors editor.
    const char* named;  // the message names the field and the characters' codes
  } editors[] = {{nullptr, QString::fromUtf8("日本"), "Поле \"Описание\" содержит символы, которых нет в кодировке Windows-1251 (U+65E5, U+672C)"},
                 {window->memActors, QString::fromUtf8("Актёр \u2603"), "Поле \"Актеры\" содержит символы, которых нет в кодировке Windows-1251 (U+2603)"}};
  for (const auto& e : editors) {
    services->messages.clear();
    // Only the editor under check holds the text. The other is emptied, so each apply meets
    // exactly one text that cannot be kept.
    window->redDescr->setPlainText(e.actors ? QString() : e.text);
    window->memActors->setPlainText(e.actors ? e.text : QString());
    // The name change shows that the whole apply is refused, not just the one field.
    window->edName->setText("Changed");
    window->actApplyExecute();
    ASSERT_EQ(services->messages.size(), 1u);
    // rfind(named, 0) == 0 checks that the message starts with the expected field name and
    // character codes.
    EXPECT_EQ(codepage::ToUtf8(services->messages[0].text).rfind(e.named, 0), 0u) << codepage::ToUtf8(services->messages[0].text);
    EXPECT_EQ(MainDataBase()->GetValue(0, "Name").AsString(), "One");
    EXPECT_FALSE(window->Saved());
  }
  // This text fits the code page, and the same window then applies.
  window->memActors->setPlainText(QString::fromUtf8("Актёр"));
  window->actApplyExecute();
  EXPECT_TRUE(window->Saved());
  EXPECT_EQ(codepage::ToUtf8(MainDataBase()->GetValue(0, "Actors").AsString()), "Актёр");
}

// The rating item is drawn on a red canvas, so any pixel it does not paint stays red and fails the
// white checks.
TEST(RatingItem, BoxAndStars) {
  const struct {
    int item;
    int fullStars;
    bool half;
  } cases[] = {{0, 0, false}, {1, 0, true}, {4, 2, false}, {7, 3, true}, {10, 5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    QImage canvas(200, 20, QImage::Format_RGB888);
    canvas.fill(Qt::red);
    {
      QPainter painter(&canvas);
      DrawRatingItem(painter, QRect(0, 0, 200, 20), c.item);
    }
    // True when every pixel of the columns from left up to right, over the full height, is pure
    // white.
    const auto whiteFrom = [&](int left, int right) {
      for (int x = left; x < right; ++x)
        for (int y = 0; y < 20; ++y)
          if (canvas.pixelColor(x, y) != QColor(Qt::white)) return false;
      return true;
    };
    if (c.item == 0) {
      // Item 0 paints the whole cell white: no box and no stars.
      EXPECT_TRUE(whiteFrom(0, 200));
      continue;
    }
    EXPECT_EQ(canvas.pixelColor(16, 18), QColor(0xFF, 0xFB, 0xF0));  // the number's box
    const int drawn = c.fullStars + (c.half ? 1 : 0);
    // Each drawn star takes 16 pixels starting at 22. For item 7, four stars span 22 to 86, and
    // the cell is white from 86 on.
    for (int i = 0; i < drawn; ++i) EXPECT_FALSE(whiteFrom(22 + 16 * i, 38 + 16 * i)) << "star " << i;
    EXPECT_TRUE(whiteFrom(22 + 16 * drawn, 200));
  }
}

TEST_F(RecordWindow, PastedDescriptionKeepsOnlyItsText) {
  auto window = Open(TRecordMode::Edit, 0);
  auto* data = new QMimeData;
  data->setHtml("<b>bold</b> <i>words</i>");
  data->setText("bold words");
  // The clipboard takes ownership of the QMimeData object, so it is not deleted here.
  QApplication::clipboard()->setMimeData(data);
  window->redDescr->clear();
  window->redDescr->paste();
  // Of the HTML and the text offered, only the text is kept.
  EXPECT_EQ(window->redDescr->toPlainText(), "bold words");
  QTextCursor cursor(window->redDescr->document());
  cursor.setPosition(2);
  // Position 2 lies inside "bold", which arrives without the bold weight.
  EXPECT_NE(cursor.charFormat().fontWeight(), QFont::Bold);
}

// The dropped pictures are stored off the UI thread: the drop returns at once and the UI thread's timer
// keeps ticking. Closing the window before they are stored cancels the drop and removes what it stored;
// a drop meant for a record the window has left is not taken either.
TEST_F(RecordWindow, DroppedPicturesAreStoredOffTheUiThreadAndGoWithTheirRecord) {
  const fs::path big = folder / "in" / "big.png";
  // A large picture, so the storing is still running when the checks made right after the drop are
  // made.
  ASSERT_TRUE(WriteLargePng(big));
  // Three URLs of the same file become three separate images.
  const QList<QUrl> urls(3, QUrl::fromLocalFile(codepage::PathToQString(big)));
  const fs::path record0 = RecordFolderPath(folder.path(), 0);
  const auto pictures = [](const fs::path& record) {
    TPathList list;
    ListJpegFiles(list, record);
    return list.size();
  };
  {
    auto window = Open(TRecordMode::Edit, 0);
    // Counts ticks of a timer on the UI thread while the drop is stored. At least three ticks show
    // that the thread kept running.
    TUiTicks ticks;
    ASSERT_TRUE(window->DropUrls(urls));
    EXPECT_TRUE(window->Dropping());
    // Right after the drop nothing is listed yet. The images appear only once storing ends.
    EXPECT_TRUE(window->Form().Images.empty());
    ASSERT_TRUE(WaitFor([&] { return !window->Dropping(); }));
    EXPECT_GE(ticks.Count(), 3);
    EXPECT_EQ(window->Form().Images.size(), 3u);
    EXPECT_EQ(window->dgImages->count(), 3);
    EXPECT_EQ(pictures(record0), 3u);
    window->reject();  // not applied: the copies go with the window
    EXPECT_EQ(pictures(record0), 0u);
  }
  {
    auto window = Open(TRecordMode::Edit, 0);
    ASSERT_TRUE(window->DropUrls(urls));
    // Rejecting during the drop cancels it at once. After a short run, nothing it stored remains
    // and the list stays empty.
    window->reject();
    EXPECT_FALSE(window->Dropping());
    RunFor(20);
    EXPECT_EQ(pictures(record0), 0u);
    EXPECT_TRUE(window->Form().Images.empty());
  }
  {
    auto window = Open(TRecordMode::Edit, 0);
    ASSERT_TRUE(window->DropUrls(urls));
    // Moving the form to record 1 during the drop: the drop still ends, but its pictures land in
    // neither record's folder.
    window->Prepare(*MainDataBase(), *MainDataSet(), TRecordMode::Edit, 1);
    ASSERT_TRUE(WaitFor([&] { return !window->Dropping(); }));
    RunFor(20);
    EXPECT_TRUE(window->Form().Images.empty());
    EXPECT_EQ(pictures(record0), 0u);
    EXPECT_EQ(pictures(RecordFolderPath(folder.path(), 1)), 0u);
  }
  EXPECT_TRUE(services->messages.empty());
}

TEST_F(RecordWindow, DroppedFilesAndImageCommandsReachTheList) {
  auto window = Open(TRecordMode::Edit, 0);
  const fs::path red = Picture(folder / "in" / "red one.jpg", Qt::red);
  const fs::path green = Picture(folder / "in" / "green.jpg", Qt::green);
  const fs::path notes = folder / "in" / "notes.TXT";
  { std::ofstream(notes) << "dropped text\n"; }
  // What a drop of these files hands the window (Qt delivers real drops only during a drag).
  EXPECT_FALSE(window->DropUrls({QUrl("https://example.org/a.jpg")}));
  // The two pictures become images. The text file, with its upper-case extension, fills the
  // description.
  ASSERT_TRUE(window->DropUrls({QUrl::fromLocalFile(codepage::PathToQString(red)),
                                QUrl::fromLocalFile(codepage::PathToQString(green)),
                                QUrl::fromLocalFile(codepage::PathToQString(notes))}));
  ASSERT_TRUE(WaitFor([&] { return !window->Dropping(); }));
  EXPECT_EQ(window->redDescr->toPlainText(), "dropped text\n");
  ASSERT_EQ(window->dgImages->count(), 2);
  EXPECT_TRUE(window->pnlImages->isVisibleTo(window.get()));  // more than one image: the list shows
  const TPathList added = window->Form().Images;
  window->dgImages->setCurrentRow(1);
  // The image in row 1 moves to the top, and the current row follows it to 0.
  window->Action("actImgMoveTop")->trigger();
  EXPECT_EQ(window->Form().Images, (TPathList{added[1], added[0]}));
  EXPECT_EQ(window->dgImages->currentRow(), 0);
  window->dgImages->setCurrentRow(0);
  // With the selection cleared, the delete acts on the current row, which holds added[1] after the
  // move.
  window->dgImages->clearSelection();
  window->Action("actImgDel")->trigger();
  EXPECT_EQ(window->Form().Images, (TPathList{added[0]}));
  EXPECT_FALSE(window->pnlImages->isVisibleTo(window.get()));  // one image: the list hides
  EXPECT_FALSE(window->img->pixmap().isNull());
  window->actApplyExecute();
  EXPECT_EQ(MainDataBase()->GetValue(0, "ImageCount").ToInteger(), 1);
  // The apply renumbers the remaining picture to the record's first name, 000.jpg.
  EXPECT_EQ(window->Form().Images.at(0).filename(), "000.jpg");
}

TEST_F(RecordWindow, PreviewStepsThroughThePicturesAndNamesAMissingFile) {
  auto window = Open(TRecordMode::Edit, 0);
  window->AddImageFiles({Picture(folder / "in" / "a.jpg", Qt::red), Picture(folder / "in" / "b.jpg", Qt::green),
                         Picture(folder / "in" / "c.jpg", Qt::blue)});
  const TPathList files = window->Form().Images;
  ASSERT_EQ(files.size(), 3u);
  // The third copy is removed after it was added, so the preview meets a file the list still
  // names.
  fs::remove(files[2]);
  std::vector<QString> shown;
  // Called with the preview dialog while it is open. It records the file label first and then
  // after each key.
  window->PreviewShown = [&](QDialog& dialog) {
    auto& viewer = dynamic_cast<TfmImagePreview&>(dialog);
    shown.push_back(viewer.lblFileName->text());
    // Starting at the first picture: Right goes to b; Right toward the missing c shows a message
    // and stays on b; Left goes to a; a second Left stays on a.
    for (int key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Left, Qt::Key_Left}) {
      QTest::keyClick(&viewer, static_cast<Qt::Key>(key));
      shown.push_back(viewer.lblFileName->text());
    }
  };
  window->PreviewImage(0);
  const QString a = codepage::PathToQString(files[0]), b = codepage::PathToQString(files[1]);
  const QString file = codepage::ToQString(std::string("Файл: "_w));
  // The missing third picture is named and the second one stays; Left before the first does nothing.
  EXPECT_EQ(shown, (std::vector<QString>{file + a, file + b, file + b, file + a, file + a}));
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(codepage::ToUtf8(services->messages[0].text), "Файл " + files[2].string() + " не существует");
}

// A double click on the large picture previews the picture it shows, as the list's double click does.
TEST_F(RecordWindow, DoubleClickOnThePicturePreviewsTheShownImage) {
  auto window = Open(TRecordMode::Edit, 0);
  window->resize(900, 700);
  window->show();
  // The images page is made current, so the large picture is on screen and can receive the double
  // click.
  window->pc->setCurrentWidget(window->findChild<QWidget*>("tsImages"));
  window->AddImageFiles({Picture(folder / "in" / "a.jpg", Qt::red), Picture(folder / "in" / "b.jpg", Qt::green),
                         Picture(folder / "in" / "c.jpg", Qt::blue)});
  window->dgImages->setCurrentRow(1);
  // The picture is loaded later, so the test waits until it shows before double-clicking.
  ASSERT_TRUE(WaitFor([&] { return window->img->isVisible() && !window->img->pixmap().isNull(); }));
  std::vector<QString> shown;
  window->PreviewShown = [&](QDialog& dialog) {
    shown.push_back(dynamic_cast<TfmImagePreview&>(dialog).lblFileName->text());
  };
  QTest::mouseDClick(window->img, Qt::LeftButton);
  const QString file = codepage::ToQString(std::string("Файл: "_w));
  EXPECT_EQ(shown, (std::vector<QString>{file + codepage::PathToQString(window->Form().Images.at(1))}));
}

// The right button on the list or the picture opens the image commands, on the picture's panel the saving of
// the shown picture; what needs an image is enabled only while there is one.
TEST_F(RecordWindow, ImageMenusOfferTheirCommandsWhileThereAreImages) {
  auto window = Open(TRecordMode::Edit, 0);
  window->resize(900, 700);
  window->show();
  window->pc->setCurrentWidget(window->findChild<QWidget*>("tsImages"));
  ASSERT_TRUE(WaitFor([&] { return window->img->isVisible(); }));
  // The menu a right click on the widget opens, as item names with "-" for a disabled one; then closed.
  const auto opened = [&](QWidget* on, QPoint at) {
    QStringList items;
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, on->mapToGlobal(at));
    QApplication::sendEvent(on, &click);
    QMenu* menu = nullptr;
    if (!WaitFor([&] {
          for (QMenu* m : {window->pmImages, window->pmImage})
            if (m->isVisible()) menu = m;
          return menu != nullptr;
        }))
      return QStringList{"(no menu)"};
    for (const QAction* a : menu->actions()) items << (a->isEnabled() ? "" : "-") + a->objectName();
    menu->close();
    return items;
  };
  const struct {
    int images;
    QStringList list;  // of the image list and of the picture
    QStringList panel;
  } cases[] = {
      {0,
       {"actImgAdd", "-actImgDel", "-actImgMoveTop", "-actImgMoveBottom", "pmiImgShowImageResolutions",
        "-actImgFullscreenPreview", "-actImgSaveToFile", "actImgAddFromBuffer"},
       {"-pmiImageSaveToFile"}},
      {2,
       {"actImgAdd", "actImgDel", "actImgMoveTop", "actImgMoveBottom", "pmiImgShowImageResolutions",
        "actImgFullscreenPreview", "actImgSaveToFile", "actImgAddFromBuffer"},
       {"pmiImageSaveToFile"}},
  };
  // The window is kept between cases, so the second case adds two pictures to an empty list.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.images);
    std::vector<fs::path> files;
    for (int i = 0; i < c.images; ++i)
      files.push_back(Picture(folder / "in" / (std::to_string(i) + ".jpg"), i ? Qt::green : Qt::red));
    window->AddImageFiles(files);
    ASSERT_EQ(window->dgImages->count(), c.images);
    ASSERT_TRUE(WaitFor([&] { return window->img->isVisible(); }));
    // The image list shows only while there are images, so its menu is tried only in the case with
    // pictures.
    if (c.images) {
      ASSERT_TRUE(WaitFor([&] { return window->dgImages->isVisible(); }));
      EXPECT_EQ(opened(window->dgImages->viewport(), {10, 10}), c.list);
    }
    // A right click on the picture opens the same commands as a right click on the list.
    EXPECT_EQ(opened(window->img, window->img->rect().center()), c.list);
    EXPECT_EQ(opened(window->pnlImgInfo, {2, 2}), c.panel);
  }
  // Saving from the picture's panel writes the shown picture where the user says.
  const fs::path target = folder / "out" / "saved.jpg";
  fs::create_directories(target.parent_path());
  services->fileAnswers.push_back(target);
  // The first action of the picture panel's menu saves the shown picture to the queued file
  // answer.
  window->pmImage->actions().front()->trigger();
  QImage saved;
  EXPECT_TRUE(LoadImageFile(target, saved));
}

// The value lists read every record: a box reads its own once the user reaches it, and keeps the text shown.
TEST_F(RecordWindow, AValueBoxReadsItsListWhenTheUserReachesIt) {
  MainDataBase()->SetValue(0, "Medium", Variant("DVD"));
  MainDataBase()->SetValue(1, "Medium", Variant("CD"));
  MainDataBase()->SetValue(0, "Group", Variant("Drama"));
  MainDataBase()->SetValue(1, "Group", Variant("Comedy"));
  auto window = Open(TRecordMode::Edit, 0);
  // Right after opening, both boxes have empty lists, yet the medium box already shows the
  // record's value.
  EXPECT_EQ(window->cbMedium->count(), 0);
  EXPECT_EQ(window->cbGroup->count(), 0);
  EXPECT_EQ(window->cbMedium->currentText(), "DVD");
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const auto items = [](const QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
    return list;
  };
  const struct {
    QComboBox* box;
    QString typed;
    QStringList values;
  } cases[] = {{window->cbMedium, "", {"CD", "DVD"}}, {window->cbGroup, "Wes", {"Comedy", "Drama"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8Of(c.box->objectName()));
    // What must stay in the box after its list loads: the typed text if there is one, else the
    // value shown.
    const QString shown = c.typed.isEmpty() ? c.box->currentText() : c.typed;
    if (!c.typed.isEmpty()) c.box->setEditText(c.typed);
    QTest::mouseClick(c.box->lineEdit(), Qt::LeftButton);
    // Reaching the box with a click loads its list from every record, sorted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.box->count() > 0; }, 10000));
    EXPECT_EQ(items(c.box), c.values);
    // Loading the list leaves the text alone, even a typed value that is in no record.
    EXPECT_EQ(c.box->currentText(), shown);
  }
}

TEST_F(RecordWindow, EscClosesExceptWhileTheRunningTimeIsTyped) {
  auto window = Open(TRecordMode::Edit, 0);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->Panel("srpTimeSize")->SetRolled(false);
  window->medTime->setFocus();
  // Esc while typing the running time leaves the window open.
  QTest::keyClick(window->medTime, Qt::Key_Escape);
  EXPECT_TRUE(window->isVisible());
  window->edName->setFocus();
  // Esc in another editor closes the window without applying.
  QTest::keyClick(window->edName, Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->Saved());
}

TEST_F(RecordWindow, PictureFillsItsPlaceAsTheWindowOpensAndResizes) {
  auto window = Open(TRecordMode::Edit, 0);
  window->AddImageFiles({Picture(folder / "in" / "a.jpg", Qt::red)});  // picked before the window shows
  // The picture fits when it lies within its label and meets the label's width or height, so it
  // fills its place without spilling over.
  const auto fits = [&] {
    const QSize shown = window->img->pixmap().size(), place = window->img->size();
    return shown.width() <= place.width() && shown.height() <= place.height() &&
           (shown.width() == place.width() || shown.height() == place.height());
  };
  window->resize(900, 700);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  EXPECT_TRUE(fits()) << window->img->pixmap().width() << " in " << window->img->width();
  const int before = window->img->pixmap().width();
  window->resize(1300, 1000);
  QCoreApplication::processEvents();
  EXPECT_TRUE(fits()) << window->img->pixmap().width() << " in " << window->img->width();
  // A larger window gives a larger picture, still fitting.
  EXPECT_GT(window->img->pixmap().width(), before);
}

TEST_F(RecordWindow, UserFieldPanelsCarryTheCataloguesCaptionOpenAndFolded) {
  auto window = Open(TRecordMode::Edit, 0);
  // The panel's caption comes from the catalogue's field info, not from the window.
  const QString caption = codepage::ToQString(MainDataBase()->FieldInfoByName("UserField1").GetCaption());
  TRollPanel* panel = window->Panel("srpUser1");
  ASSERT_TRUE(panel);
  const auto shown = [&] {
    QStringList texts;
    for (const QLabel* label : panel->findChildren<QLabel*>())
      if (label->isVisibleTo(panel)) texts << label->text();
    return texts;
  };
  panel->SetRolled(false);
  // An open panel shows the caption as it is. Folded, it shows the caption followed by ":".
  EXPECT_TRUE(shown().contains(caption)) << U(shown().join('|'));
  panel->SetRolled(true);
  EXPECT_TRUE(shown().contains(caption + ":")) << U(shown().join('|'));
}

TEST_F(RecordWindow, FoldingAllPanelsShowsTheLatestValuesInTheirSummaries) {
  auto window = Open(TRecordMode::Edit, 0);
  window->findChild<QToolButton*>("SpeedButton2")->click();  // unfold all
  EXPECT_FALSE(window->Panel("srpName")->IsRolled());
  window->edName->setText("Renamed");
  window->cbGenre->setText("drama");
  window->findChild<QToolButton*>("SpeedButton4")->click();  // fold all
  EXPECT_TRUE(window->Panel("srpName")->IsRolled());
  // Folding all panels brings the values typed while they were open into their summaries.
  EXPECT_EQ(SummaryText(*window, "lblName"), "Renamed");
  EXPECT_EQ(SummaryText(*window, "lblGenre"), "drama");
}

// The video files' dialog starts in the folder of the settings, else at home; never in the working folder.
TEST_F(RecordWindow, VideoFilesDialogStartsInTheSettingsFolderElseAtHome) {
  const std::filesystem::path home = folder / "home", videos = folder / "videos", foreign = folder / "映画";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(videos);
  std::filesystem::create_directories(foreign);
  const QByteArray oldHome = qgetenv("HOME");
  // HOME points at a temporary folder, so the home start can be compared, and it is restored at
  // the end.
  qputenv("HOME", QByteArray::fromStdString(home.string()));
  auto window = Open(TRecordMode::Edit, 0);
  for (const auto& [setting, start] : {std::pair{std::string(), home}, std::pair{videos.string(), videos},
                                       std::pair{codepage::StoredPathText(foreign), foreign}}) {
    settings->Main.DefaultDirForVideofilesFileDialog = setting;
    QString shownIn;
    // The zero-delay timer finds the modal file dialog once it opens, records the folder it starts
    // in, and rejects it so the command returns.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      shownIn = dialog->directory().absolutePath();
      dialog->reject();
    });
    window->actTechInfoExecute();
    EXPECT_EQ(shownIn, QString::fromStdString(start.string())) << setting;
  }
  qputenv("HOME", oldHome);
}

namespace {

// Walks the main window's category view depth first, each parent before its children, and collects
// the text of column 0 of every node.
std::vector<std::string> CategoryNodeTexts(TfmMain& main) {
  std::vector<std::string> texts;
  const QAbstractItemModel& shown = *main.tvCat->model();
  // A std::function, so the lambda can call itself for the children.
  const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    for (int row = 0; row < shown.rowCount(parent); ++row) {
      texts.push_back(U(shown.index(row, 0, parent).data().toString()));
      walk(shown.index(row, 0, parent));
    }
  };
  walk({});
  return texts;
}

bool HasNode(TfmMain& main, const std::string& text) {
  const auto texts = CategoryNodeTexts(main);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace

TEST_F(RecordWindowFromMain, CategoryTreeFollowsEachApplyAndADeletion) {
  MakeCatalogue(films, {"Alpha", "Beta", "Gamma"});
  auto main = Start();
  // Records appear as nodes in the tree, and category names carry their record counts, as in
  // "Drama (2)".
  Settings->Main.IsDisplayRecordsInCatTree = true;
  Settings->Main.IsShowCatRecCount = true;
  TCatElem* drama = CatTree()->AddCategory("Drama", &CatTree()->Root(), false, nullptr, 0);
  CatTree()->AddCategory("Comedy", &CatTree()->Root(), false, nullptr, 0);
  // Beta and Gamma go into Drama. Comedy stays empty until the window ticks it.
  for (int key : {1, 2}) CatTree()->AddRecordToCategory(drama->Id, key);
  // The tree is rebuilt so the settings and links just set show in it.
  main->RebuildCategoryTree();
  ASSERT_TRUE(HasNode(*main, "Beta"));
  main->SelectRecordByKey(1);

  WithRecordWindow(main->Action("actRecEdit"), [&](TfmRecord& window) {
    window.edName->setText(QString::fromUtf8("Бета"));
    window.btnApply->click();
    EXPECT_TRUE(HasNode(*main, "Бета"));  // at once, with the window still open
    EXPECT_FALSE(HasNode(*main, "Beta"));
    // A second category: the tree takes the new links, and a later apply still finds the record's nodes.
    for (int i = 0; i < window.chlbCat->count(); ++i) window.chlbCat->item(i)->setCheckState(Qt::Checked);
    window.btnApply->click();
    window.edName->setText(QString::fromUtf8("Бета 2"));
    window.btnApply->click();
    const auto texts = CategoryNodeTexts(*main);
    // The later rename reaches both nodes of the record.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Бета 2"), 2);
    window.btnApplyAndClose->click();
  });
  EXPECT_TRUE(HasNode(*main, "Drama (2)"));
  EXPECT_TRUE(HasNode(*main, "Comedy (1)"));

  main->SelectRecordByKey(1);
  // Clearing the marks makes the delete act on the current record only.
  main->Grids().SelectedKeys().Clear();
  // The delete's confirmation is answered yes.
  services->messageAnswers = {IDYES};
  main->Action("actRecDelete")->trigger();
  // The deletion runs in the background, so the tree is checked only once it has finished.
  ASSERT_TRUE(WaitFor([&] { return !main->Deleting(); }));
  ASSERT_TRUE(MainDataBase()->IsDeleted(1));
  // The record's node goes and both counts drop by one, while Gamma stays in Drama.
  EXPECT_FALSE(HasNode(*main, "Бета 2"));
  EXPECT_TRUE(HasNode(*main, "Drama (1)"));
  EXPECT_TRUE(HasNode(*main, "Comedy (0)"));
  EXPECT_TRUE(HasNode(*main, "Gamma"));
}

TEST_F(RecordWindow, FoldedDescriptionTakesOnlyItsCaptionsHeight) {
  auto window = Open(TRecordMode::Edit, 0);
  window->resize(900, 700);
  window->show();
  auto* tab = window->findChild<QWidget*>("tsDescr");
  ASSERT_TRUE(tab);
  window->pc->setCurrentWidget(tab);
  // The description's roll panel on the description page.
  auto* description = window->findChild<TRollPanel*>("SpkRollPanel1");
  ASSERT_TRUE(description);
  description->SetRolled(false);
  QCoreApplication::processEvents();
  const int open = description->height();
  description->SetRolled(true);
  // Activating the layout applies the new heights before they are measured.
  tab->layout()->activate();
  QCoreApplication::processEvents();
  EXPECT_LE(description->height(), description->sizeHint().height());
  // Folded, the panel takes no more than its size hint: less than a quarter of its open height and
  // under 40 pixels.
  EXPECT_LT(description->height(), open / 4);
  EXPECT_LT(description->height(), 40);
  // The space it gave up goes to the panels below it.
  EXPECT_GT(window->Panel("srpActors")->height(), open / 2);
  description->SetRolled(false);
  tab->layout()->activate();
  QCoreApplication::processEvents();
  // Unfolded again, it gets back exactly the height it had before.
  EXPECT_EQ(description->height(), open);
  window->reject();
}

TEST_F(RecordWindowFromMain, GroupEditShowsEachApplyInTheGridAndTheCardAtOnce) {
  MakeCatalogue(films, {"Alpha", "Beta", "Gamma"});
  SetGroupEditOpener(OpenGroupEditWindow);
  auto main = Start();
  main->resize(1000, 700);
  main->show();
  main->SelectRecordByKey(1);
  TSelectedKeys& marks = main->Grids().SelectedKeys();
  marks.Clear();
  // Keys 1 and 2 are marked through their rows in the view.
  for (int key : {1, 2}) marks.SetSelected(MainDataSet()->IndexOfKey(key), true);
  // True when any column of the key's grid row shows the text.
  const auto rowShows = [&](int key, const QString& text) {
    const int row = MainDataSet()->IndexOfKey(key);
    const QAbstractItemModel* model = main->sg->model();
    for (int column = 0; column < model->columnCount(); ++column)
      if (model->data(model->index(row, column)).toString() == text) return true;
    return false;
  };
  bool ran = false;
  // The field editor is modal, so the zero-delay timer runs inside its loop, finds it as the
  // active modal widget and drives it.
  QTimer::singleShot(0, [&] {
    auto* edit = qobject_cast<TfmFieldEdit*>(QApplication::activeModalWidget());
    ASSERT_TRUE(edit);
    ran = true;
    // The rows are walked until the selected field is Name. Its row is not assumed to have a fixed
    // place.
    for (int row = 0; row < edit->lbFields->count(); ++row) {
      edit->lbFields->setCurrentRow(row);
      if (edit->SelectedFieldName() == "Name") break;
    }
    ASSERT_EQ(edit->SelectedFieldName(), "Name");
    // The status line is empty until the first apply.
    EXPECT_TRUE(edit->lblStatus->text().isEmpty());
    edit->cbValue->setEditText(QString::fromUtf8("Общий"));
    edit->btnApply->click();
    // The dialog is still open: the grid, the card and the dialog's own line show the apply.
    EXPECT_EQ(U(edit->lblStatus->text()), "Изменено записей: 2");
    EXPECT_TRUE(rowShows(1, QString::fromUtf8("Общий")));
    EXPECT_TRUE(rowShows(2, QString::fromUtf8("Общий")));
    EXPECT_FALSE(rowShows(0, QString::fromUtf8("Общий")));
    EXPECT_TRUE(main->htmlv->toPlainText().contains(QString::fromUtf8("Общий")));
    EXPECT_TRUE(main->btnSave->isEnabled());
    // The marks stay for the next field.
    EXPECT_EQ(marks.Keys().size(), 2u);
    edit->btnClose->click();
  });
  main->Action("actRecGroupEditField")->trigger();
  EXPECT_TRUE(ran);
  // Closing the main window ends the test. Its result is not checked here.
  main->close();
}

TEST_F(RecordWindowFromMain, GroupEditMovesRowsOnlyForTheSortFieldAndKeepsTheCurrentRecordAndMarks) {
  const struct {
    const char* field;
    const char* value;
    bool sorted;  // the grid is sorted by the field (by name, ascending)
  } cases[] = {{"Genre", "Драма", false}, {"Name", "Омега", true}, {"Name", "Aa", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.value);
    // Each case starts from a new file and a new main window, because the case before changed and
    // removed the catalogue.
    MakeCatalogue(films, {"Alpha", "Beta", "Gamma", "Delta"});
    SetGroupEditOpener(OpenGroupEditWindow);
    auto main = Start();
    main->resize(1000, 700);
    main->show();
    ASSERT_EQ(Settings->Main.SortFieldName, "Name");
    main->SelectRecordByKey(1);
    TSelectedKeys& marks = main->Grids().SelectedKeys();
    marks.Clear();
    for (int key : {1, 2}) marks.SetSelected(MainDataSet()->IndexOfKey(key), true);
    const auto rowKeys = [] {
      std::vector<int> keys;
      for (int row = 0; row < MainDataSet()->Count(); ++row) keys.push_back(MainDataSet()->KeyAt(row));
      return keys;
    };
    const std::vector<int> before = rowKeys();
    // Sorted by name: Alpha 0, Beta 1, Delta 3, Gamma 2.
    ASSERT_EQ(before, (std::vector<int>{0, 1, 3, 2}));
    bool ran = false;
    QTimer::singleShot(0, [&] {
      auto* edit = qobject_cast<TfmFieldEdit*>(QApplication::activeModalWidget());
      ASSERT_TRUE(edit);
      ran = true;
      // Stops on the row whose field is the case's field. The assertion below confirms it was
      // found.
      for (int row = 0; row < edit->lbFields->count() && edit->SelectedFieldName() != c.field; ++row)
        edit->lbFields->setCurrentRow(row);
      ASSERT_EQ(edit->SelectedFieldName(), c.field);
      edit->cbValue->setEditText(QString::fromUtf8(c.value));
      edit->btnApply->click();
      EXPECT_EQ(U(edit->lblStatus->text()), "Изменено записей: 2");
      edit->btnClose->click();
    });
    main->Action("actRecGroupEditField")->trigger();
    ASSERT_TRUE(ran);
    EXPECT_EQ(codepage::ToUtf8(MainDataBase()->GetValue(2, c.field).AsString()), c.value);
    const std::vector<int> after = rowKeys();
    if (c.sorted) {
      // The grid is in the order of the new names.
      for (std::size_t row = 1; row < after.size(); ++row)
        EXPECT_LE(MainDataBase()->GetValue(after[row - 1], "Name").AsString(),
                  MainDataBase()->GetValue(after[row], "Name").AsString());
      EXPECT_NE(after, before);
    } else {
      EXPECT_EQ(after, before);
    }
    // The cursor and the marks stay on their records, wherever those went.
    EXPECT_EQ(MainDataSet()->KeyAt(main->Grids().CurrentRow()), 1);
    std::vector<int> marked = marks.Keys();
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked, (std::vector<int>{1, 2}));
    // Both marks are still live and point to the new rows of their keys.
    EXPECT_EQ(marks.LiveCount(), 2);
    for (int key : {1, 2}) EXPECT_TRUE(marks.Contains(MainDataSet()->IndexOfKey(key)));
    // The status bar's count of marked records starts with 2.
    EXPECT_EQ(Utf8Of(main->lblStatBarSelected->text()).substr(0, 1), "2");
    // The case's changes are not kept: the modified flag is cleared before closing, and the
    // catalogue folder is removed below.
    DataBaseModified() = false;
    main->close();
    main.reset();
    CloseDataBase();
    std::error_code ec;
    // The error_code overload makes a failed removal not throw.
    fs::remove_all(films.parent_path(), ec);
  }
}

TEST_F(RecordWindow, TypedAndPastedForeignCharactersAreDroppedWithOneNotice) {
  auto window = Open(TRecordMode::Edit, 0);
  window->resize(900, 700);
  window->show();
  window->activateWindow();
  window->edName->setFocus();
  window->edName->selectAll();
  // Typed as a keyboard layout would: one key event carrying each character.
  for (const QString& typed : {QString("A"), QString("b"), QString::fromUtf8("é")}) {
    // One key press carrying the character as its text, with no key code, as a keyboard layout
    // would send it.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
    QApplication::sendEvent(window->edName, &press);
  }
  // "A" and "b" are typed in, and the character outside the code page is dropped.
  EXPECT_EQ(window->edName->text(), "Ab");
  QLabel* notice = CodePageNotice(window->edName);
  ASSERT_TRUE(notice);
  EXPECT_TRUE(notice->isVisible());
  // The notice ends by naming the dropped character.
  EXPECT_TRUE(notice->text().endsWith(QString::fromUtf8(": é"))) << U(notice->text());
  // A paste keeps what the catalogue can hold; the notice of this burst names every dropped character once.
  QApplication::clipboard()->setText(QString::fromUtf8(" Фильм \xF0\x9F\x98\x80é!"));
  // The paste keeps the Cyrillic word and the punctuation, and drops the é and the four-byte
  // character.
  window->edName->paste();
  EXPECT_EQ(U(window->edName->text()), "Ab Фильм !");
  // The paste reuses the same notice label instead of adding a second one.
  EXPECT_EQ(window->findChildren<QLabel*>("lblCodePageNotice").size(), 1);
  // The é dropped by both the key press and the paste is named once, followed by the four-byte
  // character.
  EXPECT_TRUE(notice->text().endsWith(QString::fromUtf8(": é \xF0\x9F\x98\x80"))) << U(notice->text());
  // The notice sits beside the box, inside the window.
  const QRect box(window->edName->mapTo(window.get(), QPoint(0, 0)), window->edName->size());
  // The notice's top lies within one pixel of the line just under the box.
  EXPECT_LE(std::abs(notice->y() - box.bottom() - 1), 1);
  EXPECT_TRUE(window->rect().contains(notice->geometry()));
  window->btnApply->click();
  // The apply stores the text as it was filtered.
  EXPECT_EQ(codepage::ToUtf8(MainDataBase()->GetValue(0, "Name").AsString()), "Ab Фильм !");
  window->reject();
}

// "Добавить ссылку" with a file the code page cannot name puts a link to that very file into the
// description, one that the card's click opens.
TEST_F(RecordWindow, AddedFileLinkLeadsToAFileInAnyAlphabet) {
  // A file whose folder and name use characters outside the code page. The added link must still
  // lead to it.
  const std::filesystem::path video = folder / "東京物語" / "東京物語 (1953).avi";
  WriteBytes(video, "x");
  auto window = Open(TRecordMode::Edit, 0);
  window->redDescr->clear();
  // The file dialog of the link button answers with this file.
  services->fileAnswers = {video};
  auto* add = window->findChild<QToolButton*>("SpeedButton5");
  ASSERT_TRUE(add);
  add->click();
  const std::string text = codepage::FromQString(window->redDescr->toPlainText());
  // The stored description holds no "?", so no character of the path was replaced on the way into
  // the code page.
  EXPECT_EQ(text.find('?'), std::string::npos) << codepage::ToUtf8(text);
  ASSERT_TRUE(ShellOpen(TagAttribute(text, "href")));
  // Opening the link's href through the scripted services reaches exactly this file.
  EXPECT_EQ(services->openedFiles, std::vector<std::filesystem::path>{video});
}
