// The frequency as the frequency edits send it, shared by the QMS and VBK panels and
// by the station servers.
#pragma once

#include "link/link_state.h"
#include "link/wire.h"
#include "panels/panel_math.h"

namespace tomq {

// Raises kHz to FrequencyMin, lowers it to FrequencyMax, keeps it in FrequencyValue
// and sends it with command 0xB0. Callers hold ClientLock with the link up
// (whenConnected).
inline void sendTypedFrequency(LinkState& link, int kHz) {
  link.FrequencyValue = raiseThenLower(kHz, link.FrequencyMin, link.FrequencyMax);
  sendFrame(link, wire::setFrequency(link.FrequencyValue));
}

}  // namespace tomq
