#include "link/main_thread_call.h"

#include <condition_variable>
#include <mutex>

namespace tomq {

struct MainThreadCall::Shared {
  std::mutex m;
  std::condition_variable cv;
  bool cancelled = false;
};

MainThreadCall::MainThreadCall(Poster poster)
    : shared_(std::make_shared<Shared>()), poster_(std::move(poster)),
      mainThread_(std::this_thread::get_id()) {}

MainThreadCall::~MainThreadCall() { cancel(); }

bool MainThreadCall::call(std::function<void()> fn) {
  if (std::this_thread::get_id() == mainThread_) {
    if (cancelled()) return false;
    try {
      fn();
    } catch (...) {
    }
    return true;
  }
  if (cancelled()) return false;

  // Each call has its own completion flag, owned jointly by the caller and the
  // queued function, so a function that runs late finds it still alive.
  auto done = std::make_shared<bool>(false);
  auto shared = shared_;
  poster_([shared, done, fn = std::move(fn)] {
    {
      std::lock_guard lock(shared->m);
      if (shared->cancelled) return;
    }
    // cancel() runs on this same thread, so it cannot come between the test and fn.
    try {
      fn();
    } catch (...) {
    }
    {
      std::lock_guard lock(shared->m);
      *done = true;
    }
    shared->cv.notify_all();
  });

  std::unique_lock lock(shared->m);
  shared->cv.wait(lock, [&] { return *done || shared->cancelled; });
  return *done;
}

void MainThreadCall::cancel() {
  {
    std::lock_guard lock(shared_->m);
    shared_->cancelled = true;
  }
  shared_->cv.notify_all();
}

bool MainThreadCall::cancelled() const {
  std::lock_guard lock(shared_->m);
  return shared_->cancelled;
}

}  // namespace tomq
