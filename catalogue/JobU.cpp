/*
 * Runs a job's work on a QThread, collects its progress in the context under a mutex, and has a
 * UI-thread timer pass on the newest report. When the thread ends, WorkEnded joins it, sends the
 * last report, applies the result if there is no error and emits Finished. The context's serial
 * counts reports, so a tick that finds no new one sends nothing.
 */
#include "JobU.h"

#include <QThread>
#include <new>

#include "CodePageU.h"
#include "ErrorsU.h"

namespace {

std::string ErrorTextOf(std::exception_ptr failure) {
  return MessageOfFailure(failure, "Операция прервана из-за внутренней ошибки программы."_w);
}

}  // namespace

void TJobContext::Progress(int message, int wParam, int lParam) {
  std::lock_guard lock(mutex_);
  latest_.message = message;
  latest_.wParam = wParam;
  latest_.lParam = lParam;
  // Each report overwrites latest_, so of several reports between two ticks only the last is
  // delivered.
  ++serial_;
}

void TJobContext::ProgressText(std::string text) {
  std::lock_guard lock(mutex_);
  latest_.text = std::move(text);
  ++serial_;
}

std::string TJob::CancelledText() { return std::string("Операция отменена."_w); }

TJob::TJob(TWork work, TApply apply, QObject* parent)
    : QObject(parent), work_(std::move(work)), apply_(std::move(apply)), context_(std::make_unique<TJobContext>()) {
  qRegisterMetaType<TJobProgress>();
  progressTimer_.setInterval(kProgressInterval);
  connect(&progressTimer_, &QTimer::timeout, this, [this] { DeliverProgress(false); });
}

TJob::~TJob() {
  if (thread_) {
    context_->cancelled_ = true;
    thread_->wait();
    delete thread_;
  }
}

void TJob::Start() {
  if (started_) return;
  started_ = true;
  running_ = true;
  thread_ = QThread::create([this] {
    try {
      if (work_) work_(*context_);
      // A work that returns normally after a cancel still counts as cancelled, so WorkEnded skips
      // Apply.
      if (context_->Cancelled()) error_ = CancelledText();
    } catch (...) {
      error_ = context_->Cancelled() ? CancelledText() : ErrorTextOf(std::current_exception());
    }
  });
  // Queued: the thread's finished comes from the worker; WorkEnded runs here on the UI thread.
  connect(thread_, &QThread::finished, this, &TJob::WorkEnded, Qt::QueuedConnection);
  progressTimer_.start();
  thread_->start();
}

void TJob::Cancel() { context_->cancelled_ = true; }

void TJob::DeliverProgress(bool last) {
  // A tick that comes early after a late one (the timer keeps its schedule) waits for the next, so that
  // the window never gets two reports closer than the interval allows.
  if (!last && lastDelivery_.isValid() && lastDelivery_.elapsed() < kProgressInterval.count() * 9 / 10) return;
  TJobProgress progress;
  {
    std::lock_guard lock(context_->mutex_);
    // No report since the last delivery: no signal.
    if (context_->serial_ == deliveredSerial_) return;
    deliveredSerial_ = context_->serial_;
    progress = context_->latest_;
  }
  lastDelivery_.start();
  emit ProgressChanged(progress);
}

void TJob::WorkEnded() {
  progressTimer_.stop();
  // finished arrives queued and may come while the thread is still exiting; wait lets the QThread
  // be deleted only after it has stopped.
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
  running_ = false;
  // The timer is already stopped, so this report is the last ProgressChanged before Finished.
  DeliverProgress(true);
  if (error_.empty() && apply_) {
    try {
      apply_();
    } catch (...) {
      error_ = ErrorTextOf(std::current_exception());
    }
  }
  finished_ = true;
  emit Finished(error_);
}
