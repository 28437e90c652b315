/*
 * Drives the main window with scripted services and a recording life cycle in place of the real
 * one: the start-up, the enabling of actions, the placement and panels written at exit, Esc,
 * closing, damaged or unwritable settings, the status bar's layout, the image downloader's status
 * and notice, web search over marked records and the manual update check. TRecordingCommands
 * implements TCatalogueCommands by appending each call's name to a TScript and answering from its
 * flags; WithLifeCycle hands it to TfmMain through the TStartup factory, which also keeps the
 * shell so that the commands can call back into the window. The MainWindow fixture points the
 * program folder at a temporary folder, so Config.ini and the catalogues land there and ReadBack
 * can read them as the next start would. The derived fixtures add a paused downloader, or the web
 * data module with three records.
 */
#include <gtest/gtest.h>

#include "LoopbackHttpServer.h"
#include "UpdaterU.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <fstream>

#include "QtBytes.h"
#include "EventLoop.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "SDataBaseU.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "ErrorsU.h"
#include "MainTreesU.h"
#include "RecordGridsU.h"
#include "dmMainU.h"
#include "ElidedLabelU.h"
#include "fmMainU.h"
#include "dmWebU.h"
#include "fmWebSearchTypeU.h"
#include "fmWebSearchU.h"

namespace {



// Esc as the focused control gets it.
void PressEsc(QWidget& control) {
  // sendEvent delivers the key to this control alone and synchronously, so no focus or active
  // window is needed; anything the window does at once has happened when it returns, while a
  // reaction delayed by a timer still needs the event loop.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&control, &press);
}

// A press and a release two pixels inside the control, both sent synchronously, so widgets that
// act on the release see a whole click.
void Click(QWidget& control) {
  const QPointF at(2, 2);
  QMouseEvent press(QEvent::MouseButtonPress, at, control.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, control.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(&control, &press);
  QApplication::sendEvent(&control, &release);
}

// A life cycle that records what the window asks of it and answers from its script.
struct TScript {
  // The names of the commands called, in order, as the tests compare them.
  std::vector<std::string> calls;
  QStringList arguments;
  // OpenStartupDatabase passes it to CreateNewDataBase, so MainDataBase() is set from the start.
  std::filesystem::path startupFile;  // made as a new catalogue at start-up when set
  // Makes OpenStartupDatabase throw before any catalogue exists.
  bool failStartup = false;
  // The answer QuerySaveChanges gives its callback: false keeps the window open.
  bool allowClose = true;
  // Flipped by SwitchReadOnlyMode and reported by ReadOnlyMode.
  bool readOnly = false;
  // Reported by HasUnsavedChanges; the Save button's enabling follows it after UpdateControls.
  bool modified = false;
  // Set by the factory in WithLifeCycle while the window is built; SwitchReadOnlyMode dereferences
  // it, so it must be set before that command runs.
  TCatalogueShell* shell = nullptr;
};

// Each override records its name; those that decide something answer from the script at once, so
// no dialog appears and the window's flow completes synchronously.
class TRecordingCommands final : public TCatalogueCommands {
 public:
  explicit TRecordingCommands(TScript& script) : s_(script) {}
  // The arguments are kept for comparison; on failStartup it throws, otherwise a set startupFile
  // is made into a new catalogue.
  void OpenStartupDatabase(const QStringList& arguments) override {
    s_.calls.push_back("OpenStartupDatabase");
    s_.arguments = arguments;
    if (s_.failStartup) throw Exception("damaged");
    if (!s_.startupFile.empty()) CreateNewDataBase(s_.startupFile);
  }
  void NewCatalogue() override { s_.calls.push_back("NewCatalogue"); }
  void LoadCatalogue() override { s_.calls.push_back("LoadCatalogue"); }
  void SaveCatalogue() override { s_.calls.push_back("SaveCatalogue"); }
  // Recorded as "Recent" plus the index, for example "Recent1" for the second entry.
  void RecentDatabaseClick(int index) override { s_.calls.push_back("Recent" + std::to_string(index)); }
  // The callback runs before the method returns, so close() has its answer at once.
  void QuerySaveChanges(TDone done, std::string, std::function<void()>) override {
    s_.calls.push_back("QuerySaveChanges");
    done(s_.allowClose);
  }
  // Records "Remind1" or "Remind0" from the flag the window passes, and always lets the close go
  // on.
  void RemindAboutBackup(bool enabled, TDone done) override {
    s_.calls.push_back(enabled ? "Remind1" : "Remind0");
    done(true);
  }
  void ShowBackupWindow() override { s_.calls.push_back("ShowBackupWindow"); }
  bool CheckDatabaseLogin(const std::filesystem::path&) override { return true; }
  void SetPasswordDB() override { s_.calls.push_back("SetPasswordDB"); }
  // Toggles the flag and pushes it back through the shell, so the action's checked state and every
  // action's enabling follow it.
  void SwitchReadOnlyMode() override {
    s_.calls.push_back("SwitchReadOnlyMode");
    s_.readOnly = !s_.readOnly;
    s_.shell->SetReadOnlyChecked(s_.readOnly);
    s_.shell->UpdateControls();
  }
  void CloseCatalogue() override { s_.calls.push_back("CloseCatalogue"); }
  bool ReadOnlyMode() const override { return s_.readOnly; }
  // Never busy, so no step of the window waits for a job.
  bool IsBusy() const override { return false; }
  bool HasUnsavedChanges() const override { return s_.modified; }

 private:
  TScript& s_;
};

// The factory captures the script by reference and stores the shell in it, so the script must
// outlive the window.
TfmMain::TStartup WithLifeCycle(TScript& script, QStringList arguments = {}) {
  return {arguments, [&script](TCatalogueShell& shell) {
            script.shell = &shell;
            return std::make_unique<TRecordingCommands>(script);
          }};
}

class MainWindow : public ::testing::Test {
 protected:
  // Every test's settings and catalogues go to its own temporary folder.
  void SetUp() override { SetProgramFolder(folder.path()); }
  void TearDown() override {
    // A catalogue left open by a test is closed, so the next test starts with none.
    if (MainDataBase()) CloseDataBase();
    SetProgramFolder({});
  }
  // Must be written before the window is made, since the window's start reads the file.
  void WriteConfig(const std::string& text) { std::ofstream(folder / "Config.ini") << text; }
  // The store as the next start would read it.
  std::unique_ptr<TSettings> ReadBack() {
    // A fresh store over the same folder, apart from the global Settings that the window deletes
    // on close.
    auto settings = std::make_unique<TSettings>(folder.path());
    settings->Load();
    return settings;
  }

  TTempFolder folder;
  TScopedScriptedServices services;
};

}  // namespace

TEST_F(MainWindow, StartsWithoutLifeCycleAndItsActionsStayDisabled) {
  {
    // Without a TStartup there is no life cycle: the catalogue actions stay disabled, while the
    // view, help and web actions work.
    TfmMain window;
    EXPECT_EQ(fmMain, &window);
    ASSERT_TRUE(Settings);
    EXPECT_EQ(Utf8Of(window.windowTitle()), "Kadrolix 2.5.722");
    EXPECT_FALSE(MainDataBase());
    for (const char* name : {"actNewDB", "actLoadDB", "actSaveDB", "actDBReadOnlyMode", "actRecAdd", "actOptions",
                             "actShowSearch"})
      EXPECT_FALSE(window.Action(name)->isEnabled()) << name;
    for (const char* name : {"actViewCatAndFilterPanel", "actViewFilmCardPanel", "actProgWebSite", "actProgForum",
                             "actProgAbout", "actProgDonate", "actProgCheckUpdates"})
      EXPECT_TRUE(window.Action(name)->isEnabled()) << name;
    EXPECT_FALSE(window.btnSave->isEnabled());
    EXPECT_FALSE(window.miLoadRecentDB->isEnabled());
    EXPECT_FALSE(window.pnlInfo->isVisibleTo(&window));
    // The credit label takes one of three modes, 0 to 2.
    EXPECT_GE(window.CreditLabelMode(), 0);
    EXPECT_LE(window.CreditLabelMode(), 2);
    QStringList menus;
    for (QAction* menu : window.MainMenu->actions()) menus << menu->text();
    EXPECT_EQ(Utf8Of(menus.join('|')), "База|Вид|Запись|Категория|Фильтр|Инструменты|Настройки|О программе");
    EXPECT_TRUE(services->messages.empty());

    // The updater button takes the author label's place and the blink timer starts; with no update
    // list it stops within the 1100 ms waited.
    window.SetUpdateAvailable(true);
    EXPECT_TRUE(window.btnUpdater->isVisibleTo(&window));
    EXPECT_FALSE(window.lblAuthor->isVisibleTo(&window));
    EXPECT_TRUE(window.timerUpdate.isActive());
    RunFor(1100);
    EXPECT_FALSE(window.timerUpdate.isActive());  // no update list: the blinking stops
    window.SetUpdateAvailable(false);
    EXPECT_FALSE(window.btnUpdater->isVisibleTo(&window));
    EXPECT_TRUE(window.lblAuthor->isVisibleTo(&window));
    // A successful close deletes the global settings and clears fmMain.
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(Settings);
    EXPECT_EQ(fmMain, nullptr);
  }
  // The settings file was written on close, though the test changed no setting.
  EXPECT_TRUE(std::filesystem::exists(folder / "Config.ini"));
}

// The grids filter the events of both grids and their viewports, the trees those of the whole program, so
// both must be gone before any view is freed: a filter that outlived the table would read it while the
// thumbnails are taken down, one that outlived a tree would take it for a tree while it is half freed.
TEST_F(MainWindow, EventFiltersGoBeforeTheViewsTheyWatch) {
  auto window = std::make_unique<TfmMain>();
  QPointer<TRecordGrids> grids(&window->Grids());
  QPointer<TMainTrees> trees(&window->Trees());
  std::vector<std::string> freed;
  // Each view reports, as it is destroyed, whether the grids and trees objects still exist; a
  // QPointer turns null once its object is deleted.
  for (QWidget* view : {static_cast<QWidget*>(window->sg), static_cast<QWidget*>(window->sgThumb),
                        static_cast<QWidget*>(window->tvCat), static_cast<QWidget*>(window->tvFilter)})
    QObject::connect(view, &QObject::destroyed, [&freed, &grids, &trees, name = view->objectName().toStdString()] {
      freed.push_back(name + (grids ? " with the grids" : "") + (trees ? " with the trees" : ""));
    });
  EXPECT_TRUE(window->close());
  window.reset();
  // The destruction order is not fixed, so the names are sorted; a suffix on any name would mean
  // that a filter outlived its view.
  std::sort(freed.begin(), freed.end());
  EXPECT_EQ(freed, (std::vector<std::string>{"sg", "sgThumb", "tvCat", "tvFilter"}));
}

TEST_F(MainWindow, PlacementAndPanelsWrittenAtExit) {
  WriteConfig("[Main]\nIsSaveWindowPosition=1\nLeft=-50\nTop=40\nWidth=900\nHeight=650\npnlTreeWidthRation=0.25\n"
              "[FilmCard]\npnlCategHeightRatio=0.3\n");
  TfmMain window;
  // Left=-50 from the file is corrected to 0 as the window starts.
  EXPECT_EQ(Settings->Main.Left, 0);  // corrected at start
  window.show();
  EXPECT_EQ(window.width(), 900);
  EXPECT_EQ(window.height(), 650);
  // The stored share 0.25 of the 900-pixel window is 225.
  EXPECT_EQ(window.pnlTree->width(), 225);
  window.ShowCardPanel(false);
  window.resize(1000, 700);
  // 0.25 of the new width, 1000, is 250.
  EXPECT_EQ(window.pnlTree->width(), 250);  // the tree keeps its share
  // A folded panel keeps only the separator and one pixel.
  EXPECT_EQ(window.pnlCard->width(), TfmMain::kSeparatorWidth + 1);
  ASSERT_TRUE(window.close());

  const auto stored = ReadBack();
  EXPECT_EQ(stored->Main.Width, 1000);
  EXPECT_EQ(stored->Main.Height, 700);
  EXPECT_EQ(stored->Main.Left, 0);
  EXPECT_FALSE(stored->Main.IsMaximized);
  EXPECT_TRUE(stored->Main.IsShowPnlTree);
  // The tolerance allows for the rounding to whole pixels.
  EXPECT_NEAR(stored->Main.pnlTreeWidthRation, 0.25, 0.002);
  EXPECT_FALSE(stored->Main.IsShowPnlCard);
  EXPECT_NEAR(stored->Main.pnlCardWidthRation, 0.5, 0.002);  // the share from before the fold
  EXPECT_NEAR(stored->Main.pnlCategHeightRatio, 0.3, 0.02);
}

TEST_F(MainWindow, DamagedSettingsAreReportedAndTheRestLoaded) {
  WriteConfig("[Main]\nSelectedRowBG=not a colour\nWidth=abc\nHeight=650\n");
  TfmMain window;
  // Only the colour is reported, naming the file, line, section and key; the unreadable Width gets
  // no message.
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(codepage::ToUtf8(services->messages[0].text),
            "Ошибка загрузки настроек приложения.\r\n"
            "Config.ini, строка 2, [Main] SelectedRowBG: значение не является цветом");
  EXPECT_EQ(Settings->Main.Width, 800);  // unreadable numbers keep their defaults
  EXPECT_EQ(Settings->Main.Height, 650);
  EXPECT_TRUE(window.close());
  EXPECT_TRUE(std::filesystem::exists(folder / "Config.ini.bak"));  // the file as it was is kept
}

// The stored share 0.05 of 1000 is 50 pixels, so opening must raise the panel to its minimum.
TEST_F(MainWindow, TreePanelOpensToAtLeastHundredPixels) {
  WriteConfig("[Main]\nWidth=1000\nHeight=700\npnlTreeWidthRation=0.05\nIsShowPnlTree=0\n");
  TfmMain window;
  window.show();
  EXPECT_FALSE(window.IsTreePanelShown());
  EXPECT_EQ(window.pnlTree->width(), TfmMain::kSeparatorWidth + 1);
  // Opening through the action sets IsShowPnlTree and stores the share 0.1, even if the bars make
  // the panel wider than 100.
  window.Action("actViewCatAndFilterPanel")->trigger();
  // 100 pixels, or more where the tree bars beside the strip need it.
  const int bars = std::max(window.tbCategories->width(), window.tbFilters->width()) + TfmMain::kSeparatorWidth;
  const int opened = std::max(100, bars);
  EXPECT_EQ(window.pnlTree->width(), opened);
  EXPECT_DOUBLE_EQ(Settings->Main.pnlTreeWidthRation, 0.1);
  EXPECT_TRUE(Settings->Main.IsShowPnlTree);
  EXPECT_TRUE(window.IsTreePanelShown());
  // btnShowTree folds and reopens the panel as the action does.
  window.btnShowTree->click();
  EXPECT_FALSE(window.IsTreePanelShown());
  EXPECT_EQ(window.pnlTree->width(), TfmMain::kSeparatorWidth + 1);
  EXPECT_FALSE(Settings->Main.IsShowPnlTree);
  // The panel was wider than its share only to hold its bars whole: the share stays as it was opened.
  EXPECT_DOUBLE_EQ(Settings->Main.pnlTreeWidthRation, 0.1);
  window.btnShowTree->click();
  EXPECT_EQ(window.pnlTree->width(), opened);
  EXPECT_DOUBLE_EQ(Settings->Main.pnlTreeWidthRation, 0.1);
  window.close();
}

TEST_F(MainWindow, LifeCycleOpensAtStartAndDrivesTheEnabling) {
  TScript script;
  // The catalogue lies in the program's DemoDatabase folder, so the demo notice comes up.
  script.startupFile = folder / "DemoDatabase" / "DemoDataBase.kxb";
  TfmMain window(WithLifeCycle(script, {"-db:DemoDatabase/DemoDataBase.kxb"}));
  EXPECT_EQ(script.calls, std::vector<std::string>{"OpenStartupDatabase"});
  EXPECT_EQ(script.arguments, QStringList{"-db:DemoDatabase/DemoDataBase.kxb"});
  EXPECT_EQ(Utf8Of(window.windowTitle()), "Kadrolix 2.5.722   [" + script.startupFile.string() + "]");
  EXPECT_TRUE(window.pnlInfo->isVisibleTo(&window));  // the demo notice
  EXPECT_NE(Utf8Of(window.lblInfo->text()).find("демонстрационная база"), std::string::npos);
  // A click on Label1 hides the notice.
  Click(*window.Label1);
  EXPECT_FALSE(window.pnlInfo->isVisibleTo(&window));
  for (const char* name :
       {"actNewDB", "actLoadDB", "actSaveDB", "actSetPasswordDB", "actDBReadOnlyMode", "actShowBackupWindow"})
    EXPECT_TRUE(window.Action(name)->isEnabled()) << name;
  EXPECT_FALSE(window.btnSave->isEnabled());  // nothing modified yet
  script.modified = true;
  window.UpdateControls();
  EXPECT_TRUE(window.btnSave->isEnabled());

  // Read-only disables Save and Load but leaves New enabled.
  window.Action("actDBReadOnlyMode")->trigger();
  EXPECT_TRUE(window.Action("actDBReadOnlyMode")->isChecked());
  EXPECT_FALSE(window.Action("actSaveDB")->isEnabled());
  EXPECT_FALSE(window.btnSave->isEnabled());
  EXPECT_FALSE(window.Action("actLoadDB")->isEnabled());
  EXPECT_TRUE(window.Action("actNewDB")->isEnabled());
  window.Action("actNewDB")->trigger();
  // The disabled button runs nothing, so no SaveCatalogue is recorded here; the one in the list
  // comes from the click after read-only is switched off.
  window.btnSave->click();  // disabled: nothing runs
  window.Action("actDBReadOnlyMode")->trigger();
  EXPECT_FALSE(window.Action("actDBReadOnlyMode")->isChecked());
  EXPECT_TRUE(window.btnSave->isEnabled());
  window.btnSave->click();
  window.Action("actShowBackupWindow")->trigger();
  EXPECT_EQ(script.calls, (std::vector<std::string>{"OpenStartupDatabase", "SwitchReadOnlyMode", "NewCatalogue",
                                                    "SwitchReadOnlyMode", "SaveCatalogue", "ShowBackupWindow"}));

  // The recent list is built from the settings and hands the index over.
  Settings->Main.LastLoadedDbs = {"/a/one.kxb", "/b/two.kxb"};
  window.UpdateControls();
  // One menu entry per stored path, in the stored order.
  ASSERT_EQ(window.miLoadRecentDB->actions().size(), 2);
  EXPECT_EQ(Utf8Of(window.miLoadRecentDB->actions()[1]->text()), "/b/two.kxb");
  window.miLoadRecentDB->actions()[1]->trigger();
  EXPECT_EQ(script.calls.back(), "Recent1");
  window.close();
}

TEST_F(MainWindow, ClosingAsksTheLifeCycleFirst) {
  TScript script;
  script.startupFile = folder / "films.kxb";
  script.allowClose = false;
  TfmMain window(WithLifeCycle(script));
  window.show();
  EXPECT_FALSE(window.pnlInfo->isVisibleTo(&window));
  // QuerySaveChanges answers false: the window stays, the settings remain and no Config.ini is
  // written.
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(Settings);
  EXPECT_FALSE(std::filesystem::exists(folder / "Config.ini"));
  EXPECT_EQ(script.calls.back(), "QuerySaveChanges");  // an empty catalogue gets no backup reminder

  // One record makes the catalogue non-empty, so the backup reminder comes before the question.
  MainDataBase()->AppendRecord();
  script.allowClose = true;
  script.calls.clear();
  EXPECT_TRUE(window.close());
  EXPECT_EQ(script.calls, (std::vector<std::string>{"Remind1", "QuerySaveChanges", "CloseCatalogue"}));
  EXPECT_FALSE(MainDataBase());  // the catalogue goes with the window
  EXPECT_FALSE(Settings);
  EXPECT_TRUE(std::filesystem::exists(folder / "Config.ini"));
}

TEST_F(MainWindow, EscFollowsTheSetting) {
  TScript script;
  WriteConfig("[Main]\nEventIndexOnEscKeyPressed=0\n");
  TfmMain window(WithLifeCycle(script));
  window.show();
  // Index 0: Esc does nothing, which is checked after waiting longer than the delayed close.
  PressEsc(window);
  RunFor(250);
  EXPECT_TRUE(window.isVisible());

  Settings->Main.EventIndexOnEscKeyPressed = 2;
  PressEsc(window);
  // Index 2 minimizes at once.
  EXPECT_TRUE(window.isMinimized());
  window.showNormal();

  Settings->Main.EventIndexOnEscKeyPressed = 1;
  // Index 1 closes after timerCloseAppDelay fires.
  PressEsc(*window.sg);  // the window sees the key whichever control has the focus
  EXPECT_TRUE(window.isVisible());  // about 100 ms later
  EXPECT_TRUE(window.timerCloseAppDelay.isActive());
  RunFor(250);
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(Settings);
  // Without a catalogue in memory nothing is asked.
  EXPECT_EQ(script.calls, (std::vector<std::string>{"OpenStartupDatabase", "CloseCatalogue"}));
}

TEST_F(MainWindow, EscThatClosesStillAsksAboutChanges) {
  TScript script;
  script.startupFile = folder / "films.kxb";
  script.allowClose = false;
  TfmMain window(WithLifeCycle(script));
  window.show();
  PressEsc(window);
  // With no Esc setting written, Esc leads to a close, which asks the life cycle; refused, the
  // window stays.
  EXPECT_TRUE(WaitFor([&] { return script.calls.back() == "QuerySaveChanges"; }));
  EXPECT_TRUE(window.isVisible());
  script.allowClose = true;
  window.close();
}

TEST_F(MainWindow, FailedStartupStepLeavesNothingBehind) {
  TScript script;
  script.failStartup = true;
  try {
    // The exception from OpenStartupDatabase leaves the constructor with its message replaced by a
    // general one.
    TfmMain window(WithLifeCycle(script));
    FAIL() << "the window was made";
  } catch (const Exception& failure) {
    EXPECT_EQ(codepage::ToUtf8(failure.Message()), "Ошибка настройки базы.");
  }
  // Nothing of the failed start is left: no fmMain, no Settings and no settings file.
  EXPECT_EQ(fmMain, nullptr);
  EXPECT_FALSE(Settings);
  EXPECT_FALSE(std::filesystem::exists(folder / "Config.ini"));
}

TEST_F(MainWindow, SettingsThatCannotBeWrittenAreReportedAndTheWindowStillCloses) {
  // A folder in Config.ini's place: it cannot be read as the settings file nor replaced on close.
  std::filesystem::create_directory(folder / "Config.ini");  // neither readable nor replaceable as a file
  TfmMain window;
  window.show();
  // Messages from the start are counted, so only the close's own message is checked.
  const std::size_t atStart = services->messages.size();
  EXPECT_TRUE(window.close());
  EXPECT_FALSE(window.isVisible());
  ASSERT_EQ(services->messages.size(), atStart + 1);
  EXPECT_NE(codepage::ToUtf8(services->messages.back().text).find("сохранении настроек"), std::string::npos);
  // The folder is left as it was.
  EXPECT_TRUE(std::filesystem::is_directory(folder / "Config.ini"));
  EXPECT_FALSE(Settings);
}

TEST_F(MainWindow, CreditLabelAndPanelTitlesRouteTheirClicks) {
  TfmMain window;
  window.show();
  Click(*window.lblAuthor);
  ASSERT_EQ(services->openedUrls.size(), 1u);
  // Mode 0 opens the support page, the other modes the home page.
  const std::string expected = window.CreditLabelMode() == 0 ? "https://kadrolix.example.org/support/"
                                                             : "https://kadrolix.example.org/";
  EXPECT_EQ(services->openedUrls[0], expected);
  window.Action("actProgForum")->trigger();
  EXPECT_EQ(services->openedUrls.back(), "https://kadrolix.example.org/forum/");

  // A title click opens the other tree to half the height when it was folded down.
  const int total = window.spltCatFilter->sizes()[0] + window.spltCatFilter->sizes()[1];
  window.spltCatFilter->setSizes({total, 0});
  const int folded = window.spltCatFilter->sizes()[1];
  Click(*window.pnlCatTitle);
  // A click on the title opens the lower tree to half of the total height.
  EXPECT_EQ(window.spltCatFilter->sizes()[1], total / 2);
  window.spltCatFilter->setSizes({total - folded - 40, folded + 40});
  Click(*window.pnlCatTitle);  // open already: stays
  EXPECT_EQ(window.spltCatFilter->sizes()[1], folded + 40);
  window.close();
}

TEST_F(MainWindow, ModulesWithSettingsOfTheirOwnAttachBeforeTheLoadAndEndAfterTheSave) {
  WriteConfig("[Main]\nTableMode=1\n");
  std::vector<std::string> events;
  TfmMain::TStartup startup;
  // TableMode is 1 in the file, so a still-default 0 here shows that settingsMade runs before the
  // load.
  startup.settingsMade = [&](TSettings& settings) {
    events.push_back(settings.Main.TableMode == 0 ? "made before load" : "made after load");
  };
  // SetViewMode(0) below changes TableMode; finding 0 in the file shows the settings were saved
  // before settingsEnding ran.
  startup.settingsEnding = [&] {
    // Still there, and already written: the file holds what the window changed.
    ASSERT_TRUE(Settings);
    std::ifstream file(folder / "Config.ini");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    events.push_back(text.find("TableMode=0") != std::string::npos ? "ending after save" : "ending before save");
  };
  {
    TfmMain window(std::move(startup));
    window.SetViewMode(0);
    window.close();
  }
  EXPECT_EQ(events, (std::vector<std::string>{"made before load", "ending after save"}));
}

TEST_F(MainWindow, StatusBarFiguresEndInAnEllipsisAndKeepApart) {
  TfmMain window;
  window.resize(900, 600);
  window.show();
  // Texts long enough to compete for the bar's width.
  const QString size = QString::fromUtf8("612946,42 ГБ / 612946,42 ГБ");
  window.lblStatBarSize->setText(size);
  window.lblStatBarTime->setText(QString::fromUtf8("1234 дней 23:59"));
  window.lblStatBarRecCount->setText(QStringLiteral("100000 / 100000"));
  // processEvents lets the layout settle before the shown texts are read.
  QCoreApplication::processEvents();
  for (QLabel* label : {window.lblStatBarRecCount, window.lblStatBarTime, window.lblStatBarSize}) {
    const auto* elided = dynamic_cast<const TElidedLabel*>(label);
    ASSERT_TRUE(elided);
    const QString shown = elided->ShownText();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    if (shown != label->text()) {
      // 0x2026 is the horizontal ellipsis; the text before it must be the start of the full text.
      ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
      EXPECT_TRUE(label->text().startsWith(shown.chopped(1))) << shown.toStdString();
    }
  }
  // A window as wide as this one shows every figure whole: a section grows to its text, taking the room
  // the others do not need.
  for (QLabel* label : {window.lblStatBarRecCount, window.lblStatBarTime, window.lblStatBarSize})
    EXPECT_EQ(dynamic_cast<const TElidedLabel*>(label)->ShownText(), label->text());
  // The sections do not touch: each one's text ends before the next one begins.
  const QWidget* sections[] = {window.lblStatBarRecCount->parentWidget(), window.lblStatBarTime->parentWidget(),
                               window.lblStatBarSize->parentWidget(), window.lblStatBarSelected->parentWidget()};
  // right() + 1 is the first pixel after a section, so less-than demands a gap of at least one
  // pixel.
  for (std::size_t i = 0; i + 1 < std::size(sections); ++i)
    EXPECT_LT(sections[i]->geometry().right() + 1, sections[i + 1]->geometry().left()) << i;
  window.close();
}

// ---- The background image downloader in the status bar ----------------------------------------------------

#include <QBuffer>
#include <QImage>

#include "ImageDownloaderU.h"
#include "LoopbackHttpServer.h"
#include "fmTrayPopupU.h"

namespace {

// The bytes of a single-colour picture of the given size, made by SolidPicture in JPEG format.
std::string JpegBytes(int width, int height) { return SolidPicture(width, height, "JPG", QColor(40, 120, 200)); }

// A main window over a new catalogue that shows a downloader held paused.
class MainWindowDownloads : public MainWindow {
 protected:
  // AutoResume off keeps the added downloads queued until resumed, so the paused status can be
  // read; the downloader is handed over through TStartup, so the window shows its state.
  std::unique_ptr<TfmMain> Start() {
    script.startupFile = folder / "films.kxb";
    downloader.AutoResume = false;
    TfmMain::TStartup startup = WithLifeCycle(script);
    startup.imageDownloader = &downloader;
    return std::make_unique<TfmMain>(std::move(startup));
  }
  TScript script;
  // Its files go to the TMP folder inside the test folder.
  TImageDownloader downloader{nullptr, folder / "TMP"};
};

// The main window with the web data module (no plug-ins) and three records.
class MainWindowWebSearch : public MainWindow {
 protected:
  // The web module is made before the window; the records are added after the window, so the data
  // set is refreshed and the grid redrawn before use.
  void SetUp() override {
    MainWindow::SetUp();
    CreateWebDataModule(folder / "Plugins");
    script.startupFile = folder / "films.kxb";
    window = std::make_unique<TfmMain>(WithLifeCycle(script));
    for (const char* name : {"One", "Two", "Three"}) {
      const int key = MainDataBase()->AppendRecord();
      MainDataBase()->SetValue(key, "Name", Variant(std::string(name)));
      keys.push_back(key);
    }
    MainDataSet()->Refresh();
    window->RefreshGrid();
  }
  // The window goes before the web module it uses, and both go before the base class closes the
  // catalogue.
  void TearDown() override {
    window.reset();
    DestroyWebDataModule();
    MainWindow::TearDown();
  }
  TScript script;
  std::unique_ptr<TfmMain> window;
  std::vector<int> keys;
};

}  // namespace

// Two or more marked records ask whether to walk them all; the web-search window gets the keys chosen, and
// afterwards the grid shows the record it worked on last.
TEST_F(MainWindowWebSearch, MarkedRecordsAreAskedAboutABatchAndSearched) {
  const struct {
    const char* name;
    int current;              // index into keys
    std::vector<int> marked;  // indexes into keys
    int answer;               // 0 cancel, 1 batch, 2 ordinary
    bool asked;
    std::vector<int> searched;  // indexes into keys; empty: no window
  } cases[] = {
      {"the current record, no question", 1, {}, 0, false, {1}},
      {"one marked record, no question", 0, {2}, 0, false, {2}},
      {"a batch over the marked", 1, {0, 2}, 1, true, {0, 2}},
      {"an ordinary search of the first marked", 0, {2, 1}, 2, true, {2}},
      {"cancelled", 1, {0, 1, 2}, 0, true, {}},
  };
  // Enabled because the script's start made a catalogue.
  ASSERT_TRUE(window->Action("actWebSearch")->isEnabled());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window->SelectRecordByKey(keys[static_cast<std::size_t>(c.current)]);
    TSelectedKeys& marks = window->Grids().SelectedKeys();
    marks.Clear();
    for (int i : c.marked) marks.SelectKey(keys[static_cast<std::size_t>(i)]);
    bool asked = false;
    std::string count;
    std::vector<int> searched;
    // trigger() runs the question and the search window modally, so this timer, polling every 5
    // ms, answers them from inside those loops.
    QTimer answering;
    answering.setInterval(5);
    QObject::connect(&answering, &QTimer::timeout, [&] {
      if (auto* question = qobject_cast<TfmWebSearchType*>(QApplication::activeModalWidget())) {
        asked = true;
        count = Utf8Of(question->rbBatchWebSearch->text());
        // Answer 2 picks the ordinary search before OK; answer 0 cancels.
        if (c.answer == 2) question->rbStandardWebSearch->setChecked(true);
        (c.answer == 0 ? question->btnCancel : question->btnOk)->click();
      } else if (auto* search = qobject_cast<TfmWebSearch*>(QApplication::activeModalWidget())) {
        searched = search->Rules().Keys();
        search->btnClose->click();
      }
    });
    answering.start();
    // Returns only after every modal window it opened has been closed by the timer.
    window->Action("actWebSearch")->trigger();
    answering.stop();
    EXPECT_EQ(asked, c.asked);
    if (c.asked) {
      // The batch choice's label counts the marked records.
      EXPECT_EQ(count, "Пакетный Веб-поиск (записей: " + std::to_string(c.marked.size()) + ")");
    }
    std::vector<int> expected;
    for (int i : c.searched) expected.push_back(keys[static_cast<std::size_t>(i)]);
    EXPECT_EQ(searched, expected);
    // Closed at once: the first record is the one it worked on last.
    if (!expected.empty()) {
      EXPECT_EQ(dmWeb->GetSearchRecordKey(), expected.front());
      EXPECT_EQ(MainDataSet()->KeyAt(window->Grids().CurrentRow()), expected.front());
    }
  }
}

