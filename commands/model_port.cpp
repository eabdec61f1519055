#include "commands/model_port.h"

#include "commands/commands.h"

namespace tomq::commands {

ModelPort::ModelPort(InstrumentModel& model, memories::MemoryBook* memories)
    : model_(model), memories_(memories) {
  const auto tell = [this] {
    if (listener_) listener_();
  };
  changed_ = QObject::connect(&model_, &InstrumentModel::changed, tell);
}

ModelPort::~ModelPort() { QObject::disconnect(changed_); }

void ModelPort::setChangeListener(std::function<void()> listener) {
  listener_ = std::move(listener);
}

Snapshot ModelPort::snapshot() {
  // What the model took from the reports and signalled, with its kept values.
  const InstrumentSnapshot& reported = model_.snapshot();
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

Answer ModelPort::perform(const Command& c) {
  Context context{model_, memories_};
  return commands::perform(context, c);
}

}  // namespace tomq::commands
