// The program's four windows, created once in their fixed order: the main window
// (whose creation starts the link), the message dialog, the setup dialog and the
// software update dialog. The dialogs are owned by the main window (the update dialog
// through the setup dialog, which opens it) and go with it.
#pragma once

#include <memory>

#include "app/main_window.h"

namespace tomq {

class MapGlue;
class MemoryGlue;

struct Windows {
  // Declared first, so that it goes last: every window is a front-end of it.
  std::unique_ptr<Session> session;
  std::unique_ptr<TF_TNX> F_TNX;
  TF_Message* F_Message = nullptr;
  TF_Setup* F_Setup = nullptr;
  TF_Update* F_Update = nullptr;
  MapGlue* mapGlue = nullptr;        // the direction map: F3, Ctrl+1 ... Ctrl+8
  MemoryGlue* memoryGlue = nullptr;  // the memories: F4

  Windows() = default;
  Windows(Windows&&) = default;
  // The windows held before go before their session.
  Windows& operator=(Windows&& other) noexcept;
};

// Makes the session, then the windows attached to it. `trace`, when given, records
// the link's traffic.
Windows createWindows(std::shared_ptr<ProtocolTrace> trace = nullptr);

}  // namespace tomq
