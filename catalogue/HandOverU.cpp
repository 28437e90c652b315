#include "HandOverU.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <mutex>

// Shared with the queued calls, which may run after the hand-over object is gone.
struct THandOver::TState {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
  // Bumped by Restart, so that a Post made before a Stop never runs after the Restart.
  unsigned generation = 0;
};

namespace {

// One Call's work and where it stands. Pending -> Running -> Done, or Pending -> Abandoned by Stop.
struct TTask {
  enum class TStage { Pending, Running, Done, Abandoned };
  const std::function<void()>* work = nullptr;  // the caller's, valid while the caller waits
  TStage stage = TStage::Pending;
  std::exception_ptr failure;
};

}  // namespace

THandOver::THandOver() : state_(std::make_shared<TState>()) {}

THandOver::~THandOver() { Stop(); }

bool THandOver::OnUiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

bool THandOver::Call(const std::function<void()>& work) {
  if (Stopped()) return false;
  if (OnUiThread()) {
    work();
    return true;
  }
  auto task = std::make_shared<TTask>();
  task->work = &work;
  const std::shared_ptr<TState> state = state_;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [state, task] {
        {
          std::lock_guard lock(state->mutex);
          if (task->stage != TTask::TStage::Pending) return;  // abandoned: the caller has gone on
          task->stage = TTask::TStage::Running;
        }
        try {
          (*task->work)();
        } catch (...) {
          task->failure = std::current_exception();
        }
        {
          std::lock_guard lock(state->mutex);
          task->stage = TTask::TStage::Done;
        }
        state->changed.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(state->mutex);
  state->changed.wait(lock, [&] {
    return task->stage == TTask::TStage::Done || (state->stopped && task->stage == TTask::TStage::Pending);
  });
  if (task->stage == TTask::TStage::Pending) {
    task->stage = TTask::TStage::Abandoned;
    return false;
  }
  lock.unlock();
  if (task->failure) std::rethrow_exception(task->failure);
  return true;
}

void THandOver::Post(std::function<void()> work) {
  const std::shared_ptr<TState> state = state_;
  unsigned generation;
  {
    std::lock_guard lock(state->mutex);
    if (state->stopped) return;
    generation = state->generation;
  }
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    work();
    return;
  }
  QMetaObject::invokeMethod(
      app,
      [state, generation, work = std::move(work)] {
        {
          std::lock_guard lock(state->mutex);
          if (state->stopped || state->generation != generation) return;
        }
        work();
      },
      Qt::QueuedConnection);
}

void THandOver::Stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
  }
  state_->changed.notify_all();
}

void THandOver::Restart() {
  std::lock_guard lock(state_->mutex);
  state_->stopped = false;
  ++state_->generation;
}

bool THandOver::Stopped() const {
  std::lock_guard lock(state_->mutex);
  return state_->stopped;
}
