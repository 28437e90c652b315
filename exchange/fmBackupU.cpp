/*
 * A modal window that packs a catalogue file into a zip archive and, if asked, tests that archive.
 * Execute builds the window and Prepare binds it to the backup settings. btnProcessClick checks
 * both paths and starts an archive job through RunJob. ArchiveEnded then either finishes or starts
 * a test job, and TestEnded leads to Completed or Failed. The settings pointer must be set by
 * Prepare before any handler that writes options runs. job_ being non-null is what marks the
 * window as busy.
 */
#include "fmBackupU.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "BackupU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "DialogPartsU.h"
#include "ErrorsU.h"
#include "OpenCatalogueU.h"
#include "SDataBaseU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "SlotGuardU.h"
#include "TextFormsU.h"

namespace fs = std::filesystem;

namespace {

QString Ui(std::string_view text) { return codepage::ToQString(text); }
std::string S(std::string_view text) { return std::string(text); }

// Spaces typed around the path are dropped before it becomes a path.
fs::path PathOf(const QLineEdit* edit) { return codepage::PathFromQString(edit->text().trimmed()); }

}  // namespace

// Only builds widgets and connections; settings_ stays null here, so Prepare must run before any
// handler that reads or writes settings.
TfmBackup::TfmBackup(QWidget* owner) : QDialog(owner) {
  setObjectName("fmBackup");
  setWindowTitle(Ui("Резервное копирование"_w));
  Image1 = DialogPicture(this);

  edInputFileName = new QLineEdit(this);
  edInputFileName->setObjectName("edInputFileName");
  btnBrowseInputFile = new QPushButton("...", this);
  btnBrowseInputFile->setObjectName("btnBrowseInputFile");
  edOutputFileName = new QLineEdit(this);
  edOutputFileName->setObjectName("edOutputFileName");
  btnBrowseOutPutFile = new QPushButton("...", this);
  btnBrowseOutPutFile->setObjectName("btnBrowseOutPutFile");
  // Both browse buttons get the same narrow width so the edits take the rest of the row.
  for (QPushButton* browse : {btnBrowseInputFile, btnBrowseOutPutFile}) browse->setFixedWidth(32);

  const auto check = [this](const char* name, std::string_view caption) {
    auto* box = new QCheckBox(Ui(caption), this);
    box->setObjectName(name);
    return box;
  };
  chbTestAfterZip = check("chbTestAfterZip", "Тестировать архив после упаковки"_w);
  chbCloseWindow = check("chbCloseWindow", "Закрыть окно по завершению всех операций"_w);
  chbIgnoreImages = check("chbIgnoreImages", "Пропускать изображения"_w);
  chbIgnoreDescriptions = check("chbIgnoreDescriptions", "Пропускать описания"_w);

  lblOperation = new QLabel(this);
  lblOperation->setObjectName("lblOperation");
  lblStatus = new QLabel(this);
  lblStatus->setObjectName("lblStatus");
  // A long file name must not widen the window.
  lblStatus->setMinimumWidth(1);
  // With the Ignored horizontal policy and a minimum width of 1, the layout may shrink the label
  // below its text; the full text stays in the tooltip set by SetStatus.
  lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  pbProgress = new QProgressBar(this);
  pbProgress->setObjectName("pbProgress");
  // The jobs report whole percents, so the bar runs from 0 to 100.
  pbProgress->setRange(0, 100);
  btnProcess = new QPushButton(Ui("Архивировать"_w), this);
  btnProcess->setObjectName("btnProcess");
  btnClose = new QPushButton(Ui("Закрыть"_w), this);
  btnClose->setObjectName("btnClose");

  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel(Ui("Путь к файлу базы"_w), this), 0, 0, 1, 2);
  fields->addWidget(edInputFileName, 1, 0);
  fields->addWidget(btnBrowseInputFile, 1, 1);
  fields->addWidget(new QLabel(Ui("Путь к архиву"_w), this), 2, 0, 1, 2);
  fields->addWidget(edOutputFileName, 3, 0);
  fields->addWidget(btnBrowseOutPutFile, 3, 1);
  auto* right = new QVBoxLayout;
  right->addLayout(fields);
  for (QCheckBox* box : {chbTestAfterZip, chbCloseWindow, chbIgnoreImages, chbIgnoreDescriptions})
    right->addWidget(box);
  auto* operation = new QHBoxLayout;
  operation->addWidget(lblOperation);
  operation->addWidget(lblStatus, 1);
  right->addLayout(operation);
  right->addWidget(pbProgress);
  auto* top = new QHBoxLayout;
  top->addWidget(Image1, 0, Qt::AlignTop);
  top->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(DialogButtonRow(btnProcess, btnClose));
  // Fixes the width and keeps the height the layout has chosen.
  resize(560, height());

  ConnectGuarded(btnProcess, &QPushButton::clicked, this, [this] { btnProcessClick(); });
  ConnectGuarded(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
  ConnectGuarded(btnBrowseInputFile, &QPushButton::clicked, this, [this] { btnBrowseInputFileClick(); });
  ConnectGuarded(btnBrowseOutPutFile, &QPushButton::clicked, this, [this] { btnBrowseOutPutFileClick(); });
  // Each box writes its key at once.
  for (QCheckBox* box : {chbTestAfterZip, chbCloseWindow, chbIgnoreImages, chbIgnoreDescriptions})
    ConnectGuarded(box, &QCheckBox::clicked, this, [this] { SaveOptions(); });
}

