/*
 * Drives the backup window against a temporary catalogue with a few record files, scoped settings
 * and scripted message and file-dialog answers. Each test calls Prepare before it touches the
 * window's controls. It then clicks Process and waits for Working to turn false before it reads
 * labels, settings and the archive on disk. The tests cover a tested archive that moves the
 * reminder date, a failure that keeps the date, the overwrite question, and foreign-alphabet paths
 * passing through the settings and the messages.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "BackupU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "EventLoop.h"
#include "QtBytes.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "fmBackupU.h"

namespace fs = std::filesystem;

namespace {

// Members are built in declaration order, so the temporary folder exists before the settings and
// paths that are placed inside it.
struct BackupWindow : ::testing::Test {
  TTempFolder temp;
  TScopedSettings settings{temp / "program"};
  TScopedScriptedServices services;  // today 14.12.2026
  fs::path catalogue = temp / "cat" / "films.kxb";
  fs::path out = temp / "out";

  BackupWindow() {
    WriteBytes(catalogue, "catalogue");
    WriteBytes(temp / "cat" / "Data" / "1" / "cover.jpg", "jpeg");
    WriteBytes(temp / "cat" / "Data" / "1" / "Description.txt", "text");
    fs::create_directories(out);
    settings->Backup.OutputDir = codepage::PathText(out);
    // The reminder is set earlier than the scripted today, so a successful run visibly moves it
    // and a failed one visibly keeps it.
    settings->Backup.NextUpdateDate = "01.12.2026";
  }

  // Presses "Архивировать" and waits until the window has nothing running.
  static void Process(TfmBackup& window) {
    window.btnProcess->click();
    // A fatal assertion in a void helper returns only from this helper, so after a timeout the
    // calling test goes on with a window that is still working.
    ASSERT_TRUE(WaitFor([&] { return !window.Working(); }));
  }
};

}  // namespace

TEST_F(BackupWindow, ArchivesTestsWhenAskedAndMovesTheReminder) {
  // A fresh window on each pass, with the reminder reset, so the first pass's moved date cannot
  // hide a failure in the second.
  for (const bool test : {true, false}) {
    TfmBackup window;
    settings->Backup.IsTestAfterZip = test;
    settings->Backup.NextUpdateDate = "01.12.2026";
    window.Prepare(catalogue, settings->Backup);
    const fs::path archive = out / "films.kxb (14.12.2026) (Kadrolix 2.5.722).zip";
    EXPECT_EQ(codepage::PathFromQString(window.edOutputFileName->text()), archive);
    // The second click at the end of the loop turns the option back for the next pass.
    window.chbIgnoreDescriptions->click();  // written at once
    EXPECT_TRUE(settings->Backup.IsIgnoreDescriptions);
    // Clears the previous pass's archive so no overwrite question is asked, which the empty
    // messages check would otherwise catch.
    fs::remove(archive);
    Process(window);
    // Both passes expect the testing step here, whether IsTestAfterZip is true or false.
    EXPECT_EQ(Utf8Of(window.lblOperation->text()), "Тестирование:");
    EXPECT_EQ(Utf8Of(window.lblStatus->text()), "завершено");
    EXPECT_TRUE(window.btnProcess->isEnabled());
    // DaysInterval keeps its default value: the new reminder must be today plus that many days.
    EXPECT_EQ(settings->Backup.NextUpdateDate, DateTextAfterDays(settings->Backup.DaysInterval));
    EXPECT_NE(settings->Backup.NextUpdateDate, "01.12.2026");
    EXPECT_TRUE(services->messages.empty());
    EXPECT_NO_THROW(TestArchive(archive, {}));
    window.chbIgnoreDescriptions->click();
  }
}

TEST_F(BackupWindow, AFailureSaysSoLeavesNothingAndKeepsTheReminder) {
  TfmBackup window;
  window.Prepare(catalogue, settings->Backup);
  // The archive's folder is gone: nothing can be written there.
  fs::remove_all(out);
  // No ending is typed, so the window adds ".zip" and the error names backup.zip.
  window.edOutputFileName->setText(codepage::PathToQString(out / "backup"));
  Process(window);
  const std::string error = codepage::FromUtf8("Не удалось создать архив ") + codepage::PathText(out / "backup.zip");
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].text, codepage::FromUtf8("Возникла ошибка во время сжатия.\r\n") + error);
  EXPECT_EQ(window.lblStatus->text(), codepage::ToQString(error));
  EXPECT_EQ(window.lblStatus->styleSheet(), "color: red");
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(settings->Backup.NextUpdateDate, "01.12.2026");
  // After a failure Process stays disabled while Close stays enabled.
  EXPECT_FALSE(window.btnProcess->isEnabled());
  EXPECT_TRUE(window.btnClose->isEnabled());
}

TEST_F(BackupWindow, AnExistingArchiveIsReplacedOnlyWhenTheUserAgrees) {
  TfmBackup window;
  window.Prepare(catalogue, settings->Backup);
  // The extension test is exact: "backup.ZIP" becomes "backup.ZIP.zip".
  window.edOutputFileName->setText(codepage::PathToQString(out / "backup.ZIP"));
  const fs::path archive = out / "backup.ZIP.zip";
  WriteBytes(archive, "older");
  // IDNO refuses the overwrite, so the click returns with nothing running and no wait is needed.
  services->messageAnswers = {IDNO};
  window.btnProcess->click();
  EXPECT_FALSE(window.Working());
  EXPECT_EQ(ReadBytes(archive), "older");
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(services->messages[0].caption, codepage::FromUtf8("Файл уже существует"));
  // The second click asks the same question again, which makes two messages in all.
  services->messageAnswers = {IDYES};
  Process(window);
  EXPECT_EQ(Utf8Of(window.lblStatus->text()), "завершено");
  EXPECT_NO_THROW(TestArchive(archive, {}));
  EXPECT_EQ(services->messages.size(), 2u);
}

// A folder the code page cannot name is remembered as itself: the next window offers the archive there.
TEST_F(BackupWindow, AnArchiveFolderInAForeignAlphabetIsOfferedAgain) {
  const fs::path greek = temp / "Ελληνικά";
  fs::create_directories(greek);
  {
    TfmBackup window;
    window.Prepare(catalogue, settings->Backup);
    // The file dialog is answered by the script, and the window is destroyed before the check, so
    // the folder is read back from the settings alone.
    services->fileAnswers = {greek / "films.zip"};
    window.btnBrowseOutPutFile->click();
  }
  EXPECT_EQ(codepage::PathOfStoredText(settings->Backup.OutputDir), greek);
  TfmBackup window;
  window.Prepare(catalogue, settings->Backup);
  EXPECT_EQ(codepage::PathFromQString(window.edOutputFileName->text()).parent_path(), greek);
}

// Paths in the window's messages and status are shown as they are spelt, in any alphabet.
TEST_F(BackupWindow, PathsInItsMessagesShowAsTheyAreSpelt) {
  const fs::path greek = temp / "Ελληνικά";
  fs::create_directories(greek);
  TfmBackup window;
  window.Prepare(catalogue, settings->Backup);
  WriteBytes(greek / "films.zip", "older");
  window.edOutputFileName->setText(codepage::PathToQString(greek / "films.zip"));
  // Answering No leaves the existing file alone and produces exactly one message to inspect.
  services->messageAnswers = {IDNO};
  window.btnProcess->click();
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_TRUE(codepage::MessageToQString(services->messages[0].text).contains(QString::fromUtf8("Ελληνικά/films.zip")))
      << Utf8Of(codepage::MessageToQString(services->messages[0].text));

  // The archive's folder is gone: the failure names it.
  window.edOutputFileName->setText(codepage::PathToQString(greek / "gone" / "films.zip"));
  // The missing "gone" folder makes this run fail, adding the second message.
  Process(window);
  ASSERT_EQ(services->messages.size(), 2u);
  const QString expected = QString::fromUtf8("Ελληνικά/gone/films.zip");
  EXPECT_TRUE(codepage::MessageToQString(services->messages[1].text).contains(expected))
      << Utf8Of(codepage::MessageToQString(services->messages[1].text));
  EXPECT_TRUE(window.lblStatus->text().contains(expected)) << Utf8Of(window.lblStatus->text());
}
