// Synchronous calls from a worker thread onto the main thread that can never
// deadlock with a main thread that is closing: once cancel() has run, pending and
// later calls are dropped and their callers return at once.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace tomq {

class MainThreadCall {
 public:
  // Queues a function for the main thread (for Qt: a queued invoke on a QObject).
  using Poster = std::function<void(std::function<void()>)>;
  explicit MainThreadCall(Poster poster);
  ~MainThreadCall();

  // Worker side: runs fn on the main thread and waits until it has run.
  // Returns false when the call was dropped because of cancel(). Called on the
  // thread that made this object (the main thread), fn runs at once.
  // An exception from fn is caught on the main thread and dropped.
  bool call(std::function<void()> fn);
  // Main thread: drops every pending and future call and releases their callers.
  void cancel();
  bool cancelled() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  Poster poster_;
  std::thread::id mainThread_;
};

}  // namespace tomq
