/*
 * Checks TJob, which runs a work function on another thread and then an optional apply on the UI
 * thread, announcing Finished with an error text that is empty on success. The apply, progress
 * reports and Finished reach the test as events on the UI thread, so each test drives the Qt event
 * loop through WaitForFinish. The tests cover the thread each step runs on, coalescing of
 * progress, how failures and cancellation become the error text, destruction while running, and
 * MakeResultJob handing a value from the work to the apply.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "JobU.h"
#include "SDataBaseU.h"

namespace {

// Runs the event loop until the job finishes (10 s at most); false on the time-out.
bool WaitForFinish(TJob& job) {
  // A job that has already finished returns at once rather than running the loop until the
  // time-out.
  if (job.IsFinished()) return true;
  QEventLoop loop;
  QObject::connect(&job, &TJob::Finished, &loop, &QEventLoop::quit);
  // The time-out also quits the loop, so the return value asks the job again to tell a real finish
  // from a time-out.
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  return job.IsFinished();
}

}  // namespace

TEST(Job, WorkRunsOffTheUiThreadAndTheResultIsAppliedOnIt) {
  const QThread* ui = QThread::currentThread();
  // Atomic because the work writes it on the worker thread while the test thread reads it.
  std::atomic<const QThread*> workThread{nullptr};
  const QThread* applyThread = nullptr;
  const std::vector<int> input{1, 2, 3, 4};
  int result = 0, applied = 0;
  std::string finishedWith = "unset";
  TJob job(
      [input, &workThread, &result](TJobContext&) {
        workThread = QThread::currentThread();
        for (int v : input) result += v;
      },
      [&] {
        applyThread = QThread::currentThread();
        applied = result;
      });
  // Checked inside the handler so that the apply is seen to run before Finished, not only the
  // final state.
  QObject::connect(&job, &TJob::Finished, [&](const std::string& error) {
    finishedWith = error;
    EXPECT_EQ(applied, 10) << "the result is applied before Finished";
  });
  job.Start();
  job.Start();  // a second start does nothing
  // The test expects Start to return with the job still running, since its end is noticed only
  // inside WaitForFinish.
  EXPECT_TRUE(job.IsRunning());
  ASSERT_TRUE(WaitForFinish(job));
  EXPECT_NE(workThread.load(), ui);
  EXPECT_EQ(applyThread, ui);
  EXPECT_EQ(applied, 10);
  EXPECT_EQ(finishedWith, "");
  EXPECT_FALSE(job.IsRunning());
}

// A stream of reports reaches the UI thread at most about ten times a second, the latest value each time,
// and the last report is always delivered before Finished.
TEST(Job, ProgressIsCoalescedAndTheLastReportArrives) {
  // 300 reports 2 ms apart take at least 600 ms, which spans several 100 ms ticks.
  constexpr int kTotal = 300;
  TJob job([](TJobContext& ctx) {
    for (int i = 0; i < kTotal; ++i) {
      ctx.Progress(WM_DBLOADPROGRESS, i, kTotal);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::vector<TJobProgress> seen;
  std::vector<qint64> times;
  QElapsedTimer clock;
  bool finishedAfterLast = false;
  QObject::connect(&job, &TJob::ProgressChanged, [&](const TJobProgress& p) {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    seen.push_back(p);
    times.push_back(clock.elapsed());
  });
  QObject::connect(&job, &TJob::Finished, [&] {
    // True only if the report with wParam 299 had already been delivered when Finished arrived.
    finishedAfterLast = !seen.empty() && seen.back().wParam == kTotal - 1;
  });
  clock.start();
  job.Start();
  ASSERT_TRUE(WaitForFinish(job));
  const qint64 elapsed = clock.elapsed();
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(finishedAfterLast);
  EXPECT_EQ(seen.back(), (TJobProgress{WM_DBLOADPROGRESS, kTotal - 1, kTotal, ""}));
  // One delivery per 100 ms tick plus the final one.
  EXPECT_LE(seen.size(), static_cast<std::size_t>(elapsed / 100 + 2)) << elapsed << " ms";
  // Fewer than 30 deliveries for 300 reports shows that most reports are merged away.
  EXPECT_LT(seen.size(), static_cast<std::size_t>(kTotal / 10));
  // Gaps between deliveries are at least 80 ms, except the last one, which may closely follow the
  // one before because the final report is sent on finishing.
  for (std::size_t i = 1; i + 1 < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 80) << i;
  // wParam strictly grows, so each delivery is a later report, never a repeat or an older one.
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].wParam, seen[i - 1].wParam);
}

TEST(Job, FailuresBecomeTheErrorTextAndNothingIsApplied) {
  // An Exception keeps its own message, std::bad_alloc gets one fixed text, and std::runtime_error
  // and a thrown int share another fixed text.
  const struct {
    std::function<void()> fail;
    std::string error;
  } cases[] = {
      {[] { throw Exception(std::string("Файл базы повреждён"_w)); }, std::string("Файл базы повреждён"_w)},
      {[] { throw std::bad_alloc(); }, std::string("Недостаточно памяти для выполнения операции."_w)},
      {[] { throw std::runtime_error("internal"); },
       std::string("Операция прервана из-за внутренней ошибки программы."_w)},
      {[] { throw 42; }, std::string("Операция прервана из-за внутренней ошибки программы."_w)},
  };
  for (const auto& c : cases) {
    bool applied = false;
    std::string error;
    // The apply sets applied, which must stay false whenever the work throws.
    TJob job([&](TJobContext&) { c.fail(); }, [&] { applied = true; });
    QObject::connect(&job, &TJob::Finished, [&](const std::string& e) { error = e; });
    job.Start();
    ASSERT_TRUE(WaitForFinish(job));
    EXPECT_EQ(error, c.error);
    // Error() keeps the same text after finishing as the Finished signal carried.
    EXPECT_EQ(job.Error(), c.error);
    EXPECT_FALSE(applied);
  }
  // A failing apply is reported the same way.
  std::string error;
  // The work succeeds here, so the error text comes from the Exception thrown by the apply.
  TJob job([](TJobContext&) {}, [] { throw Exception(std::string("Не удалось применить"_w)); });
  QObject::connect(&job, &TJob::Finished, [&](const std::string& e) { error = e; });
  job.Start();
  ASSERT_TRUE(WaitForFinish(job));
  EXPECT_EQ(error, std::string("Не удалось применить"_w));
}

TEST(Job, CancelStopsTheWorkAndAppliesNothing) {
  // started lets the test cancel only once the work is inside its loop, so Cancel is tried against
  // running work.
  std::atomic<bool> started{false};
  bool applied = false;
  TJob job(
      [&](TJobContext& ctx) {
        started = true;
        while (!ctx.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      [&] { applied = true; });
  job.Start();
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  job.Cancel();
  ASSERT_TRUE(WaitForFinish(job));
  EXPECT_TRUE(job.WasCancelled());
  // A cancelled job's error is TJob::CancelledText() rather than an empty string.
  EXPECT_EQ(job.Error(), TJob::CancelledText());
  EXPECT_FALSE(applied);

  // A work that raises because it was cancelled is reported as cancelled, not as its failure.
  TJob raising([](TJobContext& ctx) {
    while (!ctx.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    throw std::runtime_error("stopped");
  });
  raising.Start();
  // Cancelled right after Start, possibly before the work has begun, and either way the error must
  // be the cancelled text.
  raising.Cancel();
  ASSERT_TRUE(WaitForFinish(raising));
  EXPECT_EQ(raising.Error(), TJob::CancelledText());
}

TEST(Job, DestroyingARunningJobCancelsAndWaitsWithoutFinishing) {
  // The job is destroyed at the end of this block while its work is still looping.
  std::atomic<bool> started{false}, ended{false};
  bool finished = false;
  {
    TJob job([&](TJobContext& ctx) {
      started = true;
      while (!ctx.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ended = true;
    });
    QObject::connect(&job, &TJob::Finished, [&] { finished = true; });
    job.Start();
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // ended is already true right after the block, so the destructor cancelled the work and waited
  // for it to return.
  EXPECT_TRUE(ended);
  QCoreApplication::processEvents();  // a late notice of the ended thread must find nothing
  EXPECT_FALSE(finished);
}

TEST(Job, EngineProgressCallbackAndTextsReachTheUi) {
  TJob job([](TJobContext& ctx) {
    TSDataBase db;
    // The engine's Progress member is set to the context's callback, so reports from TSDataBase
    // take the same path as ctx.Progress.
    db.Progress = ctx.ProgressCallback();
    db.Progress(WM_DBSAVEPROGRESS, 4, 5);
    ctx.ProgressText(std::string("Готово"_w));
  });
  TJobProgress last;
  QObject::connect(&job, &TJob::ProgressChanged, [&](const TJobProgress& p) { last = p; });
  job.Start();
  ASSERT_TRUE(WaitForFinish(job));
  // The last delivery joins the numeric report and the text set after it into one TJobProgress.
  EXPECT_EQ(last, (TJobProgress{WM_DBSAVEPROGRESS, 4, 5, std::string("Готово"_w)}));
}

TEST(Job, ResultIsMovedToTheApplyOnTheUiThread) {
  const QThread* ui = QThread::currentThread();
  std::unique_ptr<int> got;
  const QThread* applyThread = nullptr;
  // The work returns a value that the apply takes by rvalue reference, so a move-only type like
  // unique_ptr can pass from the worker to the UI thread.
  auto job = MakeResultJob<std::unique_ptr<int>>(
      [](TJobContext&) { return std::make_unique<int>(7); },
      [&](std::unique_ptr<int>&& value) {
        applyThread = QThread::currentThread();
        got = std::move(value);
      });
  job->Start();
  ASSERT_TRUE(WaitForFinish(*job));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 7);
  EXPECT_EQ(applyThread, ui);
}
