#pragma once
// TfmLoading: the borderless splash and progress window. It only shows: a job (JobU.h) does the work off
// the UI thread and the window watches it, showing its progress and closing when it finishes. While it is
// up the window is application-modal, so no input reaches the other windows and nothing re-enters a
// half-read catalogue. It stays above its owner's window, not above other programs' windows.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "JobU.h"

class QLabel;
class QPushButton;

class TfmLoading : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 250, kHeight = 130, kCancelStrip = 34;

  explicit TfmLoading(QWidget* owner = nullptr);

  void SetProgressText(const std::string& text);
  // Shows the window over the job's run and hides it when the job finishes (or is destroyed); null hides it
  // at once.
  void Watch(TJob* job);
  // The text a job's report shows; '' leaves it to the engine's reports (LoadingProgressText).
  using TProgressText = std::function<std::string(const TJobProgress&)>;

  // A window of its own over Owner that shows Text, then the job's progress (through ProgressText when
  // given), while the job runs, and is freed when the job finishes or goes. Made before the caller connects
  // to the job's Finished, it is hidden before the caller shows the result. Cancellable: the button
  // btnCancel cancels the job.
  static TfmLoading* WatchJob(QWidget* owner, TJob& job, const std::string& text, bool cancellable = false,
                              TProgressText progressText = {});

  // The progress reports of the engine and the schema upgrade.
  void WMDBLoadProgress(int wParam, int lParam);
  void WMDBSaveProgress(int wParam, int lParam);
  void WMDBUpdateProgress(int wParam, int lParam);

  QLabel* Image1;
  QLabel* lblProgress;
  QLabel* lblVersion;
  QPushButton* btnCancel;  // shown only over a job that may be cancelled

 public slots:
  void JobProgress(const TJobProgress& progress);
  void JobFinished();

 private:
  QPointer<TJob> job_;
  TProgressText progressText_;
};
