// The worker thread that runs one TUpTask. Destroying it waits a bounded time for a
// task that is ending and otherwise lets it finish on its own: the task holds what
// it uses itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tomq {

class TUpTask;

class UpTaskThread {
 public:
  explicit UpTaskThread(std::shared_ptr<TUpTask> task);
  ~UpTaskThread();
  UpTaskThread(const UpTaskThread&) = delete;
  UpTaskThread& operator=(const UpTaskThread&) = delete;

  bool finished() const;
  // Waits at most `limit` for the task to end; true if it has.
  bool waitFor(std::chrono::milliseconds limit);

 private:
  struct Done {
    mutable std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  std::shared_ptr<Done> done_;
  std::thread thread_;
};

}  // namespace tomq
