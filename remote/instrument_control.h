// What the station servers and the follow client may do with the instruments. The
// program implements it with the same code paths as the panels' own controls.
#pragma once

#include <utility>

#include "link/kdw.h"

namespace tomq::remote {

using InstrumentSet = kdw::InstrumentSet;  // None: no identity reported yet

class InstrumentControl {
 public:
  virtual ~InstrumentControl() = default;
  // The link to the KDW is up.
  virtual bool connected() = 0;
  virtual InstrumentSet instrumentSet() = 0;
  // Turns the TNX to a knob step 0..232 as the knob does (step 0 goes out as 1).
  // Returns false, sending nothing, when the link is down.
  virtual bool setDirection(int step) = 0;
  // The step the TNX last reported (0: off).
  virtual int readDirection() = 0;
  // Tunes the active set's frequency instrument to kHz as typing it would (raised to
  // the lower and lowered to the upper limit). Returns false when the link is down.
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

}  // namespace tomq::remote
