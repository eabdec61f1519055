/*
 * Runs a task on its own thread and lets the owner ask or wait for its end. The flag, mutex and
 * condition variable are shared with the thread, so they outlive an owner that goes first.
 */
#include "update/task_thread.h"

#include "update/up_task.h"

namespace tomq {

UpTaskThread::UpTaskThread(std::shared_ptr<TUpTask> task) : done_(std::make_shared<Done>()) {
  thread_ = std::thread([task = std::move(task), done = done_]() mutable {
    task->Invoke();
    task.reset();  // release the task's references before telling anyone it ended
    {
      std::lock_guard l(done->m);
      done->done = true;
    }
    done->cv.notify_all();
  });
}

UpTaskThread::~UpTaskThread() {
  if (!thread_.joinable()) return;
  if (finished()) {
    thread_.join();
  } else {
    // The destructor never waits for a running task.
    thread_.detach();
  }
}

bool UpTaskThread::finished() const {
  std::lock_guard l(done_->m);
  return done_->done;
}

bool UpTaskThread::waitFor(std::chrono::milliseconds limit) {
  std::unique_lock l(done_->m);
  return done_->cv.wait_for(l, limit, [this] { return done_->done; });
}

}  // namespace tomq
