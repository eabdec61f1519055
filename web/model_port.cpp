#include "web/model_port.h"

namespace tomq::web {

namespace {
using Kind = Command::Kind;
}  // namespace

ModelPort::ModelPort(InstrumentModel& model) : model_(model) {
  const auto tell = [this] {
    if (listener_) listener_();
  };
  reported_ = QObject::connect(&model_, &InstrumentModel::snapshotChanged, tell);
  kept_ = QObject::connect(&model_, &InstrumentModel::keptChanged, tell);
}

ModelPort::~ModelPort() {
  QObject::disconnect(reported_);
  QObject::disconnect(kept_);
}

void ModelPort::setChangeListener(std::function<void()> listener) {
  listener_ = std::move(listener);
}

Snapshot ModelPort::snapshot() {
  const InstrumentSnapshot reported = model_.readReported();
  Snapshot s;
  s.connected = model_.connected();
  s.set = reported.set;
  s.on = model_.deviceOn();
  s.step = reported.position;
  s.knobStep = model_.knobStep();
  s.degrees = kdw::stepDegrees(model_.knobStep());
  s.currentMa = reported.driveCurrent;
  s.frequencyKHz = reported.frequency;
  s.frequencyMin = model_.frequencyRange().min;
  s.frequencyMax = model_.frequencyRange().max;
  // The level report is the quality factor in the QMS set and the attenuator beside the TNX.
  s.quality = s.set == InstrumentSet::Qms ? reported.level : 0;
  s.attenuatorHalfDb = s.set == InstrumentSet::TnxVbk ? reported.level : 0;
  s.bypass = model_.bypassed();
  s.alive = reported.aliveCount;
  return s;
}

bool ModelPort::perform(const Command& c) {
  InstrumentModel& m = model_;
  const int direction = c.up ? 1 : -1;
  switch (c.kind) {
    // As a drag on the knob or its keys, but only while the link is up: a browser's
    // command that cannot go out leaves the knob step as it is.
    case Kind::TurnTo:
      return m.connected() && m.turnToBearing(c.degrees);
    case Kind::KnobKey:
      return m.connected() && m.pressKnobKey(c.key);
    case Kind::SetFrequency:
      return m.setFrequency(c.value);
    case Kind::FrequencyArrow: {
      const auto step = InstrumentModel::frequencyStep(m.instrumentSet(), c.value);
      return step && m.frequencyArrow(direction, *step);
    }
    case Kind::ZeroOut: {
      const auto step = InstrumentModel::frequencyStep(m.instrumentSet(), c.value);
      return step && m.zeroFrequency(*step);
    }
    case Kind::SetQuality:
      return m.setQuality(c.value);
    case Kind::QualityArrow:
      return c.value >= 0 && c.value < InstrumentModel::kQualitySelector &&
             m.qualityArrow(direction, InstrumentModel::qualityStep(c.value));
    case Kind::QualityPreset:
      return m.qualityToEnd(c.up);
    case Kind::SetAttenuator:
      return m.setAttenuator(c.value);
    case Kind::AttenuatorArrow:
      return m.attenuatorArrow(direction);
    case Kind::AttenuatorExtreme:
      return m.attenuatorToEnd(c.up);
    case Kind::Bypass:
      // Sent with the link up or down, as the panel's button does; done when it was up.
      m.toggleBypass();
      return m.connected();
    case Kind::LowBand:
      m.lowBand();
      return m.connected();
    case Kind::Power:
      return m.togglePower();
  }
  return false;
}

}  // namespace tomq::web
