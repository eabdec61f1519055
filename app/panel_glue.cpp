// The main window's handlers that serve all instrument panels: the power switch,
// the repeat timer of the arrow buttons and the shared frequency arrow.
#include "app/main_window.h"

namespace tomq {

void TF_TNX::B_OffClick() {}
void TF_TNX::Timer1Timer() {}
void TF_TNX::armRepeat() {}
void TF_TNX::SB_FUpMouseDown(QObject*) {}
void TF_TNX::DrawKnob() {}

}  // namespace tomq
