/*
 * Runs one job per object and reports its end through a Done record that the thread co-owns, so a
 * detached job can still signal after its TaskThread is gone.
 */
#include "link/task_thread.h"

namespace tomq {

void TaskThread::start(std::function<void()> job) {
  if (thread_.joinable()) return;
  thread_ = std::thread([job = std::move(job), done = done_]() mutable {
    // An exception leaving a thread's function would end the program, so a job that throws simply
    // counts as ended.
    try {
      job();
    } catch (...) {
    }
    job = nullptr;  // let go of the job's holdings before telling anyone it ended
    {
      std::lock_guard l(done->m);
      done->done = true;
    }
    done->cv.notify_all();
  });
}

TaskThread::~TaskThread() {
  if (!thread_.joinable()) return;
  if (finished()) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

bool TaskThread::finished() const {
  std::lock_guard l(done_->m);
  return done_->done;
}

bool TaskThread::waitFor(std::chrono::milliseconds limit) {
  {
    std::unique_lock l(done_->m);
    if (!done_->cv.wait_for(l, limit, [this] { return done_->done; })) return false;
  }
  if (thread_.joinable()) thread_.join();
  return true;
}

}  // namespace tomq
