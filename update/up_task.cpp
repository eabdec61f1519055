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

bool TUpTask::writeBlock() { return link_->send(block_, false); }

// The answer to the start command: 90 while the KDW clears its memory, 0 when it
// takes blocks at once; anything else, or none, ends the transfer.
void TUpTask::awaitStartAnswer(Progress& p) {
  LinkState& link = *link_;
  TransferValues& v = *values_;
  if (!link.waitAnswer(TransferTiming::startAnswerWait())) {
    v.UpRunning = false;
    v.setBytesText(QString::fromLatin1(uptext::kConnectionTimeout));
    link.takeAnswer();
    return;
  }
  p.lastCode = link.answerCode();
  link.takeAnswer();
  if (p.lastCode == kAckClearing) {
    v.setSendText(QString::fromLatin1(uptext::kClearing));
    host_->startTimer(UpTimer::Clearing, TransferTiming::clearingTick());
  } else if (p.lastCode == kAckAccepted) {
    v.setSendText(QString::fromLatin1(uptext::kBytesSent));
    p.blockCounter = 2;
  } else {
    v.UpRunning = false;  // any other answer ends the transfer without a word
  }
}

// The KDW clears its memory: look at the code until it changes from 90.
void TUpTask::awaitClearing(Progress& p) {
  LinkState& link = *link_;
  TransferValues& v = *values_;
  p.lastCode = link.answerCode();
  while (p.lastCode == kAckClearing && v.UpRunning) {
    std::this_thread::sleep_for(TransferTiming::clearingPoll());
    p.lastCode = link.answerCode();
  }
  host_->stopTimer(UpTimer::Clearing);
  v.setSendText(QString::fromLatin1(uptext::kBytesSent));
  v.setBytesText(QString::fromLatin1(uptext::kTimeout));
  p.blockCounter = 2;
  link.takeAnswer();
}

// The answer to the block in flight.
void TUpTask::awaitBlockAnswer(Progress& p) {
  LinkState& link = *link_;
  TransferValues& v = *values_;
  const bool answered = link.waitAnswer(TransferTiming::blockAnswerWait());
  // An answer that came after the watchdog's time is not acted on, even when the
  // main thread is too busy to have run the watchdog yet: the task keeps its time.
  if (!answered ||
      std::chrono::steady_clock::now() - p.watchdogStarted >= TransferTiming::watchdog()) {
    v.UpRunning = false;
    v.setBytesText(QString::fromLatin1(uptext::kConnectionTimeout));
  } else {
    p.lastCode = link.answerCode();
  }
  link.takeAnswer();
  if (ProtocolTrace* trace = link.trace()) trace->blockAnswered(link.answerCode());
}

// After an accepted answer: shows the count and sends the next block (or the last one
// once more). Returns false when the task must end at once.
bool TUpTask::sendNext(Progress& p) {
  TransferValues& v = *values_;
  const std::int64_t imageSize = image_->size();
  const auto* imageData = reinterpret_cast<const std::uint8_t*>(image_->constData());
  v.setBytesText(countText(locale_, p.offset));
  const std::int32_t progress =
      imageSize > 0 ? static_cast<std::int32_t>(static_cast<float>(p.offset) * 100.0f /
                                                static_cast<float>(imageSize))
                    : 0;
  v.setUpProgress(progress);
  const bool more = p.offset < imageSize;
  if (!more && !p.blockSent) host_->stopTimer(UpTimer::Watchdog);
  if (more) {
    const std::int64_t n = std::min<std::int64_t>(imageSize - p.offset,
                                                  static_cast<std::int64_t>(wire::kBlockPayload));
    wire::buildBlock(
        block_, p.blockCounter,
        std::span<const std::uint8_t>(imageData + p.offset, static_cast<std::size_t>(n)));
    ++p.blockCounter;
  } else {
    // UpRunning stays set until the second copy of the last block is on the
    // wire, so that a transfer started next can never be overtaken by it.
    v.setBytesText(QString::fromLatin1(uptext::kTransferOk));
  }
  // After the last acknowledgement the last block goes out once more, as the
  // KDW in the field has always been sent it; nothing waits for its answer.
  if (more || p.blockSent) {
    p.offset += static_cast<std::int64_t>(wire::kBlockPayload);
    // Stopping and starting the watchdog is one restart on the main thread.
    host_->startTimer(UpTimer::Watchdog, TransferTiming::watchdog());
    p.watchdogStarted = std::chrono::steady_clock::now();
    link_->forgetCode();
    if (!writeBlock()) {
      // A lost link ends the task here; the watchdog started above ends the
      // transfer with "Connection Timeout!" on the main thread.
      if (more) return false;
    }
    p.blockSent = true;
  }
  if (!more) v.UpRunning = false;
  return true;
}

void TUpTask::run() {
  TransferValues& v = *values_;
  Progress p;
  awaitStartAnswer(p);
  v.setUpProgress(0);
  host_->display();
  while (v.UpRunning) {
    if (p.blockCounter == 1) awaitClearing(p);
    if (p.blockCounter > 2) awaitBlockAnswer(p);  // a block is in flight
    if (v.UpRunning) {
      if (p.lastCode != kAckAccepted) {
        // The watchdog is left running; it no longer changes anything.
        v.UpRunning = false;
        v.setBytesText(ackText(p.lastCode));
      } else if (!sendNext(p)) {
        return;
      }
    }
    host_->display();
  }
}

}  // namespace tomq
