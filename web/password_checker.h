// Checks login passwords one at a time on a thread of its own, so the slow key
// derivation never holds up the main thread; each answer comes back to the main
// thread. The thread starts with the first check.
//
// At most kMaxWaiting checks wait for the thread. Each has a rank (the failures of
// the address it came from): the lowest rank runs first, and when every place is
// taken a check of a lower rank takes the place of the highest-ranked waiting one,
// which is answered Busy. So a browser that never failed gets its answer in a few
// checks' time however many others keep guessing.
#pragma once

#include <QByteArray>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "link/main_thread_call.h"
#include "web/password.h"

class QObject;

namespace tomq::web {

class PasswordChecker {
 public:
  static constexpr int kMaxWaiting = 8;
  enum class Result { Match, NoMatch, Busy };

  // `owner` (main thread) carries the answers' hand-over and outlives this checker.
  explicit PasswordChecker(QObject* owner);
  ~PasswordChecker();
  PasswordChecker(const PasswordChecker&) = delete;
  PasswordChecker& operator=(const PasswordChecker&) = delete;

  // Main thread: checks `password` against `hash`; `done` runs on the main thread
  // with the result, unless the checker is destroyed first. False (and `done` never
  // runs) when every place is taken by checks of the same or a lower rank; a check
  // pushed out for this one has its `done` called with Busy before this returns.
  bool check(QByteArray password, PasswordHash hash, int rank, std::function<void(Result)> done);
  // Checks asked for and not yet answered.
  int waiting() const { return waiting_; }

 private:
  struct Job {
    QByteArray password;
    PasswordHash hash;
    int rank = 0;
    std::function<void(Result)> done;
  };
  void run();

  MainThreadCall answers_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::list<Job> jobs_;  // waiting, in the order they came
  bool stop_ = false;
  std::thread thread_;
  int waiting_ = 0;  // main thread only
};

}  // namespace tomq::web
