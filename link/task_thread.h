// A thread that runs one job and tells when it has ended: the receive task's and the
// upload task's. Destroying it joins a job that has ended and otherwise lets the job
// finish alone, so a job must hold what it uses itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tomq {

class TaskThread {
 public:
  TaskThread() = default;
  explicit TaskThread(std::function<void()> job) { start(std::move(job)); }
  ~TaskThread();
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  // Runs the job on a thread of its own; does nothing when one was started before.
  // The job is destroyed, letting go of what it holds, before it counts as ended.
  void start(std::function<void()> job);
  bool finished() const;
  // Waits at most `limit` for the job to end; true if it has (the thread is joined then).
  bool waitFor(std::chrono::milliseconds limit);

 private:
  struct Done {
    mutable std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  std::shared_ptr<Done> done_ = std::make_shared<Done>();
  std::thread thread_;
};

}  // namespace tomq
