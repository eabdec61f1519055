#include "panels/knob_accessible.h"

#include <algorithm>
#include <cmath>

#include "panels/knob_math.h"
#include "panels/tnx_panel.h"

namespace tomq {

namespace {

QAccessibleInterface* knobFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("tomq::KnobWidget") && object && object->isWidgetType()) {
    return new KnobAccessible(static_cast<KnobWidget*>(object));
  }
  return nullptr;
}

}  // namespace

KnobAccessible::KnobAccessible(KnobWidget* knob) : QAccessibleWidget(knob, QAccessible::Dial) {}

KnobWidget* KnobAccessible::knob() const { return static_cast<KnobWidget*>(widget()); }

void* KnobAccessible::interface_cast(QAccessible::InterfaceType t) {
  if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
  return QAccessibleWidget::interface_cast(t);
}

QString KnobAccessible::text(QAccessible::Text t) const {
  switch (t) {
    case QAccessible::Value:
      return QString::number(knob()->panel().degrees()) + QStringLiteral("°");
    case QAccessible::Description:
      // With the drive current, which has no control of its own to be read at.
      return QStringLiteral("Direction %1°, step %2 of %3, drive current %4")
          .arg(knob()->panel().degrees())
          .arg(knob()->panel().step())
          .arg(kdw::kStepsPerHalfTurn)
          .arg(knob()->panel().L_CurrentTNX->text());
    default:
      return QAccessibleWidget::text(t);
  }
}

QVariant KnobAccessible::currentValue() const { return knob()->panel().degrees(); }

void KnobAccessible::setCurrentValue(const QVariant& value) {
  bool ok = false;
  const double degrees = value.toDouble(&ok);
  if (!ok || !std::isfinite(degrees)) return;
  // Degrees to the nearest step; 0 is the north-south axis.
  knob()->panel().turnTo(kdw::nearestStep(degrees));
}

QVariant KnobAccessible::maximumValue() const { return kdw::stepDegrees(kdw::kStepsPerHalfTurn); }
QVariant KnobAccessible::minimumValue() const { return 0; }
QVariant KnobAccessible::minimumStepSize() const { return 1; }

void KnobAccessible::installFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(knobFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace tomq
