// Time limits of a firmware transfer. The shipped values are the design values; a
// test may shrink every limit at once through the one scale factor.
#pragma once

#include <chrono>

namespace tomq {

class TransferTiming {
 public:
  // Multiplies every limit below (1.0 in the program). Set it before a transfer starts.
  static void setScale(double factor);
  static double scale();

  // The task's wait for the answer to the start command.
  static std::chrono::milliseconds startAnswerWait() { return scaled(6000); }
  // The task's wait for the acknowledgement of a block.
  static std::chrono::milliseconds blockAnswerWait() { return scaled(6000); }
  // The watchdog Timer, started with each block written.
  static std::chrono::milliseconds watchdog() { return scaled(5500); }
  // The tick of the memory-clearing counter Timer2.
  static std::chrono::milliseconds clearingTick() { return scaled(500); }
  // The pause between two looks at the code while the KDW clears its memory.
  static std::chrono::milliseconds clearingPoll() { return scaled(5); }
  // Timer2Timer ends the transfer on the tick that reads a count above this.
  static constexpr int kClearingTickLimit = 20;

 private:
  static std::chrono::milliseconds scaled(int ms);
};

}  // namespace tomq
