// What assistive technology sees of the TNX knob: a spin button whose value is the
// direction in whole degrees, as the readout shows it, whose text is that value with
// its unit ("91°"), and which can be set to a direction like a drag would. A spin
// button, not a dial: it is stepped by keys like one, and screen readers read it by
// its text; a dial's value they read as a share of its range ("50 percent"), which
// a direction is not. Its turns are heard through spoken notices (TurnSpeech), not as
// value changes: one per report would flood a screen reader.
#pragma once

#include <QAccessibleWidget>

namespace tomq {

class KnobWidget;

class KnobAccessible : public QAccessibleWidget,
                       public QAccessibleValueInterface,
                       public QAccessibleTextInterface {
 public:
  explicit KnobAccessible(KnobWidget* knob);

  void* interface_cast(QAccessible::InterfaceType t) override;
  QString text(QAccessible::Text t) const override;

  QVariant currentValue() const override;
  void setCurrentValue(const QVariant& value) override;
  QVariant maximumValue() const override;
  QVariant minimumValue() const override;
  QVariant minimumStepSize() const override;

  // The text, read only: the value with its unit.
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
  int selectionCount() const override;
  void addSelection(int startOffset, int endOffset) override;
  void removeSelection(int selectionIndex) override;
  void setSelection(int selectionIndex, int startOffset, int endOffset) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(int startOffset, int endOffset) const override;
  int characterCount() const override;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int startIndex, int endIndex) override;
  QString attributes(int offset, int* startOffset, int* endOffset) const override;

  // Makes Qt create this interface for every knob; idempotent.
  static void installFactory();

 private:
  KnobWidget* knob() const;
  QString valueText() const;
};

}  // namespace tomq