// The main window fills the screen, so its status bar runs along the screen's bottom: the notice of queued
// images comes to rest above the bar and leaves the download counter in view; "Прервать" of the group
// empties the counter at once.
TEST_F(MainWindowDownloads, TheQueueNoticeLeavesTheStatusBarInViewAndAbortingAGroupEmptiesTheCounter) {
  TLoopbackHttpServer server;
  const auto started = Start();
  TfmMain& window = *started;
  ASSERT_TRUE(MainDataBase());
  // The window fills the available screen, so its status bar runs along the screen's bottom.
  const QRect screen = window.screen()->availableGeometry();
  // The notice is told which screen to place itself on.
  window.fmTrayPopup->SetScreen(window.screen());
  window.setGeometry(screen);
  window.show();
  RunFor(50);
  const QRect bar(window.statusBar()->mapToGlobal(QPoint(0, 0)), window.statusBar()->size());
  ASSERT_GE(bar.bottom(), screen.bottom() - 40) << "the bar lies along the screen's bottom";
  const int key = MainDataBase()->AppendRecord();
  MainDataBase()->SetValue(key, "Name", Variant(std::string("Сталкер"_w)));

  // Adding to the paused queue brings up the notice; the wait covers its slide-in.
  downloader.Add(key, server.Url("/poster.jpg"));
  ASSERT_TRUE(WaitFor([&] { return window.fmTrayPopup->isVisible() && !window.fmTrayPopup->IsSliding(); }));
  EXPECT_EQ(Utf8Of(window.fmTrayPopup->lblMessage->text()), "Изображения добавлены в очередь загрузки");
  const QRect notice = window.fmTrayPopup->geometry();
  EXPECT_EQ(notice.height(), kTrayPopupHeight);
  EXPECT_FALSE(notice.intersects(bar)) << "notice " << notice.y() << ".." << notice.bottom() << ", bar from " << bar.y();
  EXPECT_TRUE(screen.contains(notice));
  // Nothing is done yet and one image is queued.
  EXPECT_EQ(Utf8Of(window.lblStatBarImageDownload->text()), "0% (1)");

  // Without a window to keep clear the notice rests at its usual place at the screen's bottom.
  window.hide();
  window.fmTrayPopup->ShowTrayPopup("x", "y", 0, 0);
  ASSERT_TRUE(WaitFor([&] { return !window.fmTrayPopup->IsSliding(); }));
  // With the window hidden, the notice rests 20 pixels above the screen's bottom.
  EXPECT_EQ(window.fmTrayPopup->geometry().bottom(), screen.bottom() - 20);
  window.show();

  // Clearing the record's group returns true and empties the counter before the call returns.
  EXPECT_TRUE(downloader.ClearGroup(downloader.IndexOfGroup(key)));
  EXPECT_TRUE(window.lblStatBarImageDownload->text().isEmpty());
}

