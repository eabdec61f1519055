// When the receive task connects again, driven with made-up times.
#include "link/retry_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace tomq {
namespace {

using namespace std::chrono_literals;
using Clock = RetrySchedule::Clock;

// All times here are offsets from a default time point, so the test neither sleeps nor reads a
// clock.
TEST(RetrySchedule, PausesGrowAfterFailuresAndShortConnectionsOnly) {
  const Clock::time_point t0{};
  struct Step {
    const char* what;
    char event;  // f failed, c connected at t0, e ended at t0 + upFor, r reset
    std::chrono::milliseconds upFor;
    int pauseAfter;
  };
  // The rows are one continuous sequence on a single schedule, so a row added in the middle shifts
  // what the later ones expect. The pause doubles from 100 through 200, 400 and 800, and is then
  // held at 1000 instead of 1600. 1999 ms and 2000 ms sit on either side of the limit at which a
  // link counts as proven.
  const std::vector<Step> steps = {
      {"first attempt goes at once", 'r', 0ms, 0},
      {"refused", 'f', 0ms, 100},
      {"refused again", 'f', 0ms, 200},
      {"up, then gone after a moment", 'c', 0ms, 200},
      {"an unproven link counts as a failure", 'e', 1999ms, 400},
      {"refused", 'f', 0ms, 800},
      {"refused: the pause stops growing", 'f', 0ms, 1000},
      {"refused", 'f', 0ms, 1000},
      {"up", 'c', 0ms, 1000},
      {"a proven link is tried again at once", 'e', 2000ms, 0},
      {"nothing was up: no change", 'e', 5000ms, 0},
      {"refused", 'f', 0ms, 100},
      {"the operator disconnects", 'r', 0ms, 0},
  };
  RetrySchedule s;
  for (const Step& st : steps) {
    switch (st.event) {
      case 'f':
        s.failed();
        break;
      case 'c':
        s.connected(t0);
        break;
      case 'e':
        s.ended(t0 + st.upFor);
        break;
      case 'r':
        s.reset();
        break;
    }
    EXPECT_EQ(s.pauseMs(), st.pauseAfter) << st.what;
  }
}

TEST(RetrySchedule, ResetForgetsTheConnectionThatWasUp) {
  RetrySchedule s;
  s.failed();
  s.connected(Clock::time_point{});
  s.reset();
  // Were the connection still remembered, 10 ms would count as a failure and the pause would be
  // 100.
  s.ended(Clock::time_point{} + 10ms);  // already forgotten: no failure counted
  EXPECT_EQ(s.pauseMs(), 0);
}

}  // namespace
}  // namespace tomq
