// Checks login passwords one at a time on a thread of its own, so the slow key
// derivation never holds up the main thread; each answer comes back to the main
// thread. The thread starts with the first check.
#pragma once

#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "link/main_thread_call.h"
#include "web/password.h"

class QObject;

namespace tomq::web {

class PasswordChecker {
 public:
  // `owner` (main thread) carries the answers' hand-over and outlives this checker.
  explicit PasswordChecker(QObject* owner);
  ~PasswordChecker();
  PasswordChecker(const PasswordChecker&) = delete;
  PasswordChecker& operator=(const PasswordChecker&) = delete;

  // Main thread: checks `password` against `hash`; `done` runs on the main thread
  // with the result, unless the checker is destroyed first.
  void check(QByteArray password, PasswordHash hash, std::function<void(bool)> done);
  // Checks asked for and not yet answered.
  int waiting() const { return waiting_; }

 private:
  struct Job {
    QByteArray password;
    PasswordHash hash;
    std::function<void(bool)> done;
  };
  void run();

  MainThreadCall answers_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  bool stop_ = false;
  std::thread thread_;
  int waiting_ = 0;  // main thread only
};

}  // namespace tomq::web