TEST_F(MainWindowDownloads, DownloadStatusFollowsTheQueueAndStoredImagesShowInTheCard) {
  TLoopbackHttpServer server;
  TLoopbackResponse poster, broken;
  poster.body = JpegBytes(300, 400);
  // An HTML page under a picture's name, so this download fails.
  broken.body = "<html>no</html>";
  server.Route("/poster.jpg", poster);
  server.Route("/broken.jpg", broken);
  const auto started = Start();
  TfmMain& window = *started;
  ASSERT_TRUE(MainDataBase());
  const int key = MainDataBase()->AppendRecord();
  MainDataBase()->SetValue(key, "Name", Variant(std::string("Сталкер"_w)));
  MainDataSet()->Refresh();
  window.RefreshGrid();
  window.SelectRecordByKey(key);
  EXPECT_TRUE(window.Action("actImageDownloadManager")->isEnabled());
  EXPECT_TRUE(window.lblStatBarImageDownload->text().isEmpty());

  // Queued and paused: the status shows the share done and the count; the notice names the film.
  downloader.Add(key, server.Url("/poster.jpg"));
  downloader.Add(key, server.Url("/broken.jpg"));
  // No share done, two images queued.
  EXPECT_EQ(Utf8Of(window.lblStatBarImageDownload->text()), "0% (2)");
  EXPECT_EQ(Utf8Of(window.fmTrayPopup->lblMessage->text()), "Изображения добавлены в очередь загрузки");
  EXPECT_EQ(Utf8Of(window.fmTrayPopup->lblMovieName->text()), "Сталкер");
  // The icon's tooltip offers to start the paused queue.
  EXPECT_EQ(Utf8Of(window.imgStatBarImageDownload->toolTip()), "Стартовать загрузку изображений");
  EXPECT_NE(Utf8Of(window.lblStatBarImageDownload->toolTip()).find("Сталкер"), std::string::npos);

  // A click on the icon starts the queue; when it is done the status empties, the notice counts the
  // failure and the card's images include the stored one.
  Click(*window.imgStatBarImageDownload);
  EXPECT_FALSE(downloader.IsPaused());
  // The queue empties on the downloader's thread; its notice and the status reach the window a moment
  // later, each by its own queued call.
  ASSERT_TRUE(WaitFor([&] {
    return downloader.IsEmpty() && Utf8Of(window.fmTrayPopup->lblMessage->text()).starts_with("Изображения загружены") &&
           window.lblStatBarImageDownload->text().isEmpty();
  }));
  // The poster is stored and the broken page counts as one error.
  EXPECT_EQ(Utf8Of(window.fmTrayPopup->lblMessage->text()), "Изображения загружены   (1 ошибок)");
  // The border colour is the one for a single error.
  EXPECT_EQ(window.fmTrayPopup->BorderColor(), TrayPopupBorderColor(1));
  ASSERT_EQ(window.CurrentRecordImages.size(), 1u);
  // The stored picture is named 000.jpg in the record's folder, and the catalogue is marked
  // modified.
  EXPECT_EQ(window.CurrentRecordImages[0].filename(), "000.jpg");
  EXPECT_TRUE(DataBaseModified());

  // With the queue empty a click on the icon changes nothing.
  downloader.PauseDownloads();
  Click(*window.imgStatBarImageDownload);
  EXPECT_TRUE(downloader.IsPaused());
  window.close();
}

