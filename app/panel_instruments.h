// The instruments as the station servers and the follow client reach them: through
// the same code paths as the main window's own controls.
#pragma once

#include "remote/instrument_control.h"

namespace tomq {

class TF_TNX;

class PanelInstruments : public remote::InstrumentControl {
 public:
  explicit PanelInstruments(TF_TNX& window) : window_(window) {}

  bool connected() override;
  remote::InstrumentSet instrumentSet() override;
  bool setDirection(int step) override;
  int readDirection() override;
  bool setFrequency(int kHz) override;
  int readFrequency() override;
  std::pair<int, int> frequencyLimits() override;

 private:
  TF_TNX& window_;
};

}  // namespace tomq
