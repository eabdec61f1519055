// The software update dialog TF_Update.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <memory>

#include "link/link_state.h"

namespace tomq {

class TF_Update : public QDialog {
  Q_OBJECT
 public:
  explicit TF_Update(std::shared_ptr<LinkState> link, QWidget* parent = nullptr);
  ~TF_Update() override;

  // Enabled by the setup dialog's Update button only while the link is up.
  QPushButton* B_Start = nullptr;
};

}  // namespace tomq
