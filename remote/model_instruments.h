// The instruments as the station servers and the follow client reach them: the
// operator's instrument model, so a client's command keeps every rule the panels'
// own controls keep.
#pragma once

#include "instruments/instrument_model.h"
#include "remote/instrument_control.h"

namespace tomq::remote {

class ModelInstruments : public InstrumentControl {
 public:
  // `model` must outlive this.
  explicit ModelInstruments(InstrumentModel& model) : model_(model) {}

  bool connected() override { return model_.connected(); }
  InstrumentSet instrumentSet() override { return model_.instrumentSet(); }
  bool setDirection(int step) override { return model_.setDirection(step); }
  int readDirection() override { return model_.readReported().position; }
  bool setFrequency(int kHz) override;
  int readFrequency() override { return model_.readReported().frequency; }
  std::pair<int, int> frequencyLimits() override;
  bool powerOn() override { return model_.deviceOn(); }
  bool setPower(bool on) override;  // the power switch's command

 private:
  InstrumentModel& model_;
};

}  // namespace tomq::remote
