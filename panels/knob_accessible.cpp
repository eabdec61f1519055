/*
 * Presents the knob to assistive technology as a spin box whose answers are computed from the
 * panel on every query, so no copy of the direction can go stale. The factory builds the object
 * for a knob, and interface_cast hands out its value and text sides. Reads go through the panel's
 * degrees, while a written value is turned into a step and passed to the panel's turnTo.
 */
#include "panels/knob_accessible.h"

#include <algorithm>
#include <cmath>

#include "panels/knob_math.h"
#include "panels/tnx_panel.h"

namespace tomq {

namespace {

// The class name is compared before the downcast, which is what makes the static_cast valid. A
// null result lets Qt go on to other factories.
QAccessibleInterface* knobFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("tomq::KnobWidget") && object && object->isWidgetType()) {
    return new KnobAccessible(static_cast<KnobWidget*>(object));
  }
  return nullptr;
}

}  // namespace

KnobAccessible::KnobAccessible(KnobWidget* knob) : QAccessibleWidget(knob, QAccessible::SpinBox) {}

KnobWidget* KnobAccessible::knob() const { return static_cast<KnobWidget*>(widget()); }

// Each cast moves the pointer to the matching base subobject; returning plain this as void* would
// give callers the wrong address.
void* KnobAccessible::interface_cast(QAccessible::InterfaceType t) {
  if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
  if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  return QAccessibleWidget::interface_cast(t);
}

QString KnobAccessible::text(QAccessible::Text t) const {
  switch (t) {
    case QAccessible::Value:
      return valueText();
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

QString KnobAccessible::valueText() const {
  return QString::number(knob()->panel().degrees()) + QStringLiteral("°");
}

void KnobAccessible::selection(int, int* startOffset, int* endOffset) const {
  *startOffset = 0;
  *endOffset = 0;
}
int KnobAccessible::selectionCount() const { return 0; }
void KnobAccessible::addSelection(int, int) {}
void KnobAccessible::removeSelection(int) {}
void KnobAccessible::setSelection(int, int, int) {}
int KnobAccessible::cursorPosition() const { return 0; }
void KnobAccessible::setCursorPosition(int) {}

QString KnobAccessible::text(int startOffset, int endOffset) const {
  const QString all = valueText();
  // The end is settled first because it is the upper bound for the start. With "91°", offsets 1
  // and -1 become 1 and 3 and give "1°"; a start beyond the end gives an empty text.
  if (endOffset < 0 || endOffset > all.size()) endOffset = static_cast<int>(all.size());
  startOffset = std::clamp(startOffset, 0, endOffset);
  return all.mid(startOffset, endOffset - startOffset);
}

int KnobAccessible::characterCount() const { return static_cast<int>(valueText().size()); }
QRect KnobAccessible::characterRect(int) const { return {}; }
int KnobAccessible::offsetAtPoint(const QPoint&) const { return -1; }
void KnobAccessible::scrollToSubstring(int, int) {}

// Reports one run without attributes over the whole text: 0 to 3 for "91°", stretched to the asked
// offset if that lies further.
QString KnobAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
  *startOffset = 0;
  *endOffset = std::max(offset, characterCount());
  return {};
}

void KnobAccessible::installFactory() {
  // The static initialiser runs once, so repeated calls register a single factory.
  static const bool installed = [] {
    QAccessible::installFactory(knobFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace tomq
