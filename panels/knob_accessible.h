// What assistive technology sees of the TNX knob: a dial whose value is the
// direction in degrees, as the readout shows it, and which can be set to a
// direction like a drag would.
#pragma once

#include <QAccessibleWidget>

namespace tomq {

class KnobWidget;

// The direction a screen reader reads for a knob step: the readout's degrees to a
// tenth (the readout shows the whole part). A step is 0.78 degrees, so each step
// gives a new value and one key press is always heard, where whole degrees would
// stay the same for one step in five.
double spokenDirection(int step);

class KnobAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit KnobAccessible(KnobWidget* knob);

  void* interface_cast(QAccessible::InterfaceType t) override;
  QString text(QAccessible::Text t) const override;

  QVariant currentValue() const override;
  void setCurrentValue(const QVariant& value) override;
  QVariant maximumValue() const override;
  QVariant minimumValue() const override;
  QVariant minimumStepSize() const override;

  // Makes Qt create this interface for every knob; idempotent.
  static void installFactory();

 private:
  KnobWidget* knob() const;
};

}  // namespace tomq
