#pragma once
// Long work (load, save, upgrade, scans, downloads, import, export, backup) as a job: the work gets copies
// of its inputs, runs on its own thread and reports progress and checks for a cancel through its context;
// the UI thread gets the progress at most every kProgressInterval (the latest value wins), then, once the
// work has ended, the result is applied and Finished carries the error text. QtCore only.
//
//   auto* job = new TJob([input](TJobContext& ctx) { ... ctx.Progress(WM_DBLOADPROGRESS, i, n); ... },
//                        [&] { /* apply the result, UI thread */ }, owner);
//   connect(job, &TJob::Finished, ...);  job->Start();
//
// The work must not touch the catalogue, the settings or widgets, and must never wait for the UI thread
// (the UI thread may wait for it when the job is destroyed).

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QThread;

// One progress report: a message kind (WM_DBLOADPROGRESS, ...; 0 for text only), the two numbers as the
// sender defines them, and an optional text.
struct TJobProgress {
  int message = 0;
  int wParam = 0;
  int lParam = 0;
  std::string text;
  bool operator==(const TJobProgress&) const = default;
};

// What the work sees; safe to use from the worker thread.
class TJobContext {
 public:
  void Progress(int message, int wParam, int lParam);
  void ProgressText(std::string text);
  // Set by TJob::Cancel; the work should return (or raise) soon after.
  bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  // A progress callback for the engine's Progress member.
  std::function<void(int, int, int)> ProgressCallback() {
    return [this](int message, int wParam, int lParam) { Progress(message, wParam, lParam); };
  }

 private:
  friend class TJob;
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  TJobProgress latest_;
  unsigned serial_ = 0;  // raised by every report
};

class TJob : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kProgressInterval{100};

  // Work runs on the worker thread; an Exception it raises becomes the error text (other exceptions a
  // general Russian text). Apply runs on the UI thread after a work that ended without error and
  // without a cancel; an exception from it also becomes the error text.
  using TWork = std::function<void(TJobContext&)>;
  using TApply = std::function<void()>;
  explicit TJob(TWork work, TApply apply = {}, QObject* parent = nullptr);
  // Cancels a running work and waits for it to end; nothing is applied and Finished is not sent.
  ~TJob() override;

  // Starts the work once; later calls do nothing.
  void Start();
  void Cancel();
  bool IsRunning() const { return running_; }
  bool IsFinished() const { return finished_; }
  bool WasCancelled() const { return context_->Cancelled(); }
  // The error text of the finished job ('' on success).
  const std::string& Error() const { return error_; }

  // Text of a cancelled job.
  static std::string CancelledText();

 signals:
  // UI thread, at most once per kProgressInterval; the last report is delivered before Finished.
  void ProgressChanged(const TJobProgress& progress);
  // UI thread, once: '' on success, else a Windows-1251 message for the user.
  void Finished(const std::string& error);

 private:
  // Last: the final report, delivered whatever the time since the one before.
  void DeliverProgress(bool last);
  void WorkEnded();

  TWork work_;
  TApply apply_;
  std::unique_ptr<TJobContext> context_;
  QThread* thread_ = nullptr;
  QTimer progressTimer_;
  QElapsedTimer lastDelivery_;
  unsigned deliveredSerial_ = 0;
  std::string error_;  // written by the worker before it ends, read on the UI thread after
  bool started_ = false, running_ = false, finished_ = false;
};

// A job whose work returns a value that is handed, moved, to Apply on the UI thread:
//   auto job = MakeResultJob<TLoaded>([file](TJobContext& ctx) { return Load(file, ctx); },
//                                     [this](TLoaded&& loaded) { Install(std::move(loaded)); }, this);
template <class Result, class Work, class Apply>
std::unique_ptr<TJob> MakeResultJob(Work work, Apply apply, QObject* parent = nullptr) {
  auto result = std::make_shared<std::optional<Result>>();
  return std::make_unique<TJob>(
      [result, work = std::move(work)](TJobContext& ctx) mutable { result->emplace(work(ctx)); },
      [result, apply = std::move(apply)]() mutable {
        if (*result) apply(std::move(**result));
      },
      parent);
}

Q_DECLARE_METATYPE(TJobProgress)
