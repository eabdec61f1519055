// What a front-end that reaches the instruments by their plain values may see and do:
// the station servers, the follow client, the UDP rotor protocols and the map. The
// program implements it over the operator's instrument model (ModelAccess), so every
// command keeps the rules the panels' own controls keep; tests use one recording fake
// (tests/support/fake_instruments.h). Standard C++ only. Main thread only.
#pragma once

#include <utility>

#include "link/kdw.h"

namespace tomq {

using InstrumentSet = kdw::InstrumentSet;  // None: no identity reported yet

class InstrumentAccess {
 public:
  virtual ~InstrumentAccess() = default;
  // The link to the KDW is up.
  virtual bool connected() = 0;
  virtual InstrumentSet instrumentSet() = 0;
  // The reported set has a TNX.
  bool hasTnx() {
    const InstrumentSet set = instrumentSet();
    return set == InstrumentSet::TnxAlone || set == InstrumentSet::TnxVbk;
  }
  // Turns the TNX to a knob step 0..232 as the knob does (step 0 goes out as 1).
  // Returns false, sending nothing, when the link is down or there is no TNX.
  virtual bool setDirection(int step) = 0;
  // `notches` of the knob's wheel from the step last sent, each wrapping as the wheel
  // does, sent as one step; false when nothing went out.
  virtual bool stepBy(int notches) = 0;
  // The step the TNX last reported (0: off), and the step it was last sent.
  virtual int readDirection() = 0;
  virtual int sentDirection() = 0;
  // Tunes the active set's frequency instrument to kHz as typing it would (raised to
  // the lower and lowered to the upper limit). Returns false when the link is down or
  // the set has no frequency instrument.
  virtual bool setFrequency(int kHz) = 0;
  // The frequency the KDW last reported, kHz.
  virtual int readFrequency() = 0;
  // Lower and upper frequency limit of the active set, kHz.
  virtual std::pair<int, int> frequencyLimits() = 0;
  // The power switch's state: the instrument reported itself on.
  virtual bool powerOn() = 0;
  // Switches it on or off with the power switch's command. Returns false when the
  // link is down.
  virtual bool setPower(bool on) = 0;
};

}  // namespace tomq