// Downloads meant to replace a record's old image all fail: the image stays the record's, and the notice
// says so.
TEST_F(MainWindowDownloads, OldImagesKeptForFailedDownloadsAreNoticed) {
  TLoopbackHttpServer server;
  const auto started = Start();
  TfmMain& window = *started;
  const int key = MainDataBase()->AppendRecord();
  MainDataBase()->SetValue(key, "Name", Variant(std::string("Сталкер"_w)));
  // An old image is written into the record's folder.
  const std::filesystem::path old = GetRecordFolder(key) / "000.jpg";
  std::ofstream(old, std::ios::binary) << JpegBytes(30, 40);
  const std::uint64_t hold = NewReplacementId();
  // The old image is held under a new id, to be replaced by the download carrying that id.
  HoldForReplacement(OpenCatalogue().Pending, hold, key, {old});

  // No route is set for this path, so the download fails.
  downloader.Add(key, server.Url("/missing.jpg"), hold);
  downloader.ResumeDownloads();
  ASSERT_TRUE(WaitFor([&] {
    return downloader.IsEmpty() &&
           Utf8Of(window.fmTrayPopup->lblMessage->text()) != "Изображения добавлены в очередь загрузки";
  }));
  EXPECT_EQ(Utf8Of(window.fmTrayPopup->lblMessage->text()), "Новые изображения не загружены, старые оставлены");
  EXPECT_EQ(Utf8Of(window.fmTrayPopup->lblMovieName->text()), "Сталкер");
  EXPECT_EQ(window.fmTrayPopup->BorderColor(), TrayPopupBorderColor(1));
  // Nothing is left waiting for deletion, and the record counts one image, the old one.
  EXPECT_TRUE(PendingImageDeletions().empty());
  EXPECT_EQ(MainDataBase()->GetValue(key, "ImageCount").ToInteger(), 1);
  window.close();
}

