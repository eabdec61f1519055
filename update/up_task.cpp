#include "update/up_task.h"

#include <algorithm>
#include <span>
#include <thread>

#include "link/trace.h"
#include "update/transfer_timing.h"

namespace tomq {

TUpTask::TUpTask(std::shared_ptr<LinkState> link, std::shared_ptr<TransferValues> values,
                 std::shared_ptr<const QByteArray> image, std::shared_ptr<UpTaskHost> host,
                 QLocale locale)
    : link_(std::move(link)),
      values_(std::move(values)),
      image_(std::move(image)),
      host_(std::move(host)),
      locale_(std::move(locale)) {}

void TUpTask::Invoke() {
  try {
    run();
  } catch (...) {
    // Nothing above is expected to throw; should it, the transfer ends with a word
    // to the operator instead of leaving the dialog waiting.
    values_->UpRunning = false;
    values_->setBytesText(QString::fromLatin1(uptext::kAborted));
    host_->display();
  }
  host_->finished();
}

bool TUpTask::writeBlock() {
  try {
    std::lock_guard lock(link_->ClientLock);
    if (!link_->TcpClient) return false;
    link_->TcpClient->Write(block_);
    return true;
  } catch (...) {
    return false;
  }
}

void TUpTask::run() {
  LinkState& link = *link_;
  TransferValues& v = *values_;
  const std::int64_t imageSize = image_->size();
  const auto* imageData = reinterpret_cast<const std::uint8_t*>(image_->constData());

  // The answer to the start command.
  std::int32_t blockCounter = 1;
  std::int32_t lastCode = kAckNone;
  if (!link.AckEvent.wait(TransferTiming::startAnswerWait())) {
    v.UpRunning = false;
    v.setBytesText(QString::fromLatin1(uptext::kConnectionTimeout));
    link.AckEvent.reset();
  } else {
    lastCode = link.AckCode.load();
    link.AckEvent.reset();
    if (lastCode == kAckClearing) {
      v.setSendText(QString::fromLatin1(uptext::kClearing));
      host_->startTimer(UpTimer::Clearing, TransferTiming::clearingTick());
    } else if (lastCode == kAckAccepted) {
      v.setSendText(QString::fromLatin1(uptext::kBytesSent));
      blockCounter = 2;
    } else {
      v.UpRunning = false;  // any other answer ends the transfer without a word
    }
  }

  v.setUpProgress(0);
  host_->display();
  std::int64_t offset = 0;
  bool blockSent = false;

  while (v.UpRunning) {
    if (blockCounter == 1) {
      // The KDW clears its memory: look at the code until it changes from 90.
      lastCode = link.AckCode.load();
      while (lastCode == kAckClearing && v.UpRunning) {
        std::this_thread::sleep_for(TransferTiming::clearingPoll());
        lastCode = link.AckCode.load();
      }
      host_->stopTimer(UpTimer::Clearing);
      v.setSendText(QString::fromLatin1(uptext::kBytesSent));
      v.setBytesText(QString::fromLatin1(uptext::kTimeout));
      blockCounter = 2;
      link.AckEvent.reset();
    }

    if (blockCounter > 2) {  // a block is in flight
      if (!link.AckEvent.wait(TransferTiming::blockAnswerWait())) {
        v.UpRunning = false;
        v.setBytesText(QString::fromLatin1(uptext::kConnectionTimeout));
      } else {
        lastCode = link.AckCode.load();
      }
      link.AckEvent.reset();
      if (link.Trace) link.Trace->blockAnswered(link.AckCode.load());
    }

    if (v.UpRunning) {
      if (lastCode != kAckAccepted) {
        // The watchdog is left running; it no longer changes anything.
        v.UpRunning = false;
        v.setBytesText(ackText(lastCode));
      } else {
        v.setBytesText(countText(locale_, offset));
        const std::int32_t progress =
            imageSize > 0 ? static_cast<std::int32_t>(static_cast<float>(offset) * 100.0f /
                                                      static_cast<float>(imageSize))
                          : 0;
        v.setUpProgress(progress);
        const bool more = offset < imageSize;
        if (!more && !blockSent) host_->stopTimer(UpTimer::Watchdog);
        if (more) {
          const std::int64_t n =
              std::min<std::int64_t>(imageSize - offset, static_cast<std::int64_t>(wire::kBlockPayload));
          wire::buildBlock(block_, blockCounter,
                           std::span<const std::uint8_t>(imageData + offset, static_cast<std::size_t>(n)));
          ++blockCounter;
        } else {
          // UpRunning stays set until the second copy of the last block is on the
          // wire, so that a transfer started next can never be overtaken by it.
          v.setBytesText(QString::fromLatin1(uptext::kTransferOk));
        }
        // After the last acknowledgement the last block goes out once more, as the
        // KDW in the field has always been sent it; nothing waits for its answer.
        if (more || blockSent) {
          offset += static_cast<std::int64_t>(wire::kBlockPayload);
          // Stopping and starting the watchdog is one restart on the main thread.
          host_->startTimer(UpTimer::Watchdog, TransferTiming::watchdog());
          {
            std::lock_guard lock(link.AckLock);
            link.AckCode = kAckNone;
          }
          if (!writeBlock()) {
            // A lost link ends the task here; the watchdog started above ends the
            // transfer with "Connection Timeout!" on the main thread.
            if (more) return;
          }
          blockSent = true;
        }
        if (!more) v.UpRunning = false;
      }
    }
    host_->display();
  }
}

}  // namespace tomq
