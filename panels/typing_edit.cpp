#include "panels/typing_edit.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>
#include <algorithm>
#include <cmath>

namespace tomq {

namespace {

constexpr int kLineMargin = 2;     // the line edit's own free space either side of its text
constexpr int kMinPixelSize = 12;  // a longer text is cut rather than made unreadable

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
  f.setPixelSize(kDesignPixelSize);
  setFont(f);
  setTextMargins(0, 0, 2, 0);
  setTextColour(kNavy);
  connect(this, &QLineEdit::textChanged, this, [this] { fitText(); });
  setToolTip(QString::fromUtf8(kKeyHelp));
  // What a screen reader adds on entry: a few words, where the tooltip's two lines
  // took seconds on every entry.
  setAccessibleDescription(QStringLiteral("Up, Down: step. Return: send"));
}

void TypingEdit::fitText() {
  // The line edit lays its text out in its contents less the text margins and the
  // 2 pixels it keeps free on either side. A text that needs more (with a 1-pixel
  // cursor) is scrolled: its left-hand end is cut off. The blank left bearing of the
  // first character may go unseen; any more, and the text is shown smaller.
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  const QRect contents = style()
                             ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
                             .marginsRemoved(textMargins());
  const qreal lineWidth = contents.width() - 2 * kLineMargin;
  const QString t = text();
  QFont f = font();
  const auto fits = [&](int pixels) {
    f.setPixelSize(pixels);
    const QFontMetricsF fm(f);
    const qreal bearing = t.isEmpty() ? 0 : std::max<qreal>(0, std::floor(fm.leftBearing(t[0])));
    return std::ceil(fm.horizontalAdvance(t)) - bearing + 2 <= lineWidth;
  };
  int pixels = kDesignPixelSize;
  if (!fits(pixels) && lineWidth > 0) {
    // Glyph widths scale with the size: start near the fitting size, then step.
    f.setPixelSize(pixels);
    const qreal designWidth = QFontMetricsF(f).horizontalAdvance(t) + 2;
    pixels = std::clamp(static_cast<int>(pixels * lineWidth / designWidth), kMinPixelSize,
                        kDesignPixelSize - 1);
    while (pixels + 1 < kDesignPixelSize && fits(pixels + 1)) ++pixels;
    while (pixels > kMinPixelSize && !fits(pixels)) --pixels;
  }
  if (font().pixelSize() != pixels) {
    f.setPixelSize(pixels);
    setFont(f);
  }
}

void TypingEdit::resizeEvent(QResizeEvent* e) {
  QLineEdit::resizeEvent(e);
  fitText();
}

QColor TypingEdit::textColour() const { return palette().color(QPalette::Text); }

void TypingEdit::setTextColour(const QColor& c) {
  QPalette p = palette();
  p.setColor(QPalette::Text, c);
  setPalette(p);
}

void E_FreqEnter(TypingEdit* sender) {
  sender->setTyping(true);
  sender->setTextColour(kCrimson);
}

void TypingEdit::setTyping(bool typing) {
  Typing = typing;
  if (onTyping) onTyping(typing);
}

void TypingEdit::abandonTyping() {
  if (!Typing) return;
  setTyping(false);
  setTextColour(kNavy);
}

void TypingEdit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  if (Typing) return;  // back from another window: still in the box
  switch (e->reason()) {
    case Qt::MouseFocusReason:
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
      if (isVisible()) {
        E_FreqEnter(this);
        return;
      }
      break;
    default:
      break;
  }
  // The window gives its first focusable control the focus when it becomes active,
  // and a control shown again takes back a focus it had while hidden; the operator
  // has not entered the box, so the focus is handed back.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (hasFocus() && !Typing) clearFocus();
      },
      Qt::QueuedConnection);
}

void TypingEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  // Switching to another window or opening a popup keeps the operator in the box.
  if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
  if (!Typing) return;
  setTyping(false);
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
    if (const auto stepped = onArrowKey(e->key() == Qt::Key_Up ? 1 : -1)) setText(*stepped);
    e->accept();
    return;
  }
  QLineEdit::keyPressEvent(e);
}

}  // namespace tomq
