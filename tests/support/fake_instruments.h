// The instruments as a recording fake for the front-ends that reach them through
// InstrumentAccess (station servers, follow client, UDP rotor protocols, map): the
// values it reports are fields to set, and what it was asked to do is kept in order.
#pragma once

#include <utility>
#include <vector>

#include "instruments/instrument_access.h"

namespace tomq {

struct FakeInstruments : InstrumentAccess {
  bool up = true;
  InstrumentSet set = InstrumentSet::TnxVbk;
  int position = 0;  // the step the TNX reports
  int knob = 0;      // the step last sent
  int frequency = 0, lo = 490, hi = 30010;
  bool power = true;
  // What was asked for and went out.
  std::vector<int> directions, notches, frequencies;
  std::vector<bool> powers;

  bool connected() override { return up; }
  InstrumentSet instrumentSet() override { return set; }
  bool setDirection(int step) override {
    if (!up || !hasTnx()) return false;
    directions.push_back(step);
    knob = step;
    return true;
  }
  bool stepBy(int n) override {
    if (!up || !hasTnx()) return false;
    notches.push_back(n);
    return true;
  }
  int readDirection() override { return position; }
  int sentDirection() override { return knob; }
  bool setFrequency(int kHz) override {
    if (!up) return false;
    frequencies.push_back(kHz);
    return true;
  }
  int readFrequency() override { return frequency; }
  std::pair<int, int> frequencyLimits() override { return {lo, hi}; }
  bool powerOn() override { return power; }
  bool setPower(bool on) override {
    if (!up) return false;
    powers.push_back(on);
    return true;
  }
};

}  // namespace tomq
