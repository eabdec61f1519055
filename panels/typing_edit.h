// An edit box of the main window. While the operator is in it, its Typing flag is
// set and its text turns crimson; the display refresh leaves the text of a box that
// is being typed in alone. Only the operator enters a box: by the pointer, Tab,
// Shift+Tab (or an arrow key that moves the focus as they do) or a shortcut; a focus
// that the toolkit hands over (a window becoming active, a panel shown) is handed
// back. Leaving the box (by Return, Enter, Tab or a click elsewhere) clears the flag,
// turns the text navy again and runs the box's exit handler. Up and Down do what the
// box's arrow buttons do and show the value they stepped to.
//
// A text wider than the box (a value the KDW reports out of the usual range, such
// as a level of -128) is shown whole in a smaller font; every text that fits keeps
// the design size of 80 pixels.
#pragma once

#include <QColor>
#include <QLineEdit>
#include <functional>
#include <optional>

namespace tomq {

inline const QColor kNavy{0x00, 0x00, 0x80};
inline const QColor kCrimson{0xDC, 0x14, 0x3C};

class TypingEdit : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(bool Typing READ typing)

 public:
  // maxLength limits what the operator types; texts that the program sets are
  // never cut.
  TypingEdit(const QString& name, int maxLength, QWidget* parent);

  bool typing() const { return Typing; }
  bool Typing = false;

  // Ends the typing state without running the exit handler: the box's panel has gone
  // away and its value is no longer for the instrument on the link.
  void abandonTyping();

  // Sets the typing state (without colour or exit handler) and tells onTyping.
  void setTyping(bool typing);
  // Runs whenever the typing state begins (true) or ends (false): the panel tells the
  // instrument model, which then holds the box's reported value back.
  std::function<void(bool typing)> onTyping;
  // Runs after the typing state has ended (the box's exit handler).
  std::function<void()> onExit;
  // Runs for Up (+1) and Down (-1): the handler of the matching arrow button. It
  // returns the text of the value it stepped to, which the box then shows (so that
  // leaving the box sends what the operator sees), or nothing when it stepped nothing.
  std::function<std::optional<QString>(int direction)> onArrowKey;

  // Keys of the edit boxes, for their tooltips and the help texts.
  static const char* const kKeyHelp;

  QColor textColour() const;
  void setTextColour(const QColor& c);

  static constexpr int kDesignPixelSize = 80;

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  // The font size at which the whole text fits the box, the design size at most.
  void fitText();
};

// Entering an edit box: typing on, crimson.
void E_FreqEnter(TypingEdit* sender);

}  // namespace tomq
