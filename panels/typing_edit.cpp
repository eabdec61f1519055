#include "panels/typing_edit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QValidator>

namespace tomq {

namespace {

// Limits typed input to a number of characters without cutting set texts.
class LengthLimit : public QValidator {
 public:
  LengthLimit(int max, QObject* parent) : QValidator(parent), max_(max) {}
  State validate(QString& input, int&) const override {
    return input.size() <= max_ ? Acceptable : Invalid;
  }

 private:
  int max_;
};

}  // namespace

const char* const TypingEdit::kKeyHelp =
    "Up/Down: as the arrow buttons\n"
    "Return/Enter or Tab: leave the box and send the value";

TypingEdit::TypingEdit(const QString& name, int maxLength, QWidget* parent) : QLineEdit(parent) {
  setObjectName(name);
  setValidator(new LengthLimit(maxLength, this));
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont f;
  f.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                 QStringLiteral("DejaVu Sans Mono")});
  f.setStyleHint(QFont::Monospace);
  f.setPixelSize(80);
  setFont(f);
  setTextMargins(0, 0, 2, 0);
  setTextColour(kNavy);
  setToolTip(QString::fromUtf8(kKeyHelp));
}

QColor TypingEdit::textColour() const { return palette().color(QPalette::Text); }

void TypingEdit::setTextColour(const QColor& c) {
  QPalette p = palette();
  p.setColor(QPalette::Text, c);
  setPalette(p);
}

void E_FreqEnter(TypingEdit* sender) {
  sender->Typing = true;
  sender->setTextColour(kCrimson);
}

void TypingEdit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  if (Typing) return;  // back from another window: still in the box
  if (e->reason() == Qt::ActiveWindowFocusReason) {
    // The window gives its first focusable control the focus when it becomes active;
    // the operator has not entered the box, so the focus is handed back.
    QMetaObject::invokeMethod(
        this, [this] { if (hasFocus() && !Typing) clearFocus(); }, Qt::QueuedConnection);
    return;
  }
  E_FreqEnter(this);
}

void TypingEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  // Switching to another window or opening a popup keeps the operator in the box.
  if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
  if (!Typing) return;
  Typing = false;
  setTextColour(kNavy);
  if (onExit) onExit();
}

void TypingEdit::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    clearFocus();  // leaving the box runs its exit handler
    e->accept();
    return;
  }
  if ((e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && onArrowKey &&
      !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    onArrowKey(e->key() == Qt::Key_Up ? 1 : -1);
    e->accept();
    return;
  }
  QLineEdit::keyPressEvent(e);
}

}  // namespace tomq
