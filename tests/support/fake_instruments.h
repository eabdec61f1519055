// The instruments as a recording fake for the front-ends that reach them through
// InstrumentAccess (station servers, follow client, UDP rotor protocols, map, browser
// companion, MQTT bridge, memory book): the values it reports are fields to set, and
// what it was asked to do is kept in order.
#pragma once

#include <functional>
#include <string>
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
  // The rest of what the reports and the commands' starting values hold.
  int shownStep = 0;  // the knob step
  int current = 0, alive = 0;
  int qualityPercent = 0, attenuatorHalfDb = 0;
  bool latched = false;  // the bypass latch
  // What was asked for and went out.
  std::vector<int> directions, notches, frequencies;
  std::vector<bool> powers;
  // Every command given, in order, as "name value" ("turnToBearing 45", "togglePower"),
  // whether or not it went out.
  std::vector<std::string> calls;
  std::function<void()> listener;

  // Tells the listener of a change, as the model's change signal does.
  void report() {
    if (listener) listener();
  }

  bool connected() override { return up; }
  InstrumentSet instrumentSet() override { return set; }
  bool setDirection(int step) override {
    call("setDirection", step);
    if (!up || !hasTnx()) return false;
    directions.push_back(step);
    knob = step;
    return true;
  }
  bool stepBy(int n) override {
    call("stepBy", n);
    if (!up || !hasTnx()) return false;
    notches.push_back(n);
    return true;
  }
  int readDirection() override { return position; }
  int sentDirection() override { return knob; }
  bool setFrequency(int kHz) override {
    call("setFrequency", kHz);
    if (!up) return false;
    frequencies.push_back(kHz);
    return true;
  }
  int readFrequency() override { return frequency; }
  std::pair<int, int> frequencyLimits() override { return {lo, hi}; }
  bool powerOn() override { return power; }
  bool setPower(bool on) override {
    call("setPower", on);
    if (!up) return false;
    powers.push_back(on);
    return true;
  }

  InstrumentSnapshot reported() override {
    InstrumentSnapshot s;
    s.set = set;
    s.aliveCount = alive;
    s.driveCurrent = current;
    s.position = position;
    s.frequency = frequency;
    s.level = set == InstrumentSet::Qms ? qualityPercent : attenuatorHalfDb;
    return s;
  }
  void setChangeListener(std::function<void()> l) override { listener = std::move(l); }

  int knobStep() override { return shownStep; }
  int keptFrequency() override { return frequency; }
  int quality() override { return qualityPercent; }
  int attenuator() override { return attenuatorHalfDb; }
  bool bypassed() override { return latched; }

  // The operator's commands: recorded, done while the link is up.
  bool turnTo(int step) override {
    shownStep = step;
    return call("turnTo", step);
  }
  bool turnToBearing(double degrees) override {
    return call("turnToBearing", static_cast<int>(degrees));
  }
  bool pressKnobKey(KnobKey key) override { return call("pressKnobKey", static_cast<int>(key)); }
  bool frequencyArrow(int direction, int stepKHz) override {
    return call("frequencyArrow", direction * stepKHz);
  }
  bool zeroFrequency(int stepKHz) override { return call("zeroFrequency", stepKHz); }
  bool togglePower() override { return call("togglePower"); }
  bool setQuality(int percent) override { return call("setQuality", percent); }
  bool qualityArrow(int direction, int step) override {
    return call("qualityArrow", direction * step);
  }
  bool qualityToEnd(bool top) override { return call("qualityToEnd", top); }
  bool setAttenuator(int halfDb) override { return call("setAttenuator", halfDb); }
  bool attenuatorArrow(int direction) override { return call("attenuatorArrow", direction); }
  bool attenuatorToEnd(bool top) override { return call("attenuatorToEnd", top); }
  void bypass(bool on) override {
    latched = on;
    call("bypass", on);
  }
  void lowBand() override { call("lowBand"); }

 private:
  bool call(const char* name) {
    calls.emplace_back(name);
    return up;
  }
  bool call(const char* name, int value) {
    calls.push_back(std::string(name) + ' ' + std::to_string(value));
    return up;
  }
};

}  // namespace tomq
