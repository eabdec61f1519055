// What the instrument panels need from the main window that carries them.
#pragma once

#include <QObject>

#include "link/link_state.h"

namespace tomq {

class PanelHost {
 public:
  virtual ~PanelHost() = default;
  virtual LinkState& link() = 0;
  // The TNX knob position in steps 0..232, a field of the main window.
  virtual int& knobStep() = 0;
  // Arms the repeat timer of the arrow buttons: interval 1000 ms, enabled.
  virtual void armRepeat() = 0;
  // The frequency arrow handler shared by the QMS and VBK panels: the QMS branch
  // runs while P_QMS is visible, the VBK branch otherwise.
  virtual void SB_FUpMouseDown(QObject* sender) = 0;
};

}  // namespace tomq
