// The QMS instrument panel (P_QMS).
#pragma once

#include <QFrame>

#include "panels/panel_host.h"

namespace tomq {

class QmsPanel : public QFrame {
  Q_OBJECT
 public:
  QmsPanel(PanelHost& host, QWidget* parent = nullptr);

 private:
  PanelHost& host_;
};

}  // namespace tomq
