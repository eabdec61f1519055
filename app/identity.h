// How the program names itself to the desktop: the display name "TOMQ" (which the
// window manager shows, since the windows have no caption of their own), the
// window class and desktop entry "tomq"/"TOMQ", the version and the window icon.
#pragma once

class QApplication;

namespace tomq {

void applyIdentity(QApplication& app, const char* version);

}  // namespace tomq
