// The TNX instrument panel (P_TNX).
#pragma once

#include <QFrame>

#include "panels/panel_host.h"

namespace tomq {

class TnxPanel : public QFrame {
  Q_OBJECT
 public:
  TnxPanel(PanelHost& host, QWidget* parent = nullptr);

 private:
  PanelHost& host_;
};

}  // namespace tomq
