#include "remote/paced_instruments.h"

namespace tomq::remote {

PacedInstruments::PacedInstruments(InstrumentAccess& inner, std::chrono::milliseconds interval,
                                   QObject* parent)
    : QObject(parent), inner_(inner), interval_(interval) {
  for (Lane* lane : {&direction_, &frequency_}) {
    lane->timer.setSingleShot(true);
    lane->timer.setTimerType(Qt::PreciseTimer);
    connect(&lane->timer, &QTimer::timeout, this, [this, lane] { release(*lane); });
  }
}

bool PacedInstruments::pace(Lane& lane, int value) {
  if (lane.timer.isActive()) {  // within the interval of the last one sent
    lane.held = value;
    return inner_.connected();
  }
  lane.timer.start(interval_);
  return (inner_.*lane.send)(value);
}

void PacedInstruments::release(Lane& lane) {
  if (!lane.held) return;
  const int value = *lane.held;
  lane.held.reset();
  lane.timer.start(interval_);
  (inner_.*lane.send)(value);  // a link lost meanwhile drops it, as it drops a panel's send
}

}  // namespace tomq::remote
