#include "panels/edit_accessible.h"

#include <QEvent>
#include <algorithm>

#include "panels/typing_edit.h"

namespace tomq {

namespace {

QAccessibleInterface* editFactory(const QString& className, QObject* object) {
  // Qt also asks with the names of base classes, so a class derived from QLineEdit gets here too
  // unless a factory answered for its own name. Returning null passes the question on.
  if (className != QLatin1String("QLineEdit") || !object || !object->isWidgetType()) {
    return nullptr;
  }
  auto* edit = static_cast<QLineEdit*>(object);
  if (edit->echoMode() != QLineEdit::Normal) return nullptr;  // Qt's masks the text
  return new EditAccessible(edit);
}

}  // namespace

// Tells the selection that entering the box makes (a box entered by Tab selects its
// text) from one the operator makes: a selection that goes as the box is left.
class FocusSelection : public QObject {
  Q_OBJECT
 public:
  explicit FocusSelection(QLineEdit* edit) : QObject(edit), edit_(edit) {
    edit->installEventFilter(this);
    QObject::connect(edit, &QLineEdit::selectionChanged, this,
                     [this] { madeByEntry_ = entering_ && edit_->hasSelectedText(); });
  }
  bool madeByEntry() const { return madeByEntry_ && edit_->hasSelectedText(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == edit_ && event->type() == QEvent::FocusIn) {
      // What the box selects as it handles this focus-in is the entry's; the operator's
      // own keys and clicks come after.
      entering_ = true;
      QMetaObject::invokeMethod(
          this, [this] { entering_ = false; }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  QLineEdit* edit_;
  bool entering_ = false;
  bool madeByEntry_ = false;
};

EditAccessible::EditAccessible(QLineEdit* edit)
    : QAccessibleWidget(edit, QAccessible::EditableText),
      entry_(edit->findChild<FocusSelection*>(QString(), Qt::FindDirectChildrenOnly)) {
  if (!entry_) entry_ = new FocusSelection(edit);  // once per box, however often asked
}

// The cast holds because the constructor accepts nothing but a QLineEdit.
QLineEdit* EditAccessible::edit() const { return static_cast<QLineEdit*>(widget()); }

bool EditAccessible::editable() const { return edit()->isEnabled() && !edit()->isReadOnly(); }

void* EditAccessible::interface_cast(QAccessible::InterfaceType t) {
  // The casts matter: with several base classes each one sits at its own address in the object,
  // and a void pointer made from plain `this` would lead the caller to the wrong one.
  if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  if (t == QAccessible::EditableTextInterface) {
    return static_cast<QAccessibleEditableTextInterface*>(this);
  }
  return QAccessibleWidget::interface_cast(t);
}

QString EditAccessible::text(QAccessible::Text t) const {
  if (t == QAccessible::Value) return edit()->text();
  return QAccessibleWidget::text(t);
}

void EditAccessible::setText(QAccessible::Text t, const QString& text) {
  if (t != QAccessible::Value) {
    QAccessibleWidget::setText(t, text);
    return;
  }
  // A disabled or read-only box drops the new text without a report, as this method has no result
  // to give.
  if (editable()) edit()->setText(text);
}

QAccessible::State EditAccessible::state() const {
  QAccessible::State s = QAccessibleWidget::state();
  // This follows the read-only flag alone; that a box is disabled is told by the state taken from
  // the base class.
  s.editable = !edit()->isReadOnly();
  s.readOnly = edit()->isReadOnly();
  s.selectableText = true;
  return s;
}

bool EditAccessible::selectionShown() const {
  // An instrument box selects its value as it is entered, so that typing replaces it,
  // and drops the selection as it is left: a screen reader said "selected" on every
  // entry and "Text unselected." on every exit. Its value is read without either. Any
  // box's text selected as it is entered is read the same way; a selection the
  // operator makes in a text box is read.
  return !qobject_cast<const TypingEdit*>(edit()) && edit()->hasSelectedText() &&
         !(entry_ && entry_->madeByEntry());
}

void EditAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
  *startOffset = *endOffset = 0;
  if (selectionIndex != 0 || !selectionShown()) return;
  *startOffset = edit()->selectionStart();
  *endOffset = edit()->selectionEnd();
}

int EditAccessible::selectionCount() const { return selectionShown() ? 1 : 0; }

void EditAccessible::addSelection(int startOffset, int endOffset) {
  // A line edit holds one selection at most, so adding one replaces whatever was selected.
  setSelection(0, startOffset, endOffset);
}

void EditAccessible::removeSelection(int selectionIndex) {
  if (selectionIndex == 0) edit()->deselect();
}

void EditAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
  if (selectionIndex != 0) return;
  const int n = characterCount();
  const int start = std::clamp(startOffset, 0, n);
  const int end = std::clamp(endOffset, 0, n);
  // In "11,25", offsets 3 and 99 clamp to 3 and 5 and select "25". Reversed offsets 4 and 1 give
  // length -3, which QLineEdit takes as a selection backwards from 4 to 1.
  edit()->setSelection(start, end - start);
}

int EditAccessible::cursorPosition() const { return edit()->cursorPosition(); }

void EditAccessible::setCursorPosition(int position) { edit()->setCursorPosition(position); }

QString EditAccessible::text(int startOffset, int endOffset) const {
  const QString t = edit()->text();
  const int start = std::clamp(startOffset, 0, static_cast<int>(t.size()));
  // A negative end means the end of the text: for "11,25", 0 and -1 give all of it. An end before
  // the start is raised to the start and gives an empty string.
  const int end = endOffset < 0 ? static_cast<int>(t.size())
                                : std::clamp(endOffset, start, static_cast<int>(t.size()));
  return t.mid(start, end - start);
}

// Offset -2 stands for the caret.
QString EditAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int* startOffset, int* endOffset) const {
  // The base class searches for the boundary in what text() and characterCount() return and would
  // treat -2 as out of range, so the caret's real position is put in first.
  if (offset == -2) offset = cursorPosition();
  return QAccessibleTextInterface::textBeforeOffset(offset, boundaryType, startOffset, endOffset);
}

QString EditAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                        int* startOffset, int* endOffset) const {
  if (offset == -2) offset = cursorPosition();
  return QAccessibleTextInterface::textAfterOffset(offset, boundaryType, startOffset, endOffset);
}

