#include "app/windows.h"

#include "app/focus_return.h"
#include "app/map_glue.h"
#include "app/memory_window.h"
#include "app/message_dialog.h"
#include "app/setup_dialog.h"
#include "app/shortcuts.h"
#include "update/update_dialog.h"

namespace tomq {

Windows& Windows::operator=(Windows&& other) noexcept {
  F_TNX.reset();
  session = std::move(other.session);
  F_TNX = std::move(other.F_TNX);
  F_Message = other.F_Message;
  F_Setup = other.F_Setup;
  F_Update = other.F_Update;
  mapGlue = other.mapGlue;
  memoryGlue = other.memoryGlue;
  return *this;
}

Windows createWindows(std::shared_ptr<ProtocolTrace> trace) {
  Windows w;
  w.session = std::make_unique<Session>(std::move(trace));
  w.F_TNX = std::make_unique<TF_TNX>(*w.session);
  w.F_Message = new TF_Message(w.F_TNX.get());
  w.F_TNX->F_Message = w.F_Message;
  w.F_Setup = new TF_Setup(*w.session, *w.F_TNX, w.F_TNX.get());
  w.F_TNX->F_Setup = w.F_Setup;
  // Owned by the setup dialog, which opens it: the window manager keeps it above
  // that stay-on-top dialog, and it is centred on it.
  w.F_Update = new TF_Update(w.session->sharedLink(), w.F_Setup);
  keys::giveShortcut(w.F_Update->RB_Firmware, keys::kFirmware);
  keys::giveShortcut(w.F_Update->B_Start, keys::kStart);
  keys::giveShortcut(w.F_Update->B_Close, keys::kCloseDialog);  // Escape does what Close does
  w.F_TNX->F_Update = w.F_Update;
  w.F_Setup->F_Update = w.F_Update;
  // Their notices go out from the dialog the operator is in; the update's outcome is
  // spoken, not only shown.
  w.F_TNX->announcer->addWindow(w.F_Update);
  w.F_TNX->announcer->addWindow(w.F_Message);
  QObject::connect(w.F_Update, &TF_Update::outcomeShown, w.F_TNX.get(), &TF_TNX::announce);
  w.mapGlue = new MapGlue(*w.F_TNX);                               // owned by the main window
  w.memoryGlue = new MemoryGlue(*w.F_TNX, w.session->memories());  // owned by the main window
  new FocusReturn(w.F_TNX.get());                                  // owned by the main window
  return w;
}

}  // namespace tomq
