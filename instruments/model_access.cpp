#include "instruments/model_access.h"

namespace tomq {

ModelAccess::~ModelAccess() { QObject::disconnect(changed_); }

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

void ModelAccess::setChangeListener(std::function<void()> listener) {
  listener_ = std::move(listener);
  if (listener_ && !changed_) {
    changed_ = QObject::connect(&model_, &InstrumentModel::changed, [this] {
      if (listener_) listener_();
    });
  }
}

}  // namespace tomq
