// The program's keyboard shortcuts: window-wide keys for the buttons of the main
// window and the dialogs (the button texts stay as they are), and the help text that
// lists them with the keys of the knob and the edit boxes.
#pragma once

#include <QAbstractButton>

namespace tomq::keys {

struct Shortcut {
  const char* key;       // in Qt's portable key text, e.g. "Ctrl+Q"
  const char* otherKey;  // a second key for the same button, or null
};

inline constexpr Shortcut kOnOff{"Alt+O", nullptr};
inline constexpr Shortcut kCloseProgram{"Ctrl+Q", nullptr};
inline constexpr Shortcut kSetup{"F2", nullptr};
inline constexpr Shortcut kConnect{"Alt+C", nullptr};
inline constexpr Shortcut kUpdate{"Alt+U", nullptr};
inline constexpr Shortcut kCloseDialog{"Esc", nullptr};
inline constexpr Shortcut kSayState{"Alt+A", nullptr};  // setup dialog: says the KDW's state
inline constexpr Shortcut kFirmware{"Alt+F", nullptr};
inline constexpr Shortcut kStart{"Alt+S", nullptr};
inline constexpr Shortcut kOk{"Return", "Enter"};

// Gives the button its shortcut(s) within its window (QShortcut children of the
// button) and names them in its tooltip.
void giveShortcut(QAbstractButton* button, const Shortcut& shortcut);

// Every key of the program, for --help and the README.
extern const char* const kHelp;

}  // namespace tomq::keys