TfmBackup::~TfmBackup() = default;

// The settings are held by pointer, so they must outlive the window. The suggested archive is the
// stored output folder joined with the default name plus ".zip".
void TfmBackup::Prepare(const fs::path& catalogueFile, TBackupSett& settings) {
  settings_ = &settings;
  Image1->setPixmap(QPixmap::fromImage(LoadJpegResource("BACKUP")));
  LoadOptions();
  edInputFileName->setText(codepage::PathToQString(catalogueFile));
  edOutputFileName->setText(codepage::PathToQString(codepage::PathOfStoredText(settings.OutputDir) /
                                                    (DefaultArchiveNameOf(catalogueFile) + ".zip")));
  lblOperation->clear();
  lblStatus->clear();
}

void TfmBackup::Execute(QWidget* owner) {
  // Without loaded settings the window is not shown at all; without an open catalogue the input
  // field starts empty.
  if (!Settings) return;
  TfmBackup window(owner);
  window.Prepare(MainDataBase() ? MainDataBase()->FileName : fs::path(), Settings->Backup);
  window.exec();
}

void TfmBackup::LoadOptions() {
  chbTestAfterZip->setChecked(settings_->IsTestAfterZip);
  chbCloseWindow->setChecked(settings_->IsAutoCloseBackupWindow);
  chbIgnoreImages->setChecked(settings_->IsIgnoreImages);
  chbIgnoreDescriptions->setChecked(settings_->IsIgnoreDescriptions);
}

// All four boxes are written and saved together, whichever one was clicked.
void TfmBackup::SaveOptions() {
  settings_->IsTestAfterZip = chbTestAfterZip->isChecked();
  settings_->IsAutoCloseBackupWindow = chbCloseWindow->isChecked();
  settings_->IsIgnoreImages = chbIgnoreImages->isChecked();
  settings_->IsIgnoreDescriptions = chbIgnoreDescriptions->isChecked();
  settings_->Save();
}

std::string TfmBackup::DefaultArchiveNameOf(const fs::path& catalogueFile) const {
  // The name depends on the catalogue file and today's date, so the suggestion changes from day to
  // day.
  return DefaultArchiveName(catalogueFile, TodayDateText());
}

void TfmBackup::SetStatus(const std::string& text, bool failure) {
  lblStatus->setStyleSheet(failure ? "color: red" : "color: black");
  // A path in the text shows as it is spelt.
  lblStatus->setText(codepage::MessageToQString(text));
  lblStatus->setToolTip(codepage::MessageToQString(text));
}

void TfmBackup::SetWorking(bool working) {
  // While a job runs, only Close stays usable, and it now reads "Прервать"; btnCloseClick then
  // cancels the job instead of closing.
  for (QPushButton* button : {btnProcess, btnBrowseInputFile, btnBrowseOutPutFile}) button->setEnabled(!working);
  btnClose->setText(working ? Ui("Прервать"_w) : Ui("Закрыть"_w));
}

void TfmBackup::btnBrowseInputFileClick() {
  fs::path file = PathOf(edInputFileName);
  // A cancelled dialog leaves both fields as they were.
  if (!Services().OpenFileDialog("", S("База Kadrolix (*.kxb)|*.kxb"_w), file)) return;
  edInputFileName->setText(codepage::PathToQString(file));
  // A new catalogue also replaces the archive path with a fresh default in the stored output
  // folder.
  edOutputFileName->setText(
      codepage::PathToQString(codepage::PathOfStoredText(settings_->OutputDir) / DefaultArchiveNameOf(file)));
}

void TfmBackup::btnBrowseOutPutFileClick() {
  // The dialog starts in the folder of the current archive path, with a name built from the
  // current catalogue.
  fs::path file = PathOf(edOutputFileName).parent_path() / DefaultArchiveNameOf(PathOf(edInputFileName));
  if (!Services().SaveFileDialog("", S("Zip-архив (*.zip)|*.zip"_w), file)) return;
  edOutputFileName->setText(codepage::PathToQString(file));
  // The chosen folder becomes the stored output folder and is saved at once, so later windows
  // suggest it.
  settings_->OutputDir = codepage::StoredPathText(file.parent_path());
  settings_->Save();
}

