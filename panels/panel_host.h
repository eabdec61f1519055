// What the instrument panels need from the main window that carries them.
#pragma once

#include <QObject>
#include <QString>

#include "instruments/instrument_model.h"

namespace tomq {

class PanelHost {
 public:
  virtual ~PanelHost() = default;
  // The instruments every handler acts on; the knob step lives there.
  virtual InstrumentModel& instruments() = 0;
  // Arms the repeat timer of the arrow buttons: interval 1000 ms, enabled.
  virtual void armRepeat() = 0;
  // The frequency arrow handler shared by the QMS and VBK panels: the QMS branch
  // runs while P_QMS is visible, the VBK branch otherwise.
  virtual void SB_FUpMouseDown(QObject* sender) = 0;
  // Tells a screen reader the outcome of an operator's act that no focused control
  // shows ("14,50 MHz sent"); a host without one drops it.
  virtual void announce(const QString& text) { (void)text; }
};

}  // namespace tomq
