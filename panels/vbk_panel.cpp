#include "panels/vbk_panel.h"

namespace tomq {

VbkPanel::VbkPanel(PanelHost& host, QWidget* parent) : QFrame(parent), host_(host) {
  setObjectName("P_VBK");
}

}  // namespace tomq
