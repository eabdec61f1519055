// The instruments as the station servers, the follow client and the map reach them:
// the operator's instrument model, so a client's command keeps every rule the panels'
// own controls keep.
#pragma once

#include "instruments/instrument_access.h"
#include "instruments/instrument_model.h"

namespace tomq {

class ModelAccess : public InstrumentAccess {
 public:
  // `model` must outlive this.
  explicit ModelAccess(InstrumentModel& model) : model_(model) {}

  bool connected() override { return model_.connected(); }
  InstrumentSet instrumentSet() override { return model_.instrumentSet(); }
  bool setDirection(int step) override { return model_.setDirection(step); }
  bool stepBy(int notches) override { return model_.stepBy(notches); }
  int readDirection() override { return model_.readReported().position; }
  int sentDirection() override { return model_.sentDirection(); }
  bool setFrequency(int kHz) override;
  int readFrequency() override { return model_.readReported().frequency; }
  std::pair<int, int> frequencyLimits() override;
  bool powerOn() override { return model_.deviceOn(); }
  bool setPower(bool on) override { return model_.switchPower(on); }

 private:
  InstrumentModel& model_;
};

}  // namespace tomq
