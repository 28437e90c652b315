#pragma once
// How long the user-interface thread is kept from its events: a timer on it ticks every 5 ms while some
// work runs, and the gaps between the ticks are kept. A gap of one tick is the floor; the program's target
// is no gap above 50 ms.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace bench {

inline constexpr int kUiTickMs = 5;
inline constexpr int kUiGapLimitMs = 50;

// Starts the timer, calls Start, and runs the event loop until Done holds at a tick; the gaps between the
// ticks in seconds.
inline std::vector<double> UiTickGaps(const std::function<void()>& start, const std::function<bool()>& done) {
  std::vector<double> gaps;
  QEventLoop loop;
  QElapsedTimer clock;
  qint64 last = 0;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    gaps.push_back(double(now - last) / 1e9);
    last = now;
    if (done()) loop.quit();
  });
  clock.start();
  tick.start(kUiTickMs);
  if (start) start();
  loop.exec();
  return gaps;
}

// Ticks on the UI thread from Start (run from the loop, as a key press is) until Done has held for SettleMs,
// so that what the step posts for later counts too; the longest gap in ms. The ticks go on inside a modal
// window's own loop; once settled they stop, so work that Done schedules in such a loop is not counted.
// With PrintSpan the step's span in seconds of CLOCK_MONOTONIC is printed, to pass to perf report --time
// for a profile recorded with -k CLOCK_MONOTONIC. With KADROLIX_BENCH_GAP_CPU set, the UI thread's own
// processor time within the longest gap is printed: the rest of the gap it waited, for a processor or the disk.
inline double SettledGap(const std::function<void()>& start, const std::function<bool()>& done, int settleMs = 300,
                         bool printSpan = false) {
  const auto monotonic = [] {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
  };
  const double from = monotonic();
  QEventLoop loop;
  QElapsedTimer clock;
  qint64 last = 0, doneAt = -1, longest = 0;
  double lastCpu = 0, longestCpu = 0;
  const auto threadCpu = [] {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
  };
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    const double cpu = threadCpu();
    if (now - last > longest) {
      longest = now - last;
      longestCpu = cpu - lastCpu;
    }
    last = now;
    lastCpu = cpu;
    if (doneAt < 0 && done()) doneAt = now;
    if (doneAt >= 0 && now - doneAt >= qint64(settleMs) * 1000000) {
      tick.stop();
      loop.quit();
    }
  });
  clock.start();
  tick.start(kUiTickMs);
  QTimer::singleShot(0, [&] {
    last = clock.nsecsElapsed();
    lastCpu = threadCpu();
    start();
  });
  loop.exec();
  if (printSpan) std::printf("  span %.6f,%.6f\n", from, monotonic());
  if (std::getenv("KADROLIX_BENCH_GAP_CPU"))
    std::printf("  longest gap %.1f ms, the UI thread on a processor %.1f ms of it\n", double(longest) / 1e6, longestCpu);
  return double(longest) / 1e6;
}

inline double LongestGap(const std::vector<double>& gaps) {
  return gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
}

}  // namespace bench
