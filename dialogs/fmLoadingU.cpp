/*
 * Builds the fixed-size splash window. A scaled logo fills it, a progress line sits near its
 * bottom, a version label is hidden, and a hidden cancel button is placed below the normal height.
 * The WM* methods and JobProgress all end in SetProgressText. Watch ties the window's visibility
 * to one job at a time, and WatchJob creates a window that deletes itself along with its job.
 */
#include "fmLoadingU.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "SDataBaseU.h"
#include "SlotGuardU.h"
#include "SmallWindowRulesU.h"

TfmLoading::TfmLoading(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName("fmLoading");
  setFixedSize(kWidth, kHeight);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  setWindowModality(Qt::ApplicationModal);

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setGeometry(0, 0, kWidth, kHeight);
  Image1->setScaledContents(true);
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setPixmap(QPixmap::fromImage(LoadJpegResource("LOGO_04")));
  lblProgress = new QLabel(codepage::ToQString("Загрузка базы"_w), this);
  lblProgress->setObjectName("lblProgress");
  lblProgress->setAlignment(Qt::AlignCenter);
  // The progress line starts 24 px above the bottom, at 130 - 24 = 106, and is 18 px tall.
  lblProgress->setGeometry(0, kHeight - 24, kWidth, 18);
  lblVersion = new QLabel(codepage::ToQString(kProgramVersionText), this);
  lblVersion->setObjectName("lblVersion");
  lblVersion->hide();
  btnCancel = new QPushButton(codepage::ToQString("Отмена"_w), this);
  btnCancel->setObjectName("btnCancel");
  // Below the progress text, in a strip the window grows by when the job can be cancelled.
  btnCancel->setGeometry((kWidth - 90) / 2, kHeight + 2, 90, kCancelStrip - 8);
  btnCancel->hide();
  ConnectGuarded(btnCancel, &QPushButton::clicked, this, [this] {
    // job_ is a QPointer, so it reads null once the job is destroyed, and the click then does
    // nothing.
    if (job_) job_->Cancel();
  });

  // The window is centred on the owner's screen, or on the primary screen when there is no owner;
  // when neither screen exists it stays where it is.
  if (const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TfmLoading::SetProgressText(const std::string& text) { lblProgress->setText(codepage::ToQString(text)); }

void TfmLoading::WMDBLoadProgress(int wParam, int lParam) {
  SetProgressText(LoadingProgressText(WM_DBLOADPROGRESS, wParam, lParam));
}

void TfmLoading::WMDBSaveProgress(int wParam, int lParam) {
  SetProgressText(LoadingProgressText(WM_DBSAVEPROGRESS, wParam, lParam));
}

void TfmLoading::WMDBUpdateProgress(int wParam, int lParam) {
  SetProgressText(LoadingProgressText(WM_DBUPDATEPROGRESS, wParam, lParam));
}

void TfmLoading::Watch(TJob* job) {
  // All connections from the previous job to this window are dropped, so that job's late signals
  // cannot hide or update the window during the new watch.
  if (job_) disconnect(job_, nullptr, this, nullptr);
  job_ = job;
  if (!job) return JobFinished();
  ConnectGuarded(job, &TJob::ProgressChanged, this, [this](const TJobProgress& p) { JobProgress(p); });
  ConnectGuarded(job, &TJob::Finished, this, [this](const std::string&) { JobFinished(); });
  // Destroyed is handled as well as Finished, because a job freed without finishing would
  // otherwise leave the window up.
  ConnectGuarded(job, &QObject::destroyed, this, [this] { JobFinished(); });
  // The check comes after connecting: a job that finished earlier hides the window here, and one
  // that finishes later is caught by the signal.
  if (job->IsFinished()) {
    JobFinished();
    return;
  }
  show();
  raise();
}

TfmLoading* TfmLoading::WatchJob(QWidget* owner, TJob& job, const std::string& text, bool cancellable,
                                 TProgressText progressText) {
  auto* window = new TfmLoading(owner);
  window->progressText_ = std::move(progressText);
  window->SetProgressText(text);
  window->btnCancel->setVisible(cancellable);
  // The window grows by the cancel strip, 130 + 34 = 164, only when the button shows.
  if (cancellable) window->setFixedSize(kWidth, kHeight + kCancelStrip);
  window->Watch(&job);
  // Watch's handler was connected first, so JobFinished hides the window before the deferred
  // delete runs.
  connect(&job, &TJob::Finished, window, &QObject::deleteLater);
  connect(&job, &QObject::destroyed, window, &QObject::deleteLater);
  return window;
}

void TfmLoading::JobProgress(const TJobProgress& progress) {
  // The caller's formatter is tried first. An empty answer falls back to the engine's text, and if
  // that is empty too, the line keeps its last text.
  std::string text = progressText_ ? progressText_(progress) : std::string();
  if (text.empty()) text = LoadingProgressText(progress);
  if (!text.empty()) SetProgressText(text);
}

void TfmLoading::JobFinished() {
  // Clearing job_ makes the cancel button inert once the job has ended.
  job_ = nullptr;
  hide();
}
