#include "panels/tnx_panel.h"

namespace tomq {

TnxPanel::TnxPanel(PanelHost& host, QWidget* parent) : QFrame(parent), host_(host) {
  setObjectName("P_TNX");
}

}  // namespace tomq
