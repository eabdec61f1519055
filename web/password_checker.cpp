/*
 * Queues login checks under a mutex and works through them in order on one thread; each result is
 * posted to the main thread, which alone touches waiting_ and runs the callback.
 */
#include "web/password_checker.h"

namespace tomq::web {

PasswordChecker::PasswordChecker(QObject* owner) : answers_(owner) {}

PasswordChecker::~PasswordChecker() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    jobs_.clear();
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  answers_.cancel();
}

void PasswordChecker::check(QByteArray password, PasswordHash hash,
                            std::function<void(bool)> done) {
  ++waiting_;
  {
    std::lock_guard lock(mu_);
    jobs_.push_back({std::move(password), std::move(hash), std::move(done)});
  }
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  cv_.notify_one();
}

void PasswordChecker::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (stop_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    // The derivation runs unlocked, so check() does not wait for it on the main thread.
    lock.unlock();
    const bool ok = verifyPassword(job.password, job.hash);
    answers_.post([this, ok, done = std::move(job.done)] {
      --waiting_;
      done(ok);
    });
    lock.lock();
  }
}

}  // namespace tomq::web
