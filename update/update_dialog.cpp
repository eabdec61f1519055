#include "update/update_dialog.h"

namespace tomq {

TF_Update::TF_Update(std::shared_ptr<LinkState> link, QWidget* parent) : QDialog(parent) {
  (void)link;
  setObjectName("F_Update");
}

TF_Update::~TF_Update() = default;

}  // namespace tomq
