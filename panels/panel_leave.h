// What happens to the operator's place in a panel when the panel is hidden (the KDW
// reports another instrument set, or the link is disconnected): a box being typed in
// leaves its typing state without sending, since its instrument is no longer the one
// it would send to; a held arrow button goes up, so the repeat timer stops; and the
// control with the focus gives it up, so that the focus is not handed on to a control
// of another panel as if the operator had moved there.
#pragma once

#include <QWidget>

namespace tomq {

// Installs that behaviour on a panel (a filter object owned by the panel).
void leaveWhenHidden(QWidget* panel);

}  // namespace tomq
