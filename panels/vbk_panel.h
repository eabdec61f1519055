// The VBK instrument panel (P_VBK).
#pragma once

#include <QFrame>

#include "panels/panel_host.h"

namespace tomq {

class VbkPanel : public QFrame {
  Q_OBJECT
 public:
  VbkPanel(PanelHost& host, QWidget* parent = nullptr);

 private:
  PanelHost& host_;
};

}  // namespace tomq
