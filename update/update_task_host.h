// The upload task's way to the update dialog: displays by a synchronous call that
// is dropped once the dialog is gone, timer requests and the end notice queued.
#pragma once

#include <memory>

#include "update/up_task.h"

namespace tomq {

class MainThreadCall;
class TF_Update;

class UpdateTaskHost : public UpTaskHost {
 public:
  // `dialog` is only used inside calls that run on the main thread through `call`,
  // which the dialog cancels before it goes away.
  UpdateTaskHost(TF_Update* dialog, std::shared_ptr<MainThreadCall> call, int generation);

  void display() override;
  void startTimer(UpTimer timer, std::chrono::milliseconds interval) override;
  void stopTimer(UpTimer timer) override;
  void finished() override;

 private:
  TF_Update* dialog_;
  std::shared_ptr<MainThreadCall> call_;
  int generation_;
};

}  // namespace tomq
