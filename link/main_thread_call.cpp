#include "link/main_thread_call.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>

namespace tomq {

struct MainThreadCall::Shared {
  std::mutex m;
  std::condition_variable cv;  // a synchronous call has run, or everything was cancelled
  bool cancelled = false;
  std::deque<std::function<void()>> queue;
  bool woken = false;          // a wake is on its way and the queue has not been taken yet
  std::shared_ptr<bool> late;  // done flag of a bounded call that outlived its limit
  int wakeFd = -1;             // Qt: eventfd read by the notifier
  Poster poster;               // otherwise: the caller's loop
  QPointer<QSocketNotifier> notifier;

  ~Shared() {
    if (wakeFd >= 0) ::close(wakeFd);
  }

  // Without m held: a main thread woken while the caller still held m would only
  // wait for it again.
  void wakeMain() const {
    const std::uint64_t one = 1;
    // Fails only when the counter is near overflow, which still leaves it readable.
    [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
  }

  // Main thread: runs what is queued, in order.
  void run() {
    {
      std::lock_guard l(m);
      if (wakeFd >= 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(wakeFd, &count, sizeof count);
      }
      woken = false;  // calls queued from here on wake the main thread again
    }
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard l(m);
        if (cancelled || queue.empty()) return;
        fn = std::move(queue.front());
        queue.pop_front();
      }
      // cancel() runs on this same thread, so it cannot come between the test and fn.
      try {
        fn();
      } catch (...) {
      }
    }
  }
};

MainThreadCall::MainThreadCall(QObject* owner)
    : shared_(std::make_shared<Shared>()), mainThread_(std::this_thread::get_id()) {
  shared_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (shared_->wakeFd < 0) throw std::runtime_error("eventfd failed");
  auto* n = new QSocketNotifier(shared_->wakeFd, QSocketNotifier::Read, owner);
  shared_->notifier = n;
  Shared* s = shared_.get();  // the notifier is disabled by cancel(), before s goes
  QObject::connect(n, &QSocketNotifier::activated, n, [s] { s->run(); });
}

MainThreadCall::MainThreadCall(Poster poster)
    : shared_(std::make_shared<Shared>()), mainThread_(std::this_thread::get_id()) {
  shared_->poster = std::move(poster);
}

MainThreadCall::~MainThreadCall() {
  if (std::this_thread::get_id() == mainThread_) {
    cancel();
  } else {
    // The main thread cancelled before it let go (see the constructor); release
    // any caller still waiting all the same.
    std::lock_guard l(shared_->m);
    shared_->cancelled = true;
    shared_->cv.notify_all();
  }
}

bool MainThreadCall::post(std::function<void()> fn, bool wake) {
  Shared& s = *shared_;
  bool first = false;  // the first call since the main thread last took the queue
  {
    std::lock_guard l(s.m);
    if (s.cancelled) return false;
    s.queue.push_back(std::move(fn));
    if (wake && !s.woken) first = s.woken = true;
  }
  // The call is queued before the wake goes out, so the main thread runs it after
  // this wake at the latest (a wake that finds it already run costs one empty pass).
  if (first) {
    if (s.wakeFd >= 0)
      s.wakeMain();
    else if (s.poster)
      s.poster([shared = shared_] { shared->run(); });
  }
  return true;
}

bool MainThreadCall::call(std::function<void()> fn) {
  return call(std::move(fn), std::chrono::milliseconds::max());
}

bool MainThreadCall::call(std::function<void()> fn, std::chrono::milliseconds limit) {
  if (std::this_thread::get_id() == mainThread_) {
    if (cancelled()) return false;
    try {
      fn();
    } catch (...) {
    }
    return true;
  }

  using Clock = std::chrono::steady_clock;
  const bool bounded = limit < std::chrono::hours(24);
  const auto deadline = bounded ? Clock::now() + limit : Clock::time_point::max();
  auto shared = shared_;
  auto waitFor = [&](std::unique_lock<std::mutex>& lock, const std::shared_ptr<bool>& done) {
    auto over = [&] { return *done || shared->cancelled; };
    if (!bounded) {
      shared->cv.wait(lock, over);
      return true;
    }
    return shared->cv.wait_until(lock, deadline, over);
  };
  if (bounded) {
    std::unique_lock lock(shared->m);
    if (const auto pending = shared->late; pending && !*pending) {
      // The last one is still queued: it does what this one would.
      if (!waitFor(lock, pending) || shared->cancelled) return false;
    }
    shared->late.reset();
  }

  // Each call has its own completion flag, owned jointly by the caller and the
  // queued function, so a function that runs late finds it still alive.
  auto done = std::make_shared<bool>(false);
  const bool queued = post([shared, done, fn = std::move(fn)] {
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
  if (!queued) return false;

  std::unique_lock lock(shared->m);
  if (!waitFor(lock, done)) {
    shared->late = done;
    return false;
  }
  return *done;
}

void MainThreadCall::cancel() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(shared_->m);
    shared_->cancelled = true;
    dropped.swap(shared_->queue);
  }
  shared_->cv.notify_all();
  if (shared_->notifier) shared_->notifier->setEnabled(false);
  shared_->notifier = nullptr;  // destroyed with its owner
}

bool MainThreadCall::cancelled() const {
  std::lock_guard lock(shared_->m);
  return shared_->cancelled;
}

}  // namespace tomq