TEST_F(MainWindowDownloads, ClearingTheDownloadQueueEmptiesTheDownloadStatus) {
  const auto started = Start();
  TfmMain& window = *started;
  const int key = MainDataBase()->AppendRecord();
  // The queue is held paused, so the status shows the queued item.
  downloader.Add(key, "http://127.0.0.1:9/a.jpg");
  EXPECT_EQ(Utf8Of(window.lblStatBarImageDownload->text()), "0% (1)");
  // Clearing the queue empties both the text and the tooltip.
  downloader.Clear();
  EXPECT_TRUE(window.lblStatBarImageDownload->text().isEmpty());
  EXPECT_TRUE(window.lblStatBarImageDownload->toolTip().isEmpty());
  window.close();
}

TEST_F(MainWindow, TheManualUpdateCheckTellsAnErrorPageFromTheLatestVersion) {
  TLoopbackHttpServer server;
  // The request path carries the installation key, as the updater builds it.
  const std::string path = "/update/update.php?key=" + TUpdater::GetInstallationKey();
  TLoopbackResponse answer;
  answer.status = 404;
  answer.body = "<html>Not found</html>";
  server.Route(path, answer);
  TfmMain window;
  Settings->Update.ServerUrl = server.Url("/");
  // An old date, so that the check's new date can be seen.
  Settings->Update.LastUpdateDate = "01.01.2000";
  window.Action("actProgCheckUpdates")->trigger();
  // A second request while the first runs is refused.
  window.Action("actProgCheckUpdates")->trigger();
  ASSERT_TRUE(WaitFor([&] { return services->messages.size() >= 2; }));
  // The refusal comes first, since the second trigger runs before the first check has an answer.
  EXPECT_EQ(services->messages[0].text, "Проверка обновлений уже идет."_w);
  EXPECT_EQ(services->messages[1].caption, "Проверка обновлений"_w);
  EXPECT_EQ(services->messages[1].text.rfind("Возникла ошибка в процессе проверки обновлений."_w, 0), 0u);
  // Even a failed check stores today as the last check's date, and no update is offered.
  EXPECT_EQ(Settings->Update.LastUpdateDate, TodayDateText());
  EXPECT_FALSE(window.btnUpdater->isVisibleTo(&window));

  answer.status = 200;
  // The list names a version whose last part, 9, is below the running build's 722, so the answer
  // is that everything is current.
  answer.body = "<update><item name=\"Kadrolix\"><version value=\"2.5.9\"></version></item></update>";
  server.Route(path, answer);
  window.Action("actProgCheckUpdates")->trigger();
  ASSERT_TRUE(WaitFor([&] { return services->messages.size() == 3; }));
  EXPECT_EQ(services->messages[2].text, "У Вас самая последняя версия программы и плагинов."_w);
  EXPECT_TRUE(window.close());
}
