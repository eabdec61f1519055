#include "instruments/model_access.h"

namespace tomq {

// As leaving a frequency edit with the number typed does; only in a set with a
// frequency instrument.
bool ModelAccess::setFrequency(int kHz) {
  const auto set = model_.instrumentSet();
  if (set != InstrumentSet::Qms && set != InstrumentSet::TnxVbk) return false;
  return model_.setFrequency(kHz);
}

std::pair<int, int> ModelAccess::frequencyLimits() {
  const FrequencyRange r = model_.frequencyRange();
  return {r.min, r.max};
}

}  // namespace tomq
