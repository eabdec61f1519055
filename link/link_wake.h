// How the receive task learns at once that the main thread changed one of its
// flags (Closing, LinkWanted): setting a WakingFlag signals the link's eventfd, and
// every wait of the receive task (data wait, connect, pauses) watches that eventfd
// besides what it waits for. So the task sleeps as long as nothing happens and still
// reacts to a change without delay.
#pragma once

#include <atomic>
#include <chrono>

namespace tomq {

class LinkWake {
 public:
  LinkWake();
  ~LinkWake();
  LinkWake(const LinkWake&) = delete;
  LinkWake& operator=(const LinkWake&) = delete;

  int fd() const { return fd_; }  // readable while a change is pending
  void signal() const;
  // The waiter (the receive task only) takes the pending change before it looks at
  // the flags again.
  void consume() const;
  // Waits up to `limit` for a change; true when one came (and was taken).
  bool wait(std::chrono::milliseconds limit) const;

 private:
  int fd_ = -1;
};

// A flag set by one thread and waited on by the receive task: every store wakes it.
class WakingFlag {
 public:
  WakingFlag(const LinkWake& wake, bool initial) : wake_(wake), value_(initial) {}
  WakingFlag& operator=(bool v) {
    value_.store(v);
    wake_.signal();
    return *this;
  }
  operator bool() const { return value_.load(); }
  bool load() const { return value_.load(); }

 private:
  const LinkWake& wake_;
  std::atomic<bool> value_;
};

}  // namespace tomq
