#pragma once
// TfmBackup: the backup window. It archives a catalogue file with its data folder into a zip archive,
// tests the archive when asked, and moves the next backup reminder once all went well. The archive and
// the test run as jobs (BackupU.h) while the window shows the file being processed; "Прервать" or closing
// the window cancels them.

#include <QDialog>
#include <filesystem>
#include <memory>
#include <string>

#include "JobU.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TBackupSett;

class TfmBackup : public QDialog {
  Q_OBJECT

 public:
  explicit TfmBackup(QWidget* owner = nullptr);
  ~TfmBackup() override;

  // The catalogue offered first and the [BackUp] settings the window reads and writes (it keeps the
  // reference while it lives).
  void Prepare(const std::filesystem::path& catalogueFile, TBackupSett& settings);
  // The main window's entry: the open catalogue and the program's settings, modal.
  static void Execute(QWidget* owner);

  // An archive or its test is running.
  bool Working() const { return job_ != nullptr; }

  QLineEdit* edInputFileName;
  QPushButton* btnBrowseInputFile;
  QLineEdit* edOutputFileName;
  QPushButton* btnBrowseOutPutFile;
  QCheckBox* chbTestAfterZip;
  QCheckBox* chbCloseWindow;
  QCheckBox* chbIgnoreImages;
  QCheckBox* chbIgnoreDescriptions;
  QLabel* lblOperation;
  QLabel* lblStatus;
  QProgressBar* pbProgress;
  QPushButton* btnProcess;
  QPushButton* btnClose;
  QLabel* Image1;

 public slots:
  void btnProcessClick();
  void btnCloseClick();
  void btnBrowseInputFileClick();
  void btnBrowseOutPutFileClick();
  // A running job is cancelled and waited for; nothing is scheduled.
  void reject() override;

 private:
  void LoadOptions();
  void SaveOptions();
  std::string DefaultArchiveNameOf(const std::filesystem::path& catalogueFile) const;
  void SetStatus(const std::string& text, bool failure = false);
  void SetWorking(bool working);
  void RunJob(std::unique_ptr<TJob> job, void (TfmBackup::*ended)(const std::string&));
  void ArchiveEnded(const std::string& error);
  void TestEnded(const std::string& error);
  void Completed();
  void Failed(const std::string& caption, const std::string& error);

  TBackupSett* settings_ = nullptr;
  std::filesystem::path archive_;
  std::unique_ptr<TJob> job_;
};
