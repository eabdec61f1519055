// Queued calls from any thread onto the main thread for one object that may go
// away. The calls wait in a queue of our own, guarded by a mutex, and an eventfd
// wakes the main thread, which runs them in order. Once the object has detached
// (before it is destroyed), nothing more is run or queued.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;

namespace tomq {

class MainPost {
 public:
  // Call on the main thread; `owner` parents the notifier that drains the queue.
  explicit MainPost(QObject* owner);
  ~MainPost();
  MainPost(const MainPost&) = delete;
  MainPost& operator=(const MainPost&) = delete;

  // Any thread: queues fn; false once detached. Without `wake` the call runs with
  // the next call that wakes the main thread (the caller makes sure one follows).
  bool post(std::function<void()> fn, bool wake = true);
  // Main thread, before the owner is destroyed: drops what waits and later posts.
  void detach();

 private:
  void drain();

  std::mutex lock_;
  std::deque<std::function<void()>> queue_;
  bool detached_ = false;
  bool woken_ = false;  // a wake is on its way and the drain has not begun yet
  int wakeFd_ = -1;
  QSocketNotifier* notifier_ = nullptr;  // a child of the owner
};

}  // namespace tomq
