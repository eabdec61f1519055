/*
 * Carries the upload task's requests to the dialog's thread: a display blocks the task until it
 * has run or been dropped, the rest are posted. The lambdas copy the dialog pointer and
 * generation, so a queued request does not need this host to be alive.
 */
#include "update/update_task_host.h"

#include "link/main_thread_call.h"
#include "update/update_dialog.h"

namespace tomq {

UpdateTaskHost::UpdateTaskHost(TF_Update* dialog, std::shared_ptr<MainThreadCall> call,
                               int generation)
    : dialog_(dialog), call_(std::move(call)), generation_(generation) {}

void UpdateTaskHost::display() {
  TF_Update* d = dialog_;
  call_->call([d] { d->TUpSyncInvoke(); });
}

void UpdateTaskHost::startTimer(UpTimer timer, std::chrono::milliseconds interval) {
  TF_Update* d = dialog_;
  const int gen = generation_;
  const int ms = static_cast<int>(interval.count());
  // Every timer request is followed by a display or the end notice, which wakes
  // the main thread for both.
  call_->post([d, gen, timer, ms] { d->timerRequest(gen, timer == UpTimer::Watchdog, true, ms); },
              false);
}

void UpdateTaskHost::stopTimer(UpTimer timer) {
  TF_Update* d = dialog_;
  // timerRequest drops a stale generation, so a late stop from an earlier task cannot halt the
  // next transfer's timer.
  const int gen = generation_;
  call_->post([d, gen, timer] { d->timerRequest(gen, timer == UpTimer::Watchdog, false, 0); },
              false);
}

void UpdateTaskHost::finished() {
  TF_Update* d = dialog_;
  const int gen = generation_;
  call_->post([d, gen] { d->taskFinished(gen); });
}

}  // namespace tomq
