// The upload task TUpTask: one whole firmware transfer on a worker thread. It sends
// the image in 1436-byte blocks, each after the KDW has acknowledged the one before,
// and reports through its host on the main thread. It holds everything it uses by
// shared pointer, so it may outlive the dialog that started it.
#pragma once

#include <QByteArray>
#include <QLocale>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>

#include "link/link_state.h"
#include "link/wire.h"
#include "update/transfer_values.h"

namespace tomq {

enum class UpTimer { Watchdog, Clearing };  // the dialog's Timer and Timer2

// What the task asks of the main thread. display() runs the display step there and
// returns once it has run (or was dropped because the dialog is gone); the timer
// requests and finished() are queued and do not wait.
class UpTaskHost {
 public:
  virtual ~UpTaskHost() = default;
  virtual void display() = 0;
  virtual void startTimer(UpTimer timer, std::chrono::milliseconds interval) = 0;
  virtual void stopTimer(UpTimer timer) = 0;
  virtual void finished() = 0;
};

class TUpTask {
 public:
  TUpTask(std::shared_ptr<LinkState> link, std::shared_ptr<TransferValues> values,
          std::shared_ptr<const QByteArray> image, std::shared_ptr<UpTaskHost> host,
          QLocale locale);

  // Runs the transfer to its end; never throws.
  void Invoke();

 private:
  // Where a transfer stands between its steps.
  struct Progress {
    std::int32_t blockCounter = 1;  // 1: memory being cleared; from 2: the next block's number
    std::int32_t lastCode = kAckNone;
    std::int64_t offset = 0;  // image bytes sent
    bool blockSent = false;
    // When the watchdog was started for the block in flight.
    std::chrono::steady_clock::time_point watchdogStarted{};
  };
  // The transfer: the start command's answer, then a block per accepted answer.
  void run();
  void awaitStartAnswer(Progress& p);
  void awaitClearing(Progress& p);
  void awaitBlockAnswer(Progress& p);
  bool sendNext(Progress& p);
  // Writes the block holding ClientLock; false when the write failed.
  bool writeBlock();

  std::shared_ptr<LinkState> link_;
  std::shared_ptr<TransferValues> values_;
  std::shared_ptr<const QByteArray> image_;
  std::shared_ptr<UpTaskHost> host_;
  QLocale locale_;
  std::array<std::uint8_t, wire::kBlockSize> block_{};
};

}  // namespace tomq
