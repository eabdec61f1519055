// When the receive task tries to connect again. A refused connect, and a connection
// that ends before it has proved itself, make the next attempt wait: 100 ms at first,
// doubled each time up to 1 s. A connection proves itself by staying up 2 s (time,
// not a first frame: a busy KDW or a tunnel may well send something before it
// closes); when such a link drops it is tried again at once, and so is the
// operator's next Connect.
#pragma once

#include <algorithm>
#include <chrono>

namespace tomq {

class RetrySchedule {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kFirstPauseMs = 100;
  static constexpr int kLastPauseMs = 1000;
  static constexpr auto kProvenAfter = std::chrono::seconds(2);

  // The pause before the next connect attempt.
  int pauseMs() const { return pauseMs_; }

  // A connect attempt failed.
  void failed() { grow(); }
  // A connection came up at `at`.
  void connected(Clock::time_point at) {
    up_ = true;
    upSince_ = at;
  }
  // The connection that came up is found gone at `at` (nothing happens when none was up).
  void ended(Clock::time_point at) {
    if (!up_) return;
    up_ = false;
    if (at - upSince_ >= kProvenAfter)
      pauseMs_ = 0;
    else
      grow();
  }
  // The link is not wanted (or was ended on purpose): the next attempt goes at once.
  void reset() {
    up_ = false;
    pauseMs_ = 0;
  }

 private:
  void grow() { pauseMs_ = pauseMs_ ? std::min(pauseMs_ * 2, kLastPauseMs) : kFirstPauseMs; }

  int pauseMs_ = 0;
  bool up_ = false;
  Clock::time_point upSince_;
};

}  // namespace tomq
