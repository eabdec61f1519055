// What a front-end may see and do of the instruments: the station servers, the follow
// client, the UDP rotor protocols, the map, the browser companion, the MQTT bridge and
// the memory book. The program implements it over the operator's instrument model
// (ModelAccess), so every command keeps the rules the panels' own controls keep; tests
// use one recording fake (tests/support/fake_instruments.h). Standard C++ only. Main
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "link/kdw.h"

namespace tomq {

using InstrumentSet = kdw::InstrumentSet;  // None: no identity reported yet

// What the KDW last reported, taken at once on the main thread.
struct InstrumentSnapshot {
  std::uint8_t ident = 0;  // identity byte, 0 until one is reported
  kdw::InstrumentSet set = kdw::InstrumentSet::None;
  int aliveCount = 0;    // reports counted since the link came up
  int driveCurrent = 0;  // TNX drive current, mA
  int position = 0;      // TNX knob step 1..232; 0: the TNX is off
  int frequency = 0;     // QMS or VBK frequency, kHz; 0: the QMS is off
  int level = 0;         // QMS quality factor 0..99 or VBK attenuator in half-dB steps
  bool operator==(const InstrumentSnapshot&) const = default;
};

// The knob's keys: Right and Up turn it one step clockwise and Left and Down one step
// back, as one wheel notch does; Page Up and Page Down ten steps; Home to the
// north-south axis.
enum class KnobKey { Right, Left, Up, Down, PageUp, PageDown, Home };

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

  // ---- what the model took from the reports, and its change ----
  // The reported values as the model last took them and told its front-ends of.
  virtual InstrumentSnapshot reported() = 0;
  // Called after every change of the reported values, of the values the commands
  // start from, and of the link; an empty listener stops it.
  virtual void setChangeListener(std::function<void()> listener) = 0;

  // ---- the values the operator's commands start from ----
  virtual int knobStep() = 0;       // the step the knob shows
  virtual int keptFrequency() = 0;  // kHz
  virtual int quality() = 0;        // QMS, 0..99
  virtual int attenuator() = 0;     // VBK, half-dB steps
  virtual bool bypassed() = 0;      // the VBK's bypass latch

  // ---- the operator's commands, as the panels' controls give them ----
  // Each returns whether its frame went out. The knob's commands keep the step they
  // turn to as the knob step whether or not the link is up.
  virtual bool turnTo(int step) = 0;                            // a drag of the knob to a step
  virtual bool turnToBearing(double degrees) = 0;               // ... to a bearing from north
  virtual bool pressKnobKey(KnobKey key) = 0;                   // one of the knob's keys
  virtual bool frequencyArrow(int direction, int stepKHz) = 0;  // one press, +1 or -1
  virtual bool zeroFrequency(int stepKHz) = 0;                  // "Zero Out"
  virtual bool togglePower() = 0;                               // the On/Off switch
  virtual bool setQuality(int percent) = 0;                     // typed
  virtual bool qualityArrow(int direction, int step) = 0;
  virtual bool qualityToEnd(bool top) = 0;     // "99%" (top) or "0%"
  virtual bool setAttenuator(int halfDb) = 0;  // typed
  virtual bool attenuatorArrow(int direction) = 0;
  virtual bool attenuatorToEnd(bool top) = 0;  // "Max" (top) or "Min"
  // The bypass latch and the low band go out with the link up or down (the latch
  // changes either way).
  virtual void bypass(bool on) = 0;
  virtual void lowBand() = 0;
};

}  // namespace tomq
