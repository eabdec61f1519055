// The software update dialog TF_Update.
#pragma once

#include <QDialog>
#include <memory>

#include "link/link_state.h"

namespace tomq {

class TF_Update : public QDialog {
  Q_OBJECT
 public:
  explicit TF_Update(std::shared_ptr<LinkState> link, QWidget* parent = nullptr);
  ~TF_Update() override;
};

}  // namespace tomq
