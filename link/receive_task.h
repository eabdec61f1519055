// The receive task: the only reader of the connection and the owner of its life.
// While LinkWanted is set it connects and reconnects; when it is cleared it
// disconnects. It decodes every inbound frame into the link state, asks for one
// display refresh per decoding pass that ends on a telemetry frame, and hands each
// acknowledgement code to the upload side through AckCode / AckEvent.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "link/link_state.h"
#include "link/task_thread.h"

namespace tomq {

class ReceiveTask {
 public:
  static constexpr std::chrono::milliseconds kRefreshWait{500};

  // `refresh` runs the display refresh synchronously on the main thread and returns
  // when it has run (or was dropped because the program is closing), or after
  // kRefreshWait at the latest, leaving it queued: the task never waits longer for
  // the main thread, whatever wake-up went missing there.
  ReceiveTask(std::shared_ptr<LinkState> link, std::function<void()> refresh);
  ~ReceiveTask();  // detaches a task that has not ended; it holds the link state itself

  void start();
  // Waits at most `limit` for the task to end (after Closing was set). True if it ended.
  bool waitFor(std::chrono::milliseconds limit);
  bool finished() const;

 private:
  struct Control;
  std::shared_ptr<Control> control_;
  TaskThread thread_;
};

}  // namespace tomq
