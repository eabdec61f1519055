// What assistive technology sees of the TNX knob: a dial whose value is the
// direction in degrees, as the readout shows it, and which can be set to a
// direction like a drag would. Its turns are heard through spoken notices
// (TurnSpeech), not as value changes: one per report would flood a screen reader.
#pragma once

#include <QAccessibleWidget>

namespace tomq {

class KnobWidget;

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
