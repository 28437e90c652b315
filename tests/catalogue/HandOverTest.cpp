// Hand-overs from a worker to the UI thread: the work runs there, failures travel back, and a stop breaks a
// waiting worker so that its owner can join it without a deadlock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "HandOverU.h"

namespace {

// Processes the UI thread's events until Done or the time-out.
template <class F>
bool PumpUntil(F done, int ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

TEST(HandOver, RunsTheWorkOnTheUiThreadAndHandsBackItsFailure) {
  THandOver handOver;
  // On the UI thread the work runs at once.
  bool ran = false;
  EXPECT_TRUE(handOver.Call([&] { ran = true; }));
  EXPECT_TRUE(ran);

  std::atomic<bool> called{false}, threw{false}, answered{false};
  Qt::HANDLE workThread = nullptr;
  std::thread worker([&] {
    called = handOver.Call([&] { workThread = QThread::currentThreadId(); });
    try {
      handOver.Call([] { throw std::runtime_error("no"); });
    } catch (const std::runtime_error&) {
      threw = true;
    }
    answered = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return answered.load(); }));
  worker.join();
  EXPECT_TRUE(called);
  EXPECT_TRUE(threw);
  EXPECT_EQ(workThread, QThread::currentThreadId());
}

// The owner's destructor pattern: stop the hand-over, then join, while the worker waits for the UI thread.
TEST(HandOver, StopBreaksAWaitingWorkerAndItsWorkNeverRuns) {
  for (int round = 0; round < 200; ++round) {
    THandOver handOver;
    std::atomic<bool> waiting{false};
    std::atomic<int> ran{0};
    bool answer = true;
    std::thread worker([&] {
      waiting = true;
      answer = handOver.Call([&] { ++ran; });
    });
    while (!waiting) std::this_thread::yield();
    if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(50));
    handOver.Stop();
    worker.join();  // no event is processed: only the stop can end the wait
    QCoreApplication::processEvents();
    ASSERT_FALSE(answer) << round;
    ASSERT_EQ(ran, 0) << round;
  }
}

TEST(HandOver, PostsRunLaterAndNeverAfterAStop) {
  THandOver handOver;
  int ran = 0;
  handOver.Post([&] { ++ran; });
  EXPECT_EQ(ran, 0);  // queued, also from the UI thread
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 1);

  handOver.Post([&] { ran += 10; });
  handOver.Stop();
  handOver.Post([&] { ran += 100; });
  EXPECT_FALSE(handOver.Call([&] { ran += 1000; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 1);

  // A restart takes new work, never the work queued before the stop.
  handOver.Restart();
  handOver.Post([&] { ran += 5; });
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 6);
}

}  // namespace