QString EditAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                     int* startOffset, int* endOffset) const {
  if (offset == -2) offset = cursorPosition();
  return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
}

int EditAccessible::characterCount() const { return static_cast<int>(edit()->text().size()); }

QRect EditAccessible::characterRect(int) const {
  // Where each character sits is not known outside the box; the box's area is.
  return rect();
}

int EditAccessible::offsetAtPoint(const QPoint& point) const {
  // The point comes in screen coordinates, while the line edit expects its own.
  return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
}

// Moving the caret makes the line edit scroll to it, so the caret's old position is given up.
void EditAccessible::scrollToSubstring(int startIndex, int) { setCursorPosition(startIndex); }

QString EditAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
  // The box's text has one look throughout: a single run without attributes.
  const int n = characterCount();
  // The offset just behind the last character is valid, as the caret can stand there: "11,25"
  // answers 0 to 5 for offsets 0 through 5, and -1, -1 for 6.
  if (offset < 0 || offset > n) {
    *startOffset = *endOffset = -1;
    return QString();
  }
  *startOffset = 0;
  *endOffset = n;
  return QString();
}

void EditAccessible::deleteText(int startOffset, int endOffset) {
  replaceText(startOffset, endOffset, QString());
}

void EditAccessible::insertText(int offset, const QString& text) {
  replaceText(offset, offset, text);
}

void EditAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
  if (!editable()) return;
  QString t = edit()->text();
  const int start = std::clamp(startOffset, 0, static_cast<int>(t.size()));
  // Clamping the end to at least the start keeps the length from going negative. With "11,25",
  // replacing 3 to 5 by "50" gives "11,50", and inserting "0" at 9 appends it, giving "11,250".
  const int end = std::clamp(endOffset, start, static_cast<int>(t.size()));
  t.replace(start, end - start, text);
  edit()->setText(t);
}

void EditAccessible::installFactory() {
  // The static's initializer runs once, so further calls do not register the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(editFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace tomq

#include "edit_accessible.moc"
