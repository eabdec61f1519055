#include "panels/qms_panel.h"

namespace tomq {

QmsPanel::QmsPanel(PanelHost& host, QWidget* parent) : QFrame(parent), host_(host) {
  setObjectName("P_QMS");
}

}  // namespace tomq
