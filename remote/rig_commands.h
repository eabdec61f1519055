// The receiver protocol for the active set's frequency instrument (QMS, or VBK beside
// the TNX): one command line in, its answers out.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "instruments/instrument_access.h"

namespace tomq::remote {

// Whole kHz for a frequency in Hz (rounded half away from zero), kept within what an
// int holds. The one rounding rule for every frequency a client names.
int kHzForHz(double hz);

// What the receiver server remembers for all its clients, as a receiver would: what
// was last set, until the instrument reports it. A client that reads back what it set
// at once (the next line, or a second connection) gets the value it set, not the one
// the KDW reported before the command reached the instrument.
struct RigState {
  using Clock = std::chrono::steady_clock;
  // How long a setting is answered without the instrument reporting it.
  static constexpr std::chrono::milliseconds kHold{2000};
  std::optional<int> frequency;  // kHz
  Clock::time_point frequencyUntil;
  std::optional<bool> power;
  Clock::time_point powerUntil;
};

// Executes the commands of one line and returns the text to send back.
std::string rigLine(std::string_view line, InstrumentAccess& rig, RigState& state, bool& quit);

}  // namespace tomq::remote