void TfmBackup::btnProcessClick() {
  // A second click while a job runs is ignored.
  if (Working()) return;
  const fs::path catalogue = PathOf(edInputFileName);
  archive_ = ArchivePathOf(PathOf(edOutputFileName));
  std::error_code ec;
  // Errors while checking the file land in ec and count as "not a regular file", so an unreadable
  // path gets the same message.
  if (catalogue.empty() || !fs::is_regular_file(catalogue, ec)) {
    Services().ShowMessage(S("Проверьте правильность пути к файлу базы"_w));
    return;
  }
  // symlink_status also counts a link whose target is missing as an existing file, so the user is
  // asked about it too.
  if (fs::exists(fs::symlink_status(archive_, ec))) {
    const std::string question = S("Файл "_w) + codepage::MessagePathText(archive_) +
                                 S(" уже существует.\r\nЕсли продолжить, старый файл будет заменен новым.\r\n"
                                   "Желаете продолжить?"_w);
    // The older file is replaced only by a complete new archive.
    if (Services().MessageBox(S("Файл уже существует"_w), question, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  }
  SetWorking(true);
  lblOperation->setText(Ui("Сжатие:"_w));
  SetStatus(S("Сбор информации. Ждите..."_w));
  pbProgress->setValue(0);
  // The options and paths are copied into the job, which never touches the window's widgets.
  const TBackupOptions options{chbIgnoreImages->isChecked(), chbIgnoreDescriptions->isChecked()};
  const fs::path archive = archive_;
  RunJob(std::make_unique<TJob>([catalogue, archive, options](TJobContext& ctx) {
           ArchiveCatalogue(catalogue, archive, options,
                            {[&ctx](const std::string& name) { ctx.ProgressText(codepage::MessagePathText(fs::path(name))); },
                             [&ctx](int percent) { ctx.Progress(0, percent, 0); },
                             [&ctx] { return ctx.Cancelled(); }});
         }),
         &TfmBackup::ArchiveEnded);
}

// The window owns the job through job_. Progress with text updates the status, and wParam moves
// the bar.
void TfmBackup::RunJob(std::unique_ptr<TJob> job, void (TfmBackup::*ended)(const std::string&)) {
  job_ = std::move(job);
  ConnectGuarded(job_.get(), &TJob::ProgressChanged, this, [this](const TJobProgress& progress) {
    if (!progress.text.empty()) SetStatus(progress.text);
    pbProgress->setValue(progress.wParam);
  });
  ConnectGuarded(job_.get(), &TJob::Finished, this, [this, ended](const std::string& error) {
    // The job is freed once its signal has returned.
    job_.release()->deleteLater();
    (this->*ended)(error);
  });
  job_->Start();
}

void TfmBackup::ArchiveEnded(const std::string& error) {
  // Any archive error goes to Failed, and the test is never started.
  if (!error.empty()) return Failed(S("Возникла ошибка во время сжатия."_w), error);
  SetStatus(S("выполнено"_w));
  lblOperation->setText(Ui("Тестирование:"_w));
  std::error_code ec;
  // Even with testing off, an archive that is not on disk after a reported success is shown as an
  // error, and the controls are enabled again.
  if (!fs::exists(archive_, ec)) {
    SetStatus(S("Не найден файл для тестирования "_w) + codepage::MessagePathText(archive_), true);
    SetWorking(false);
    return;
  }
  if (!chbTestAfterZip->isChecked()) return Completed();
  pbProgress->setValue(0);
  const fs::path archive = archive_;
  RunJob(std::make_unique<TJob>([archive](TJobContext& ctx) {
           TestArchive(archive, {[&ctx](const std::string& name) { ctx.ProgressText(codepage::MessagePathText(fs::path(name))); },
                                 [&ctx](int percent) { ctx.Progress(0, percent, 0); },
                                 [&ctx] { return ctx.Cancelled(); }});
         }),
         &TfmBackup::TestEnded);
}

void TfmBackup::TestEnded(const std::string& error) {
  if (!error.empty()) return Failed(S("Возникла ошибка во время тестирования архива."_w), error);
  Completed();
}

void TfmBackup::Completed() {
  SetStatus(S("завершено"_w));
  // The bar is set to full even when no test ran after the archive.
  pbProgress->setValue(100);
  SetWorking(false);
  // The next reminder is moved only here, after the archive and its test (if one was asked) both
  // succeeded.
  settings_->ScheduleNextBackup();
  settings_->Save();
  if (chbCloseWindow->isChecked()) accept();
}

void TfmBackup::Failed(const std::string& caption, const std::string& error) {
  // The reminder date stays; only closing is left, so that a half-done state is not taken for a backup.
  SetStatus(error, true);
  SetWorking(false);
  // SetWorking(false) restores the Close caption, and the three buttons are then disabled again.
  for (QPushButton* button : {btnProcess, btnBrowseInputFile, btnBrowseOutPutFile}) button->setEnabled(false);
  Services().MessageBox(S("Резервное копирование"_w), caption + "\r\n" + error, MB_OK | MB_ICONERROR);
}

void TfmBackup::btnCloseClick() {
  // While a job exists, Close only asks it to cancel; the window stays until Finished arrives and
  // ArchiveEnded or TestEnded runs.
  if (job_) {
    job_->Cancel();
    return;
  }
  close();
}

void TfmBackup::reject() {
  job_.reset();  // cancels a running job and waits for it; its result is dropped
  QDialog::reject();
}
