#include "update/main_post.h"

#include <QSocketNotifier>
#include <cstdint>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tomq {

MainPost::MainPost(QObject* owner) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) throw std::runtime_error("eventfd failed");
  notifier_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, owner);
  QObject::connect(notifier_, &QSocketNotifier::activated, owner, [this] { drain(); });
}

MainPost::~MainPost() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool MainPost::post(std::function<void()> fn, bool wake) {
  std::lock_guard l(lock_);
  if (detached_) return false;
  queue_.push_back(std::move(fn));
  if (wake && !woken_) {
    woken_ = true;
    const std::uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) {
      // An eventfd counter does not overflow at one wake per drain; nothing to do.
    }
  }
  return true;
}

void MainPost::detach() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard l(lock_);
    detached_ = true;
    dropped.swap(queue_);
  }
  if (notifier_) notifier_->setEnabled(false);
  notifier_ = nullptr;  // destroyed with its owner
}

void MainPost::drain() {
  std::uint64_t count = 0;
  {
    std::lock_guard l(lock_);
    if (::read(wakeFd_, &count, sizeof count) < 0) {
      // Nothing was pending: a wake that an earlier drain already served.
    }
    woken_ = false;  // calls queued from here on wake the main thread again
  }
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard l(lock_);
      if (detached_ || queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
  }
}

}  // namespace tomq
