// The receiver protocol for the active set's frequency instrument (QMS, or VBK beside
// the TNX): one command line in, its answers out.
#pragma once

#include <string>
#include <string_view>

#include "remote/instrument_control.h"

namespace tomq::remote {

// Whole kHz for a frequency in Hz (rounded), kept within what an int holds.
int kHzForHz(double hz);

// Executes the commands of one line and returns the text to send back.
std::string rigLine(std::string_view line, InstrumentControl& rig, bool& quit);

}  // namespace tomq::remote
