/*
 * Turns a Shortcut's key names into QShortcut objects on a button and holds the key list as one
 * ready-made text. The two are not linked: kHelp is written by hand, so a key changed in
 * shortcuts.h must be changed in the text as well.
 */
#include "app/shortcuts.h"

#include <QShortcut>

namespace tomq::keys {

// The extern declaration in shortcuts.h gives this constant external linkage; without that include
// it would be private to this file and its users would not link.
const char* const kHelp =
    "\nKeys:\n"
    "  Tab, Shift+Tab       move between the knob, the edit boxes and the panel buttons\n"
    "  Right/Up, Left/Down  knob: one step clockwise / back, as one wheel notch\n"
    "  PgUp, PgDown         knob: 10 steps clockwise / back\n"
    "  Home                 knob: the north-south axis\n"
    "  Up, Down             edit box: as its up / down arrow button\n"
    "  Return, Enter, Tab   edit box: leave it and send the value\n"
    "  Alt+O, Ctrl+Q, F2    main window: On/Off, Close, Setup\n"
    "  Alt+C, Alt+U, Esc    setup dialog: Connect/Disconnect, Update, Close\n"
    "  Alt+A                setup dialog: say the link state, alive counter and version\n"
    "  Alt+F, Alt+S, Esc    update dialog: Firmware, Start, Close\n"
    "  Return, Enter        message dialog: OK\n"
    "  F3                   main window: open the direction map\n"
    "  Ctrl+1 ... Ctrl+8    main window and map: turn the TNX to preset 1 ... 8\n"
    "  Ctrl+L, Return       map: type a locator or latitude, longitude; turn toward it\n"
    "  (knob keys)          map: as on the knob, while the map has the focus\n"
    "  F4                   main window: open the memories (type to search)\n"
    "  Return, Up, Down     memories: recall the chosen one, choose another\n"
    "  Alt+S, Alt+R, Alt+G  memories: store current values, rename, move to group\n"
    "  Alt+D, Delete        memories: delete the chosen one\n"
    "  Alt+I, Alt+E, Esc    memories: import, export (CSV), close\n";

// Call it once per button: a second call with the same key would leave two equal shortcuts in one
// window, which Qt reports as ambiguous instead of activating either.
void giveShortcut(QAbstractButton* button, const Shortcut& shortcut) {
  // Shortcut objects of their own: a button's own shortcut would be reset by every
  // change of its text ("On"/"Off", "Connect"/"Disconnect").
  QString keys;
  // A null key is skipped, so kSetup makes one shortcut, while kOk makes two and the tooltip
  // "Shortcut: Return, Enter".
  for (const char* key : {shortcut.key, shortcut.otherKey}) {
    if (!key) continue;
    auto* s = new QShortcut(QKeySequence(QString::fromLatin1(key)), button);
    // The key counts only in the button's own window, which lets several dialogs use Esc.
    s->setContext(Qt::WindowShortcut);
    // The key presses the button for a moment, as a click does.
    QObject::connect(s, &QShortcut::activated, button, [button] {
      // animateClick releases the button from a timer, so the click handler runs after this slot
      // has returned.
      if (button->isEnabled() && button->isVisible()) button->animateClick();
    });
    if (!keys.isEmpty()) keys += QStringLiteral(", ");
    keys += QString::fromLatin1(key);
  }
  // Replaces whatever tooltip the button had.
  button->setToolTip(QStringLiteral("Shortcut: ") + keys);
}

}  // namespace tomq::keys
