#pragma once
// Makes the thumbnail grid's covers off the user-interface thread. A request carries a job that works on
// copied inputs only; the loader runs at most a few at once on threads of its own and hands each result
// back on the user-interface thread (OnMade). A key is made at most once at a time: asking again while it
// waits or runs does nothing. The newest request runs first, since it belongs to the rows painted last,
// and beyond MaxQueued the oldest waiting requests are dropped (their rows were scrolled away; painting
// them again asks again). Destroying the loader drops what waits and waits for the covers being made, so
// no result outlives it. Used on the user-interface thread only.

#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_set>

class TCoverLoader : public QObject {
 public:
  // Runs on a worker; raises with its message when the cover cannot be made.
  using TMake = std::function<QImage()>;
  struct TResult {
    int Key = -1;
    std::uint64_t Tag = 0;  // as given with the request
    QImage Cover;           // null when the job failed or gave nothing
    std::string Error;      // the failure's message (Windows-1251); empty on success
  };

  // MaxQueued: the requests kept waiting (at least one). Threads: how many covers are made at once; 0
  // takes half the processors, at most four.
  explicit TCoverLoader(std::size_t maxQueued, int threads = 0, QObject* parent = nullptr);
  ~TCoverLoader() override;

  // Called on the user-interface thread with each result.
  std::function<void(const TResult&)> OnMade;

  void Request(int key, std::uint64_t tag, TMake make);
  // Whether Key waits or is being made.
  bool IsPending(int key) const { return pending_.count(key) != 0; }
  bool Idle() const { return pending_.empty(); }
  // Forgets the waiting requests; the ones being made still report.
  void DropQueued();

 private:
  struct TJob {
    int key;
    std::uint64_t tag;
    TMake make;
  };
  void StartNext();
  void Finish(TResult result);

  QThreadPool pool_;
  std::size_t maxQueued_;
  int threads_;
  int running_ = 0;
  std::deque<TJob> queued_;  // the newest at the back
  std::unordered_set<int> pending_;
};
