// The main window with the program's own dialogs, loading window and Qt services, as main() joins them:
// the keyboard after start and after an opening, and the messages of a failed load or save.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QWindow>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QListView>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CatalogueFileU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "DefaultSchemaU.h"
#include "EventLoop.h"
#include "LifeCycleCommandsU.h"
#include "LifeCycleDialogsU.h"
#include "QtServicesU.h"
#include "SDataBaseU.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "dmMainU.h"
#include "fmLoadingU.h"
#include "fmMainU.h"

namespace fs = std::filesystem;

namespace {

void MakeCatalogue(const fs::path& file, int records) {
  fs::create_directories(file.parent_path());
  TSDataBase db;
  AddDefaultFields(db, file);
  db.Signature = kCatalogueSignature;
  db.SetVersion(kCurrentCatalogueVersion);
  for (int i = 0; i < records; ++i) db.SetValue(db.AppendRecord(), "Name", "Film " + std::to_string(i));
  std::string error;
  ASSERT_TRUE(db.SaveToFile(file, &error)) << error;
}

// What a message box saw of the screen when it came up; it is answered with its escape button.
struct TShownBox {
  QString text;
  QWidget* owner = nullptr;
  bool loadingVisible = false;
};

class MainWindowRealDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(folder.path());
    previous = SetServices(std::unique_ptr<TServices>(services = new TQtServices));
    // Every message box that comes up is noted and answered.
    QObject::connect(&boxWatch, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || std::find(answered.begin(), answered.end(), box) != answered.end()) return;
      answered.push_back(box);
      const auto* loading = window ? window->findChild<TfmLoading*>() : nullptr;
      boxes.push_back({box->text(), box->parentWidget(), loading && loading->isVisible()});
      box->escapeButton()->click();
    });
    boxWatch.start(5);
  }
  void TearDown() override {
    boxWatch.stop();
    if (window) window->close();
    window.reset();
    services->SetOwner(nullptr);
    SetServices(std::move(previous));
    if (MainDataBase()) CloseDataBase();
    SetProgramFolder({});
  }

  // The window made, shown and idle, as main() does it.
  void Start(const QStringList& arguments) {
    window = std::make_unique<TfmMain>(TfmMain::TStartup{arguments, [](TCatalogueShell& shell) {
      return std::make_unique<TLifeCycleCommands>(
          shell, std::make_unique<TWidgetLifeCycleDialogs>(shell.OwnerWindow()), *Settings);
    }});
    services->SetOwner(window.get());
    window->show();
    ASSERT_TRUE(WaitIdle());
    Settings->Backup.IsRemindAboutBackupOnExit = false;
  }
  bool WaitIdle() {
    const bool idle = WaitFor([&] { return !window->Commands()->IsBusy(); });
    RunFor(50);  // the queued activations and the last messages
    return idle;
  }
  // The recent list's first entry opened, as a click on it.
  void OpenFromRecentList(const fs::path& file) {
    Settings->Main.LastLoadedDbs = {codepage::PathText(file)};
    window->Commands()->RecentDatabaseClick(0);
    ASSERT_TRUE(WaitIdle());
  }

  TTempFolder folder;
  TQtServices* services = nullptr;
  std::unique_ptr<TServices> previous;
  std::unique_ptr<TfmMain> window;
  QTimer boxWatch;
  std::vector<QPointer<QMessageBox>> answered;
  std::vector<TShownBox> boxes;
};

}  // namespace

TEST_F(MainWindowRealDialogs, GridHoldsTheKeyboardAfterStartAndAfterAnOpen) {
  MakeCatalogue(folder / "films" / "Small.kxb", 3);
  MakeCatalogue(folder / "other" / "Big.kxb", 5);
  Start({"-db:films/Small.kxb"});
  EXPECT_EQ(QApplication::activeWindow(), window.get());
  ASSERT_EQ(QApplication::focusWidget(), window->sg);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(window->Grids().CurrentRow(), 1);
  // Ctrl+T: the thumbnails take the keyboard from the table, and back.
  QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(window->sgThumb));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), window->sg);

  OpenFromRecentList(folder / "other" / "Big.kxb");
  ASSERT_EQ(MainDataBase()->RecordCount(), 5);
  EXPECT_EQ(QApplication::activeWindow(), window.get());
  ASSERT_EQ(QApplication::focusWidget(), window->sg);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
  EXPECT_EQ(window->Grids().CurrentRow(), 4);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindowRealDialogs, AnOpenThroughTheMenuLeavesTheKeyboardWithTheGrid) {
  MakeCatalogue(folder / "films" / "Small.kxb", 3);
  const fs::path other = folder / "other" / "Big.kxb";
  MakeCatalogue(other, 5);
  Start({"-db:films/Small.kxb"});

  // The file dialog is answered with the other catalogue as soon as it is up.
  QTimer fileDialogWatch;
  QObject::connect(&fileDialogWatch, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    dialog->selectFile(QString::fromStdString(other.string()));
    static_cast<QDialog*>(dialog)->accept();
  });
  fileDialogWatch.start(5);

  for (int round = 0; round < 2; ++round) {
    // База > Загрузить, with the mouse.
    QMenuBar* bar = window->MainMenu;
    QAction* baseMenu = bar->actions().at(0);
    ASSERT_EQ(baseMenu->text(), QString::fromUtf8("База"));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(baseMenu).center());
    ASSERT_TRUE(WaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QAction* load = window->Action("actLoadDB");
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(load).center());
    ASSERT_TRUE(WaitFor([&] { return MainDataBase()->FileName == other && !window->Commands()->IsBusy(); }));
    RunFor(100);

    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(QApplication::activeWindow(), window.get());
    EXPECT_EQ(QGuiApplication::focusWindow(), window->windowHandle());
    ASSERT_EQ(QApplication::focusWidget(), window->sg);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(window->Grids().CurrentRow(), 1);
  }
  EXPECT_TRUE(boxes.empty());
}

