// The one way work reaches the main thread from the receive task and the upload
// task: synchronous calls (the caller waits until the function has run there) and
// queued calls (the caller goes on). Both wait in one queue, and one eventfd wakes
// the main thread, which runs them in order. A closing main thread can never be
// deadlocked by it: once cancel() has run, pending and later calls are dropped and
// their callers return at once.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class QObject;

namespace tomq {

class MainThreadCall {
 public:
  // Qt main thread: `owner` parents the notifier that runs the queue. The owner
  // calls cancel() on the main thread before it goes away.
  explicit MainThreadCall(QObject* owner);
  // A loop of the caller's (tests and benchmarks without Qt): `poster` hands a
  // function to that loop; the function runs the queue there.
  using Poster = std::function<void(std::function<void()>)>;
  explicit MainThreadCall(Poster poster);
  ~MainThreadCall();
  MainThreadCall(const MainThreadCall&) = delete;
  MainThreadCall& operator=(const MainThreadCall&) = delete;

  // Worker side: runs fn on the main thread and waits until it has run.
  // Returns false when the call was dropped because of cancel(). Called on the
  // thread that made this object (the main thread), fn runs at once.
  // An exception from fn is caught on the main thread and dropped.
  bool call(std::function<void()> fn);
  // The same, waiting at most `limit`: for calls that do the same each time (the
  // display refresh). One that has not run by then stays queued and runs later;
  // while it waits there, a further bounded call queues nothing new but waits, within
  // its own limit, for that one, so a slow main thread never gathers more than one.
  // Returns whether a call ran within the limit.
  bool call(std::function<void()> fn, std::chrono::milliseconds limit);
  // Any thread: queues fn and goes on; false once cancelled. Without `wake` the
  // call runs with the next one that wakes the main thread (the caller makes sure
  // one follows). An exception from fn is dropped.
  bool post(std::function<void()> fn, bool wake = true);
  // Main thread: drops every pending and future call and releases their callers.
  void cancel();
  bool cancelled() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread::id mainThread_;
};

}  // namespace tomq
