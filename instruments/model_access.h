// The instruments as the front-ends reach them: the operator's instrument model, so a
// client's, a browser's or the broker's command keeps every rule the panels' own
// controls keep.
#pragma once

#include <QMetaObject>

#include "instruments/instrument_access.h"
#include "instruments/instrument_model.h"

namespace tomq {

// Forwards to the model and keeps no instrument values itself. Its readings differ in age: some
// are read from the link at the call, some come from the last snapshot, and others are the values
// commands start from, which a command may have changed since the last report.
class ModelAccess : public InstrumentAccess {
 public:
  // `model` must outlive this.
  explicit ModelAccess(InstrumentModel& model) : model_(model) {}
  // The connected lambda captures this, so the connection has to end here: the model outlives this
  // object and would otherwise call into a destroyed one.
  ~ModelAccess() override;
  // A copy would share the connection handle, while the lambda would still point at the first
  // object.
  ModelAccess(const ModelAccess&) = delete;
  ModelAccess& operator=(const ModelAccess&) = delete;

  bool connected() override { return model_.connected(); }
  InstrumentSet instrumentSet() override { return model_.instrumentSet(); }
  bool setDirection(int step) override { return model_.setDirection(step); }
  bool stepBy(int notches) override { return model_.stepBy(notches); }
  // Read from the link at the call, so it can be newer than the position in reported().
  int readDirection() override { return model_.readReported().position; }
  int sentDirection() override { return model_.sentDirection(); }
  // Refused in a set without a frequency instrument; otherwise the model limits the value.
  bool setFrequency(int kHz) override;
  int readFrequency() override { return model_.readReported().frequency; }
  std::pair<int, int> frequencyLimits() override;
  bool powerOn() override { return model_.deviceOn(); }
  // Names the wanted state, so repeating it is harmless to the outcome, unlike togglePower.
  bool setPower(bool on) override { return model_.switchPower(on); }

  InstrumentSnapshot reported() override { return model_.snapshot(); }
  // The listener hears the model's change signal.
  void setChangeListener(std::function<void()> listener) override;

  // During a turn this can differ from sentDirection(), because each adopted report overwrites it.
  int knobStep() override { return model_.knobStep(); }
  int keptFrequency() override { return model_.frequency(); }
  int quality() override { return model_.quality(); }
  int attenuator() override { return model_.attenuator(); }
  bool bypassed() override { return model_.bypassed(); }

  bool turnTo(int step) override { return model_.turnTo(step); }
  bool turnToBearing(double degrees) override { return model_.turnToBearing(degrees); }
  bool pressKnobKey(KnobKey key) override { return model_.pressKnobKey(key); }
  bool frequencyArrow(int direction, int stepKHz) override {
    return model_.frequencyArrow(direction, stepKHz);
  }
  bool zeroFrequency(int stepKHz) override { return model_.zeroFrequency(stepKHz); }
  bool togglePower() override { return model_.togglePower(); }
  bool setQuality(int percent) override { return model_.setQuality(percent); }
  bool qualityArrow(int direction, int step) override {
    return model_.qualityArrow(direction, step);
  }
  bool qualityToEnd(bool top) override { return model_.qualityToEnd(top); }
  bool setAttenuator(int halfDb) override { return model_.setAttenuator(halfDb); }
  bool attenuatorArrow(int direction) override { return model_.attenuatorArrow(direction); }
  bool attenuatorToEnd(bool top) override { return model_.attenuatorToEnd(top); }
  void bypass(bool on) override { model_.bypass(on); }
  void lowBand() override { model_.lowBand(); }

 private:
  InstrumentModel& model_;
  std::function<void()> listener_;
  // Made once, when the first non-empty listener is set. Later listeners only replace listener_,
  // so a change is not delivered twice.
  QMetaObject::Connection changed_;
};

}  // namespace tomq
