#include "instruments/instrument_model.h"

#include <algorithm>

#include "link/wire.h"

namespace tomq {

namespace {

// 10 to the power e, for the small exponents of the step selectors (e >= 0).
int pow10(int e) {
  int v = 1;
  for (int i = 0; i < e; ++i) v *= 10;
  return v;
}

// Raised to lo if below it, then lowered to hi if above it (in this order).
int raiseThenLower(int v, FrequencyRange r) {
  if (v < r.min) v = r.min;
  if (v > r.max) v = r.max;
  return v;
}

}  // namespace

int InstrumentModel::qmsFrequencyStep(int selector) { return pow10(2 - selector); }
int InstrumentModel::qualityStep(int selector) { return pow10(1 - selector); }
int InstrumentModel::vbkFrequencyStep(int selector) {
  return selector == 0 ? pow10(3 - selector) : pow10(4 - selector);
}

InstrumentModel::InstrumentModel(LinkState& link, int* knobStep, QObject* parent)
    : QObject(parent), link_(link), knobStep_(knobStep ? knobStep : &ownKnobStep_) {}

int InstrumentModel::frequency() const { return link_.FrequencyValue; }
FrequencyRange InstrumentModel::frequencyRange() const {
  return {link_.FrequencyMin, link_.FrequencyMax};
}
int InstrumentModel::quality() const { return link_.QualityValue; }
int InstrumentModel::attenuator() const { return link_.AttenuatorValue; }
bool InstrumentModel::deviceOn() const { return link_.DeviceOn; }
bool InstrumentModel::connected() const { return link_.connected(); }
kdw::InstrumentSet InstrumentModel::instrumentSet() const {
  return kdw::reportedSet(link_.deviceIdent());
}

// ---- the TNX ----

bool InstrumentModel::sendDirection() {
  return link_.send(wire::setPositionOrQuality(kdw::sentStep(*knobStep_)));
}

bool InstrumentModel::turnTo(int step) {
  *knobStep_ = std::clamp(step, 0, kdw::kStepsPerHalfTurn);
  return sendDirection();
}

bool InstrumentModel::turnToBearing(double bearing) {
  return turnTo(kdw::stepFromBearing(bearing));
}

bool InstrumentModel::stepBy(int n) {
  int step = *knobStep_;
  for (int i = 0; i < (n < 0 ? -n : n); ++i) step = kdw::nextStep(step, n);
  return turnTo(step);
}

bool InstrumentModel::setDirection(int step) {
  if (instrumentSet() == kdw::InstrumentSet::Qms) return false;
  return link_.whenConnected([&] { turnTo(step); });
}

// ---- the frequency instruments ----

bool InstrumentModel::sendFrequency() {
  return link_.send(wire::setFrequency(link_.FrequencyValue));
}

bool InstrumentModel::setFrequency(int kHz) {
  return link_.whenConnected([&] {
    link_.FrequencyValue = raiseThenLower(kHz, frequencyRange());
    sendFrequency();
  });
}

bool InstrumentModel::frequencyArrow(int direction, int step) {
  bool sent = false;
  link_.whenConnected([&] {
    link_.FrequencyValue =
        raiseThenLower(link_.FrequencyValue + direction * step, frequencyRange());
    sent = sendFrequency();
  });
  return sent;
}

bool InstrumentModel::zeroFrequency(int step) {
  return link_.whenConnected([&] {
    link_.FrequencyValue -= link_.FrequencyValue % step;
    if (link_.FrequencyValue < link_.FrequencyMin) link_.FrequencyValue = link_.FrequencyMin;
    sendFrequency();
  });
}

bool InstrumentModel::togglePower() {
  return link_.whenConnected([&] {
    if (kdw::setOfIdent(link_.deviceIdent()) == kdw::InstrumentSet::Qms) {
      link_.send(wire::setFrequency(link_.DeviceOn ? 0 : link_.FrequencyValue));
    } else {
      link_.send(wire::setPositionOrQuality(link_.DeviceOn ? 0 : kdw::sentStep(*knobStep_)));
    }
  });
}

// ---- the QMS ----

bool InstrumentModel::setQuality(int percent) {
  return link_.whenConnected([&] {
    // A factor outside 0..99 would leave the byte as a different value.
    link_.QualityValue = std::clamp(percent, kQualityMin, kQualityMax);
    link_.send(wire::setPositionOrQuality(link_.QualityValue));
  });
}

bool InstrumentModel::qualityArrow(int direction, int step) {
  bool sent = false;
  link_.whenConnected([&] {
    link_.QualityValue =
        std::clamp(link_.QualityValue + direction * step, kQualityMin, kQualityMax);
    sent = link_.send(wire::setPositionOrQuality(link_.QualityValue));
  });
  return sent;
}

bool InstrumentModel::qualityToEnd(bool top) {
  return link_.whenConnected([&] {
    link_.QualityValue = top ? kQualityMax : kQualityMin;
    link_.send(wire::setPositionOrQuality(link_.QualityValue));
  });
}

// ---- the VBK ----

bool InstrumentModel::setAttenuator(int halfDb) {
  return link_.whenConnected([&] {
    // Kept within what "Min" and "Max" send: a larger value would wrap in the byte
    // into a different attenuation (99 dB would go out as -29 dB).
    link_.AttenuatorValue = std::clamp(halfDb, -kAttenuatorExtreme, kAttenuatorExtreme);
    link_.send(wire::setAttenuator(link_.AttenuatorValue));
  });
}

bool InstrumentModel::attenuatorArrow(int direction) {
  bool sent = false;
  link_.whenConnected([&] {
    link_.AttenuatorValue =
        std::clamp(link_.AttenuatorValue + direction, kAttenuatorArrowMin, kAttenuatorArrowMax);
    sent = link_.send(wire::setAttenuator(link_.AttenuatorValue));
  });
  return sent;
}

bool InstrumentModel::attenuatorToEnd(bool top) {
  return link_.whenConnected([&] {
    link_.AttenuatorValue = top ? kAttenuatorExtreme : -kAttenuatorExtreme;
    link_.send(wire::setAttenuator(link_.AttenuatorValue));
  });
}

void InstrumentModel::bypass(bool on) {
  link_.send(wire::setFrequency(on ? kBypassFrequency : link_.FrequencyValue), false);
}

void InstrumentModel::lowBand() {
  link_.FrequencyValue = kLowBandFrequency;
  link_.send(wire::setFrequency(kLowBandFrequency), false);
}

// ---- what the KDW reported ----

InstrumentSnapshot InstrumentModel::readReported() const {
  InstrumentSnapshot s;
  s.ident = link_.deviceIdent();
  s.set = kdw::reportedSet(s.ident);
  s.aliveCount = link_.aliveCount();
  s.driveCurrent = link_.driveCurrent();
  s.position = link_.reportedPosition();
  s.frequency = link_.reportedFrequency();
  s.level = link_.reportedLevel();
  return s;
}

const InstrumentSnapshot& InstrumentModel::refresh() {
  const InstrumentSnapshot s = readReported();
  if (s != snapshot_) {
    snapshot_ = s;
    emit snapshotChanged(snapshot_);
  }
  return snapshot_;
}

bool InstrumentModel::takeSetChanged() { return link_.takeIdentChanged(); }

void InstrumentModel::adoptRange(kdw::InstrumentSet set) {
  const FrequencyRange r = set == kdw::InstrumentSet::Qms ? kQmsRange : kVbkRange;
  link_.FrequencyMin = r.min;
  link_.FrequencyMax = r.max;
}
void InstrumentModel::adoptFrequency(int kHz) { link_.FrequencyValue = kHz; }
void InstrumentModel::adoptQuality(int percent) { link_.QualityValue = percent; }
void InstrumentModel::adoptAttenuator(int halfDb) { link_.AttenuatorValue = halfDb; }
void InstrumentModel::adoptPower(bool on) { link_.DeviceOn = on; }
void InstrumentModel::adoptKnobStep(int step) { *knobStep_ = step; }

}  // namespace tomq
