#pragma once
// Turning the event loop in tests that wait for queued calls, timers and jobs (tests only: the program
// itself never pumps events).

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <optional>

// Runs the event loop until done() holds or ms have passed, calling check on every pass; done()'s answer.
inline bool RunUntil(int ms, const std::function<bool()>& done, const std::function<void()>& check = {}) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    if (done && done()) return true;
    QEventLoop loop;
    QTimer::singleShot(2, &loop, &QEventLoop::quit);
    loop.exec();
    if (check) check();
  }
  return done && done();
}

inline void RunFor(int ms, const std::function<void()>& check = {}) { RunUntil(ms, {}, check); }

// Waits up to 20 s (or Ms) for Condition.
inline bool WaitFor(const std::function<bool()>& condition, int ms = 20000) { return RunUntil(ms, condition); }

// Runs an operation that answers through a callback to its end, the event loop turning meanwhile; nothing
// when it never answered within 20 s.
inline std::optional<bool> RunToEnd(const std::function<void(std::function<void(bool)>)>& operation) {
  std::optional<bool> result;
  operation([&](bool value) { result = value; });
  RunUntil(20000, [&] { return result.has_value(); });
  return result;
}
