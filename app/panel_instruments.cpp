#include "app/panel_instruments.h"

#include <mutex>

#include "app/main_window.h"
#include "panels/link_guard.h"
#include "panels/typed_frequency.h"

namespace tomq {

bool PanelInstruments::connected() {
  LinkState& link = window_.link();
  std::lock_guard lock(link.ClientLock);
  return linkUp(link);
}

remote::InstrumentSet PanelInstruments::instrumentSet() {
  return kdw::reportedSet(window_.link().DeviceIdent.load());
}

// As a knob drag does: KnobStep, then command 0xB2 under ClientLock, only with the
// link up (here KnobStep, too, changes only then). Never in the QMS set, where 0xB2
// sets the quality factor.
bool PanelInstruments::setDirection(int step) {
  if (instrumentSet() == remote::InstrumentSet::Qms) return false;
  return whenConnected(window_.link(), [&] { window_.P_TNX->turnTo(step); });
}

int PanelInstruments::readDirection() { return window_.link().ReportedPosition.load(); }

// As leaving a frequency edit with the number typed does; only in a set with a
// frequency instrument.
bool PanelInstruments::setFrequency(int kHz) {
  const auto set = instrumentSet();
  if (set != remote::InstrumentSet::Qms && set != remote::InstrumentSet::TnxVbk) return false;
  LinkState& link = window_.link();
  return whenConnected(link, [&] { sendTypedFrequency(link, kHz); });
}

int PanelInstruments::readFrequency() { return window_.link().ReportedFrequency.load(); }

std::pair<int, int> PanelInstruments::frequencyLimits() {
  const LinkState& link = window_.link();
  return {link.FrequencyMin, link.FrequencyMax};
}

}  // namespace tomq
