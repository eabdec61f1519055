#include "update/update_dialog.h"

namespace tomq {

TF_Update::TF_Update(std::shared_ptr<LinkState> link, QWidget* parent) : QDialog(parent) {
  (void)link;
  setObjectName("F_Update");
  B_Start = new QPushButton("Start", this);
  B_Start->setObjectName("B_Start");
  B_Start->setEnabled(false);
}

TF_Update::~TF_Update() = default;

}  // namespace tomq
