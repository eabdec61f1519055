#include "remote/model_instruments.h"

namespace tomq::remote {

// As leaving a frequency edit with the number typed does; only in a set with a
// frequency instrument.
bool ModelInstruments::setFrequency(int kHz) {
  const auto set = model_.instrumentSet();
  if (set != InstrumentSet::Qms && set != InstrumentSet::TnxVbk) return false;
  return model_.setFrequency(kHz);
}

std::pair<int, int> ModelInstruments::frequencyLimits() {
  const FrequencyRange r = model_.frequencyRange();
  return {r.min, r.max};
}

bool ModelInstruments::setPower(bool on) { return model_.switchPower(on); }

}  // namespace tomq::remote
