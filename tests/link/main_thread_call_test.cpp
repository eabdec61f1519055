// Synchronous calls onto a main thread, and their release when it stops taking them.
#include "link/main_thread_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tomq {
namespace {

using namespace std::chrono_literals;

// A queue that the test runs by hand, standing in for the main thread's event loop.
struct FakeLoop {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;

  MainThreadCall::Poster poster() {
    return [this](std::function<void()> fn) {
      {
        std::lock_guard l(m);
        queue.push_back(std::move(fn));
      }
      cv.notify_all();
    };
  }
  // Waits for one queued function; runs it unless `run` is false.
  bool take(bool run = true) {
    std::function<void()> fn;
    {
      std::unique_lock l(m);
      if (!cv.wait_for(l, 2s, [&] { return !queue.empty(); })) return false;
      fn = std::move(queue.front());
      queue.pop_front();
    }
    if (run) fn();
    return true;
  }
};

TEST(MainThreadCall, RunsOnTheLoopAndWaitsForIt) {
  FakeLoop loop;
  MainThreadCall mc(loop.poster());
  std::atomic<std::thread::id> ranOn{};
  std::atomic<bool> returned{false}, result{false};
  std::thread worker([&] {
    result = mc.call([&] { ranOn = std::this_thread::get_id(); });
    returned = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(returned);  // still waiting for the loop
  ASSERT_TRUE(loop.take());
  worker.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(ranOn.load(), std::this_thread::get_id());
}

TEST(MainThreadCall, CancelReleasesWaitersAndDropsQueuedCalls) {
  FakeLoop loop;
  MainThreadCall mc(loop.poster());
  std::atomic<int> ran{0};
  std::atomic<bool> result{true};
  std::thread worker([&] { result = mc.call([&] { ++ran; }); });
  {
    std::unique_lock l(loop.m);
    loop.cv.wait(l, [&] { return !loop.queue.empty(); });
  }
  mc.cancel();
  worker.join();
  EXPECT_FALSE(result);
  ASSERT_TRUE(loop.take());  // the queued call runs late: it must do nothing
  EXPECT_EQ(ran, 0);
  // Later calls return at once.
  std::thread late([&] { result = mc.call([&] { ++ran; }); });
  late.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(ran, 0);
}

TEST(MainThreadCall, CallFromTheMainThreadRunsAtOnce) {
  MainThreadCall mc([](std::function<void()>) { FAIL() << "nothing is queued"; });
  int ran = 0;
  EXPECT_TRUE(mc.call([&] { ++ran; }));
  EXPECT_EQ(ran, 1);
}

TEST(MainThreadCall, ErrorInTheCallStillReleasesTheCaller) {
  FakeLoop loop;
  MainThreadCall mc(loop.poster());
  std::atomic<bool> result{false};
  std::thread worker([&] { result = mc.call([] { throw std::runtime_error("refresh failed"); }); });
  ASSERT_TRUE(loop.take());
  worker.join();
  EXPECT_TRUE(result);
}

// Queued calls share the one queue with the synchronous ones: in order, one wake
// for a run of them, and the ones queued without a wake go with the next wake.
TEST(MainThreadCall, QueuedCallsRunInOrderWithTheNextWake) {
  FakeLoop loop;
  MainThreadCall mc(loop.poster());
  std::vector<int> order;
  std::thread worker([&] {
    mc.post([&] { order.push_back(1); }, false);
    mc.post([&] { order.push_back(2); });
    mc.post([&] { order.push_back(3); });  // the wake of 2 is still on its way
    mc.call([&] { order.push_back(4); });
  });
  // Each wake runs everything queued by then; the worker's last call needs one more.
  while (order.size() < 4) {
    ASSERT_TRUE(loop.take());
  }
  worker.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  mc.cancel();
  EXPECT_FALSE(mc.post([] {}));
}

// A bounded call gives up waiting when the main thread does not take it, leaves it
// queued to run later, and while it waits there the next bounded calls queue
// nothing new: a stalled main thread gathers one refresh, not one per pass.
TEST(MainThreadCall, BoundedCallGoesOnAndGathersOneLateCall) {
  FakeLoop loop;
  MainThreadCall mc(loop.poster());
  std::atomic<int> ran{0};
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(mc.call([&] { ++ran; }, 30ms));
  });
  worker.join();  // returned without the loop ever running
  EXPECT_EQ(ran, 0);
  ASSERT_TRUE(loop.take());  // the one late call
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(loop.take(false)) << "a stalled main thread gathered more than one call";

  // Once it has run, the next bounded call is queued and waited for as usual.
  std::atomic<bool> result{false};
  std::thread next([&] { result = mc.call([&] { ++ran; }, 2s); });
  ASSERT_TRUE(loop.take());
  next.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace tomq
