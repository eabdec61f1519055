#include "app/display_refresh.h"

#include "app/main_window.h"

namespace tomq {

void TReSync::Invoke(TF_TNX&, TF_Setup&) {}

}  // namespace tomq
