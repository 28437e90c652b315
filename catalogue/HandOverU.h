#pragma once
// Hand-overs from a worker thread to the user-interface thread, for every worker of the program.
//
// Call runs a piece of work on the UI thread and waits until it ran: on the UI thread at once; from a worker
// as a queued call while the worker waits. The wait can be broken: Stop (from any thread, typically the
// worker's owner on the UI thread just before it joins the worker) wakes every waiting Call, which answers
// false, and the queued work then never runs. So an owner can stop, wake, cancel and join its worker even
// while the worker waits for a hand-over, without a deadlock.
//
// Post queues work to the UI thread without waiting (status texts); after Stop it is dropped.
//
// The work must take what it needs by value or through objects that outlive the wait (a Call's work may
// refer to the worker's locals: it runs before Call returns, or never). Work already running when Stop
// comes is waited for by its Call: the work must not itself end the worker that handed it over.

#include <functional>
#include <memory>

class THandOver {
 public:
  THandOver();
  // Stops: a Call still waiting on another thread returns false.
  ~THandOver();
  THandOver(const THandOver&) = delete;
  THandOver& operator=(const THandOver&) = delete;

  // True when Work ran (an exception it raised is raised again here); false when the hand-over was stopped
  // before Work could start, in which case it never runs. Without an application object there is no UI
  // thread to hand over to, and Work runs on the calling thread.
  bool Call(const std::function<void()>& work);
  // Queues Work to the UI thread; from the UI thread too it runs later, from the event loop.
  void Post(std::function<void()> work);

  // Breaks every waiting Call and refuses later Calls and Posts. Any thread.
  void Stop();
  // Takes hand-overs again (a worker object that is started anew).
  void Restart();
  bool Stopped() const;

  // Whether the calling thread is the UI thread (or there is no application object).
  static bool OnUiThread();

 private:
  struct TState;
  std::shared_ptr<TState> state_;
};