// A window manager may answer a short-lived window's activation only after that window has gone again (the
// loading window of a quick open), or the window may hide while it holds the keyboard with no focus change
// following (a save's loading window): either way the main window takes the keyboard back rather than leave
// it to a hidden window.
TEST_F(MainWindowRealDialogs, AShortLivedWindowLeavesTheKeyboardWithTheGridWhenItsActivationComesLateOrEarly) {
  MakeCatalogue(folder / "films" / "Small.kxb", 3);
  Start({"-db:films/Small.kxb"});
  for (const bool activeBeforeItHides : {false, true}) {
    SCOPED_TRACE(activeBeforeItHides ? "active before it hides" : "activated after it has gone");
    QWidget gone(window.get(), Qt::Dialog);
    bool reached = false;  // the activation has reached the short-lived window
    const QMetaObject::Connection watching =
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &gone,
                         [&](QWindow* focus) { reached |= focus == gone.windowHandle(); });
    gone.show();
    gone.activateWindow();
    if (activeBeforeItHides) {
      ASSERT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == gone.windowHandle(); }));
    }
    gone.hide();
    ASSERT_TRUE(WaitFor([&] {
      return reached && QGuiApplication::focusWindow() == window->windowHandle() &&
             QApplication::activeWindow() == window.get() && QApplication::focusWidget() == window->sg;
    })) << "the keyboard did not come back to the grid";
    QObject::disconnect(watching);
    EXPECT_EQ(QGuiApplication::focusWindow(), window->windowHandle());
    EXPECT_EQ(QApplication::activeWindow(), window.get());
    ASSERT_EQ(QApplication::focusWidget(), window->sg);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(window->Grids().CurrentRow(), 1);
  }
}

namespace {
// Frees a window on a posted event that goes before the ones already waiting.
class TFreeFirst : public QObject {
 public:
  explicit TFreeFirst(QWidget*& doomed) : doomed_(doomed) {}
  void Post() { QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority); }
  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QObject::event(event);
    delete doomed_;
    doomed_ = nullptr;
    return true;
  }

 private:
  QWidget*& doomed_;
};
}  // namespace

// The late activation reaches a short-lived window that is freed before the main window looks after the
// keyboard (a job's loading window goes with its job): the toolkit then has no focus window at all, and the
// main window's shortcuts (Ctrl+E, the export) work only once it takes the keyboard back.
TEST_F(MainWindowRealDialogs, AShortLivedWindowFreedAfterItsLateActivationLeavesTheKeyboardWithTheMainWindow) {
  MakeCatalogue(folder / "films" / "Small.kxb", 3);
  Start({"-db:films/Small.kxb"});
  QWidget* gone = new QWidget(window.get(), Qt::Dialog);
  TFreeFirst freeing(gone);
  const QMetaObject::Connection watching =
      QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &freeing, [&](QWindow* focus) {
        if (gone && focus == gone->windowHandle() && !gone->isVisible()) freeing.Post();
      });
  gone->show();
  gone->activateWindow();
  gone->hide();
  ASSERT_TRUE(WaitFor([&] { return !gone; })) << "the activation did not reach the hidden window";
  QObject::disconnect(watching);
  ASSERT_TRUE(WaitFor([&] {
    return QGuiApplication::focusWindow() == window->windowHandle() && QApplication::activeWindow() == window.get();
  })) << "the keyboard did not come back to the main window";
  EXPECT_EQ(QGuiApplication::focusWindow(), window->windowHandle());
  EXPECT_EQ(QApplication::activeWindow(), window.get());
  bool exported = false;
  QTimer::singleShot(0, [&] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      exported = true;
      dialog->reject();
    }
  });
  QTest::keyClick(window->sg, Qt::Key_E, Qt::ControlModifier);
  EXPECT_TRUE(exported) << "Ctrl+E opened no export window";
}

TEST_F(MainWindowRealDialogs, FailedLoadAndSaveShowTheirMessagesAboveEverythingOnceTheLoadingWindowHasGone) {
  const fs::path films = folder / "films" / "Small.kxb";
  MakeCatalogue(films, 3);
  const fs::path damaged = folder / "damaged" / "Damaged.kxb";
  MakeCatalogue(damaged, 20);
  const std::string bytes = ReadBytes(damaged);
  WriteBytes(damaged, bytes.substr(0, bytes.size() - 200));
  Start({"-db:films/Small.kxb"});

  OpenFromRecentList(damaged);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(boxes[0].loadingVisible);
  EXPECT_EQ(boxes[0].owner, window.get());
  EXPECT_TRUE(boxes[0].text.contains(QString::fromUtf8("Открытой осталась прежняя база")));
  EXPECT_EQ(MainDataBase()->FileName, films);  // the old catalogue is still shown
  EXPECT_EQ(MainDataSet()->Count(), 3);
  EXPECT_EQ(QApplication::focusWidget(), window->sg);

  // A catalogue file without its write bit is refused by the save.
  fs::permissions(films, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  MainDataBase()->SetValue(MainDataBase()->AppendRecord(), "Name", std::string("New"));
  DataBaseModified() = true;
  window->UpdateControls();
  window->Action("actSaveDB")->trigger();
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_FALSE(boxes[1].loadingVisible);
  EXPECT_EQ(boxes[1].owner, window.get());
  EXPECT_TRUE(DataBaseModified());
  fs::permissions(films, fs::perms::owner_write, fs::perm_options::add);
  DataBaseModified() = false;
}
