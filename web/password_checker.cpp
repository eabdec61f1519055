/*
 * Runs password checks on one worker thread, fed from a short ranked queue. check() queues a job,
 * run() takes the best one and verifies it with the lock released, and the answer is posted back
 * to the main thread. mu_ guards jobs_ and stop_; waiting_ has no lock, so run() leaves its
 * decrement to the posted answer.
 */
#include "web/password_checker.h"

#include <algorithm>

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
  // Cancelled after the join, since a check already running when stop_ was set still posts its
  // answer.
  answers_.cancel();
}

bool PasswordChecker::check(QByteArray password, PasswordHash hash, int rank,
                            std::function<void(Result)> done) {
  std::function<void(Result)> pushedOut;
  {
    std::lock_guard lock(mu_);
    if (static_cast<int>(jobs_.size()) >= kMaxWaiting) {
      // The highest rank, and of those the latest, gives way, if it ranks above this.
      auto worst = jobs_.begin();
      for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
        if (it->rank >= worst->rank) worst = it;
      }
      // A tie turns the newcomer away: with eight waiting at rank 2, another of rank 2 is refused
      // and one of rank 1 gets in.
      if (worst->rank <= rank) return false;
      pushedOut = std::move(worst->done);
      jobs_.erase(worst);
      --waiting_;
    }
    jobs_.push_back({std::move(password), std::move(hash), rank, std::move(done)});
    ++waiting_;
  }
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  cv_.notify_one();
  // Called with mu_ released, so the callback may call check() again without a deadlock.
  if (pushedOut) pushedOut(Result::Busy);
  return true;
}

void PasswordChecker::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (stop_) return;
    // The lowest rank, and of those the earliest.
    auto next = std::min_element(jobs_.begin(), jobs_.end(),
                                 [](const Job& a, const Job& b) { return a.rank < b.rank; });
    Job job = std::move(*next);
    jobs_.erase(next);
    lock.unlock();
    const bool ok = verifyPassword(job.password, job.hash);
    answers_.post([this, ok, done = std::move(job.done)] {
      --waiting_;
      done(ok ? Result::Match : Result::NoMatch);
    });
    lock.lock();
  }
}

}  // namespace tomq::web
