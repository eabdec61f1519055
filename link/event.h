// Manual-reset event: once set it stays set until reset.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tomq {

class ManualResetEvent {
 public:
  void set() {
    {
      std::lock_guard lock(m_);
      set_ = true;
    }
    cv_.notify_all();
  }
  void reset() {
    std::lock_guard lock(m_);
    set_ = false;
  }
  bool isSet() const {
    std::lock_guard lock(m_);
    return set_;
  }
  // True when the event is (or becomes) set within the time limit.
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [this] { return set_; });
  }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace tomq
