// What assistive technology reads of an edit box: its text, caret and selection, and
// the text's attribute runs. Qt's own line-edit interface reports every attribute run
// as empty (it starts and ends at the asked offset), and a screen reader that builds a
// line from those runs drops its last character: "11,25" was read as "11,2".
#pragma once

#include <QAccessibleWidget>
#include <QLineEdit>
#include <QPointer>

namespace tomq {

class FocusSelection;

class EditAccessible : public QAccessibleWidget,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface {
 public:
  explicit EditAccessible(QLineEdit* edit);

  void* interface_cast(QAccessible::InterfaceType t) override;
  QString text(QAccessible::Text t) const override;
  void setText(QAccessible::Text t, const QString& text) override;
  QAccessible::State state() const override;

  // Text
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
  int selectionCount() const override;
  void addSelection(int startOffset, int endOffset) override;
  void removeSelection(int selectionIndex) override;
  void setSelection(int selectionIndex, int startOffset, int endOffset) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(int startOffset, int endOffset) const override;
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                           int* endOffset) const override;
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                          int* endOffset) const override;
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                       int* endOffset) const override;
  int characterCount() const override;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int startIndex, int endIndex) override;
  QString attributes(int offset, int* startOffset, int* endOffset) const override;

  // Editable text: as typing would change it, never in a read-only box.
  void deleteText(int startOffset, int endOffset) override;
  void insertText(int offset, const QString& text) override;
  void replaceText(int startOffset, int endOffset, const QString& text) override;

  // Makes Qt create this interface for every edit box showing its text as it is
  // (not for password boxes); idempotent.
  static void installFactory();

 private:
  QLineEdit* edit() const;
  bool editable() const;
  // Whether the selection is reported (never for an instrument box).
  bool selectionShown() const;

  QPointer<FocusSelection> entry_;
};

}  // namespace tomq
