/*
 * Stateless conversions: identity bytes to instrument sets, acknowledgement codes to text, and
 * angles to TNX steps and back. The step functions all fold onto one half turn, but only
 * nearestStep and nextStep avoid step 0; stepFromBearing can return it.
 */
#include "link/kdw.h"

#include <cmath>

namespace tomq::kdw {

namespace {
// Only bits 4 to 6 count: 0x4A and 0xC3 both leave 0x40, the QMS.
constexpr std::uint8_t kSetMask = 0x70;
constexpr std::uint8_t kQmsSet = 0x40;
constexpr std::uint8_t kTnxVbkSet = 0x50;
}  // namespace

InstrumentSet setOfIdent(std::uint8_t ident) {
  switch (ident & kSetMask) {
    case kQmsSet:
      return InstrumentSet::Qms;
    case kTnxVbkSet:
      return InstrumentSet::TnxVbk;
    default:
      return InstrumentSet::TnxAlone;
  }
}

InstrumentSet reportedSet(std::uint8_t ident) {
  return ident == 0 ? InstrumentSet::None : setOfIdent(ident);
}

std::string_view setName(InstrumentSet set) {
  switch (set) {
    case InstrumentSet::Qms:
      return "QMS set";
    case InstrumentSet::TnxVbk:
      return "TNX and VBK set";
    case InstrumentSet::TnxAlone:
      return "TNX alone";
    default:
      return "no identity";
  }
}

std::string_view ackText(std::int32_t code) {
  switch (code) {
    case 1:
      return "Could not set new boot partition!";
    case 2:
      return "NACK_TX_Queue";
    case 3:
      return "NACK_TX_Memory";
    case 4:
      return "Error on data sequence!";
    case 5:
      return "NACK_RX_Time";
    case 6:
      return "Error on data read / write!";
    default:
      return {};
  }
}

int stepFromBearing(double bearing) {
  int v = static_cast<int>(bearing * kStepsPerHalfTurn / 180);  // cut toward zero
  // One fold is enough for bearings in [-90, 270): -90 gives -116 and then 116, and 269 gives 346
  // and then 114. Exactly 232 is kept.
  if (v < 0) {
    v += kStepsPerHalfTurn;
  } else if (v > kStepsPerHalfTurn) {
    v -= kStepsPerHalfTurn;
  }
  return v;
}

// Multiplied first, since 200 / 257 alone would be 0 in integers: step 116 gives 90 and step 232
// gives 180.
int stepDegrees(int step) { return step * 200 / 257; }

double stepAngle(int step) { return step * 180.0 / kStepsPerHalfTurn; }

int nearestStep(double angle) {
  double onAxis = std::fmod(angle, 180.0);  // either end of the axis: 200 points as 20 does
  if (onAxis < 0) onAxis += 180.0;
  // An angle of 0.3 rounds to 0 and 179.9 to 232; both are the same axis.
  const int step = static_cast<int>(std::lround(onAxis * kStepsPerHalfTurn / 180.0));
  return step == 0 ? kStepsPerHalfTurn : step;  // step 0 would switch the TNX off
}

int nextStep(int step, int delta) {
  // Only the sign of delta counts, and 0 steps back.
  int v = delta > 0 ? step + 1 : step - 1;
  // Back from 1 gives 232, and forward from 232 gives 233 and then 1.
  if (v <= 0) {
    v = kStepsPerHalfTurn;
  } else if (v > kStepsPerHalfTurn) {
    v -= kStepsPerHalfTurn;
  }
  return v;
}

}  // namespace tomq::kdw
