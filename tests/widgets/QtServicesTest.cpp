/*
 * Tests the Qt side of the services: message box flags turned into Qt buttons, icons and answers,
 * text and password input converted to and from the code page, file dialog filters and start
 * folders, refused URL schemes, today's date and calls made from a worker thread. Each test that
 * opens a real dialog arms a timer before the blocking call, so its lambda runs inside the
 * dialog's own event loop, finds the dialog through activeModalWidget and answers it. A single
 * shot is used when exactly one dialog appears. A repeating 5 ms timer is used where dialogs
 * follow one another or appear at an unknown moment.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

#include "CodePageU.h"
#include "QtBytes.h"
#include "QtServicesU.h"
#include "TempFolder.h"
#include "TestFiles.h"

TEST(QtServices, MessageBoxFlagsGiveButtonsAndIcon) {
  using B = QMessageBox;
  // One row per flag combination: the button set, icon and Escape button expected of the box built
  // from it.
  const struct {
    unsigned flags;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon;
    QMessageBox::StandardButton escape;
  } cases[] = {
      {MB_OK, B::Ok, B::NoIcon, B::Ok},
      {MB_OKCANCEL | MB_ICONWARNING, B::Ok | B::Cancel, B::Warning, B::Cancel},
      {MB_YESNO | MB_ICONQUESTION, B::Yes | B::No, B::Question, B::No},
      {MB_YESNOCANCEL | MB_ICONERROR, B::Yes | B::No | B::Cancel, B::Critical, B::Cancel},
      {MB_OK | MB_ICONINFORMATION, B::Ok, B::Information, B::Ok},
  };
  for (const auto& c : cases) {
    const auto box = BuildMessageBox(nullptr, std::string("Ошибка"_w), std::string("Файл не найден"_w), c.flags);
    EXPECT_EQ(box->standardButtons(), c.buttons) << c.flags;
    EXPECT_EQ(box->icon(), c.icon) << c.flags;
    // standardButton maps the Escape button back to its enum, so Escape on a Yes/No box answers
    // No, not Yes.
    EXPECT_EQ(box->standardButton(box->escapeButton()), c.escape) << c.flags;
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8("Ошибка"));
    EXPECT_EQ(box->text(), QString::fromUtf8("Файл не найден"));
  }
  // With empty strings and no icon flag only the Russian button captions are checked.
  const auto box = BuildMessageBox(nullptr, "", "", MB_YESNOCANCEL);
  EXPECT_EQ(box->button(QMessageBox::Yes)->text(), QString::fromUtf8("Да"));
  EXPECT_EQ(box->button(QMessageBox::No)->text(), QString::fromUtf8("Нет"));
  EXPECT_EQ(box->button(QMessageBox::Cancel)->text(), QString::fromUtf8("Отмена"));
  // MessageBoxResult maps the pressed Qt button to the ID values that callers compare against.
  EXPECT_EQ(MessageBoxResult(QMessageBox::Yes), IDYES);
  EXPECT_EQ(MessageBoxResult(QMessageBox::No), IDNO);
  EXPECT_EQ(MessageBoxResult(QMessageBox::Ok), IDOK);
  EXPECT_EQ(MessageBoxResult(QMessageBox::Cancel), IDCANCEL);
}

// Presses a button of the next modal message box once it is shown.
void PressLater(QMessageBox::StandardButton button) {
  // With a zero delay the lambda fires only once the caller is blocked in the box's event loop, so
  // the box is already the active modal widget; a failing ASSERT returns only from the lambda.
  QTimer::singleShot(0, [button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    box->button(button)->click();
  });
}

TEST(QtServices, MessageBoxAnswersThePressedButton) {
  TQtServices services;
  // The press is armed before the call because MessageBox returns only after a button is pressed.
  PressLater(QMessageBox::No);
  EXPECT_EQ(services.MessageBox("Kadrolix", std::string("Сохранить?"_w), MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
  PressLater(QMessageBox::Cancel);
  EXPECT_EQ(services.MessageBox("Kadrolix", "?", MB_YESNOCANCEL), IDCANCEL);
}

TEST(QtServices, PasswordInputHidesTextAndReturnsWindows1251) {
  TQtServices services;
  // The dialog must hide what is typed and start with the text passed in value before it is
  // replaced.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->textEchoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->textValue(), QString::fromUtf8("старый"));
    dialog->setTextValue(QString::fromUtf8("пароль"));
    dialog->accept();
  });
  std::string value(std::string("старый"_w));
  ASSERT_TRUE(services.InputQuery("Kadrolix", "?", value, true));
  EXPECT_EQ(value, std::string("пароль"_w));

  // Closing the dialog instead of accepting it is a cancel: InputQuery returns false and value
  // keeps its last content.
  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
  EXPECT_FALSE(services.InputQuery("Kadrolix", "?", value, false));
  EXPECT_EQ(value, std::string("пароль"_w));
}

TEST(QtServices, FileDialogFilters) {
  const struct {
    std::string filter;
    const char* qt;
  } cases[] = {
      {"", ""},
      {std::string("Базы данных|*.kxb"_w), "Базы данных (*.kxb)"},
      {"Pictures|*.jpg;*.png|All|*.*", "Pictures (*.jpg *.png);;All (*.*)"},
      {"Broken|", "Broken ()"},
      {"Odd", ""},
      // Patterns the description names already are shown once, in Qt's spelling.
      {std::string("База Kadrolix (*.kxb)|*.kxb"_w), "База Kadrolix (*.kxb)"},
      {"Pictures (*.gif;*.jpg;)|*.gif;*.jpg;|All files (*.*)|*.*", "Pictures (*.gif *.jpg);;All files (*.*)"},
      // A bracket that is not the pattern list stays part of the description.
      {"Catalogue (v.2)|*.kxb", "Catalogue (v.2) (*.kxb)"},
      {"Pictures (*.gif)|*.jpg", "Pictures (*.gif) (*.jpg)"},
  };
  // "description|patterns" pairs become Qt entries joined by ";;", with ';' between patterns
  // turned into spaces; "Pictures|*.jpg;*.png|All|*.*" gives "Pictures (*.jpg *.png);;All (*.*)".
  // A lone description gives an empty filter, and a trailing ';' adds no empty pattern.
  for (const auto& c : cases) EXPECT_EQ(Utf8Of(FileDialogFilter(c.filter)), c.qt) << c.filter;
}

TEST(QtServices, OpenUrlRefusesOtherSchemes) {
  TQtServices services;
  for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "ftp://host/x", "not a url"})
    EXPECT_FALSE(services.OpenUrl(url)) << url;
}

// Read on both sides of the call: across midnight the answer may be either day, never another.
TEST(QtServices, TodayIsTheLocalDate) {
  TQtServices services;
  // The date is read before and after the call, so a call that crosses midnight still matches one
  // of the two days.
  const QDate before = QDate::currentDate();
  const TDate today = services.Today();
  const QDate after = QDate::currentDate();
  EXPECT_TRUE(today == EncodeDate(before.year(), before.month(), before.day()) ||
              today == EncodeDate(after.year(), after.month(), after.day()));
}

// A worker's question is asked on the GUI thread, which keeps running its events meanwhile; the worker
// waits for the answer and gets it.
TEST(QtServices, CallsFromAWorkerAreAnsweredOnTheGuiThread) {
  TQtServices services;
  QThread* boxThread = nullptr;
  QTimer timer;
  // The timer keeps polling because the box appears only after the worker's request reaches the
  // GUI thread.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxThread = box->thread();
      box->button(QMessageBox::Yes)->click();
    }
  });
  timer.start(5);
  // Atomics, since the worker writes these while the GUI thread reads them.
  std::atomic<int> answer{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    answer = services.MessageBox("Kadrolix", "?", MB_YESNO);
    done = true;
  });
  QElapsedTimer clock;
  clock.start();
  while (!done && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  EXPECT_EQ(answer, IDYES);
  // The box must live on the GUI thread even though the worker asked for it.
  EXPECT_EQ(boxThread, QCoreApplication::instance()->thread());
}

TEST(QtServices, InputOutsideTheCodePageIsAskedAgainWithTheTextKept) {
  TQtServices services;
  int step = 0;
  QString seenAgain;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    if (auto* dialog = qobject_cast<QInputDialog*>(modal)) {
      // The first answer has a character outside the code page; the second records what the
      // reopened dialog shows and enters storable text.
      if (step == 0) {
        dialog->setTextValue(QString::fromUtf8("фильм 漢"));
      } else {
        seenAgain = dialog->textValue();
        dialog->setTextValue(QString::fromUtf8("фильм"));
      }
      ++step;
      dialog->accept();
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      box->button(QMessageBox::Ok)->click();
    }
  });
  timer.start(5);
  std::string value;
  ASSERT_TRUE(services.InputQuery("Kadrolix", "?", value));
  // Two steps mean the input dialog appeared exactly twice.
  EXPECT_EQ(step, 2);
  EXPECT_EQ(seenAgain, QString::fromUtf8("фильм 漢"));
  EXPECT_EQ(value, std::string("фильм"_w));
}

TEST(QtServices, FileDialogStartsWhereItsPathSaysElseInTheLastFolderElseAtHome) {
  const std::filesystem::path home = "/home/user", last = "/films/covers";
  const struct {
    std::filesystem::path path, lastFolder, start;
  } cases[] = {
      {"", "", home},
      {"", last, last},
      {"MyDataBase.kxb", "", home / "MyDataBase.kxb"},
      {"MyDataBase.kxb", last, last / "MyDataBase.kxb"},
      {"/data/films", last, "/data/films"},
      {"/data/films/Cover.jpg", "", "/data/films/Cover.jpg"},
  };
  // An absolute path is used as it is; a bare file name is joined to the last folder, else to
  // home; an empty path gives the last folder, else home.
  for (const auto& c : cases)
    EXPECT_EQ(DialogStartPath(c.path, c.lastFolder, home), c.start) << c.path << " after " << c.lastFolder;
}

// The real dialog: at first in the home folder, never in the working folder; then where the last file
// was chosen.
TEST(QtServices, FileDialogsStartAtHomeThenInTheLastFolderChosen) {
  TTempFolder temp;
  const std::filesystem::path home = temp / "home", films = temp / "films";
  std::filesystem::create_directories(home);
  WriteBytes(films / "Films.kxb", "x");
  const QByteArray oldHome = qgetenv("HOME");
  // HOME points into the temporary folder, so the first dialog's start folder is known; it is
  // restored at the end.
  qputenv("HOME", QByteArray::fromStdString(home.string()));
  TQtServices services;
  QString shownIn;
  const auto chooseLater = [&](const QString& file) {
    // file is copied because the lambda runs after chooseLater has returned; shownIn is shared by
    // reference.
    QTimer::singleShot(0, [&, file] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      shownIn = dialog->directory().absolutePath();
      // An empty file name cancels the dialog.
      if (file.isEmpty()) return dialog->reject();
      dialog->selectFile(file);
      QMetaObject::invokeMethod(dialog, "accept");
    });
  };
  std::filesystem::path chosen;
  chooseLater(QString::fromStdString((films / "Films.kxb").string()));
  EXPECT_TRUE(services.OpenFileDialog("", "", chosen));
  EXPECT_EQ(shownIn, QString::fromStdString(home.string()));
  EXPECT_EQ(chosen, films / "Films.kxb");

  // The bare name after choosing a file in films must start the save dialog in films; the dialog
  // is cancelled, so the call returns false.
  std::filesystem::path next = "Cover.jpg";
  chooseLater({});
  EXPECT_FALSE(services.SaveFileDialog("", "", next));
  EXPECT_EQ(shownIn, QString::fromStdString(films.string()));
  qputenv("HOME", oldHome);
}

// The open dialog shows the catalogue filter with its pattern once.
TEST(QtServices, OpenDialogShowsEachPatternOnce) {
  TQtServices services;
  QStringList shown;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    shown = dialog->nameFilters();
    dialog->reject();
  });
  std::filesystem::path chosen;
  // The description already names its pattern, so the dialog must show it once, not as "(*.kxb)
  // (*.kxb)".
  EXPECT_FALSE(services.OpenFileDialog("", std::string("База Kadrolix (*.kxb)|*.kxb"_w), chosen));
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(Utf8Of(shown.front()), "База Kadrolix (*.kxb)");
}

// Messages belong to the window on top: the modal dialog that is up, else the owner.
TEST(QtServices, MessagesBelongToTheWindowOnTop) {
  QWidget owner;
  owner.show();
  TQtServices services(&owner);
  QWidget* parent = nullptr;
  const auto answerLater = [&] {
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      parent = box->parentWidget();
      box->button(QMessageBox::Ok)->click();
    });
  };
  answerLater();
  // No modal dialog is up, so the box belongs to the owner given to the services.
  services.ShowMessage("?");
  EXPECT_EQ(parent, &owner);

  QDialog dialog(&owner);
  dialog.setModal(true);
  // With this modal dialog showing, the next box must belong to it instead of the owner.
  dialog.show();
  answerLater();
  EXPECT_EQ(services.MessageBox("Kadrolix", "?", MB_OK), IDOK);
  EXPECT_EQ(parent, &dialog);
}
