#include "CoverLoaderU.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <exception>

#include "CodePageU.h"
#include "ErrorsU.h"

namespace {
constexpr int kWorkerNice = 10;
}  // namespace

TCoverLoader::TCoverLoader(std::size_t maxQueued, int threads, QObject* parent)
    : QObject(parent), maxQueued_(std::max<std::size_t>(maxQueued, 1)) {
  // One processor stays with the user-interface thread.
  // Half the processors at most, so that the user-interface thread and the rest of the desktop keep theirs.
  threads_ = threads > 0 ? threads : std::clamp(QThread::idealThreadCount() / 2, 1, 4);
  pool_.setMaxThreadCount(threads_);
}

TCoverLoader::~TCoverLoader() {
  queued_.clear();
  // The running jobs post their results to this object; once they are done, its destruction discards them.
  pool_.waitForDone();
}

void TCoverLoader::Request(int key, std::uint64_t tag, TMake make) {
  if (!make || !pending_.insert(key).second) return;
  queued_.push_back({key, tag, std::move(make)});
  while (queued_.size() > maxQueued_) {
    pending_.erase(queued_.front().key);
    queued_.pop_front();
  }
  StartNext();
}

void TCoverLoader::DropQueued() {
  for (const TJob& job : queued_) pending_.erase(job.key);
  queued_.clear();
}

void TCoverLoader::StartNext() {
  while (running_ < threads_ && !queued_.empty()) {
    TJob job = std::move(queued_.back());
    queued_.pop_back();
    ++running_;
    pool_.start([this, job = std::move(job)] {
      // Covers are background work: on a busy processor the user-interface thread goes first. (On Linux
      // the nice value is the calling thread's own; Qt's thread priorities do not reach it.)
      setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWorkerNice);
      TResult result{job.key, job.tag, {}, {}};
      try {
        result.Cover = job.make();
      } catch (...) {
        // Nothing may leave a worker thread: the failure travels back as its message.
        result.Error = MessageOfFailure(std::current_exception(),
                                       std::string("Не удалось создать обложку записи "_w) + std::to_string(job.key));
      }
      QMetaObject::invokeMethod(this, [this, result = std::move(result)]() mutable { Finish(std::move(result)); },
                                Qt::QueuedConnection);
    });
  }
}

void TCoverLoader::Finish(TResult result) {
  --running_;
  pending_.erase(result.Key);
  if (OnMade) OnMade(result);
  StartNext();
}
