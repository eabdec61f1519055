#include "panels/accessible_follow.h"

#include <QAccessible>

namespace tomq {

AccessibleFollower::AccessibleFollower(QObject* parent) : QObject(parent) {
  trailing_.setSingleShot(true);
  connect(&trailing_, &QTimer::timeout, this, [this] { publish(); });
}

void AccessibleFollower::followText(QLabel* label, const QString& name) {
  label->setAccessibleName(name);
  label->setAccessibleDescription(label->text());
  texts_.push_back({label});
}

void AccessibleFollower::followValue(QWidget* control, std::function<QVariant()> value) {
  QVariant now = value();
  values_.push_back({control, std::move(value), std::move(now)});
}

void AccessibleFollower::refreshed() {
  if (trailing_.isActive()) return;  // the change goes out with the pending publication
  if (!last_.isValid() || last_.elapsed() >= kMinIntervalMs) {
    publish();
  } else {
    trailing_.start(static_cast<int>(kMinIntervalMs - last_.elapsed()));
  }
}

void AccessibleFollower::publish() {
  last_.start();
  for (const Text& t : texts_) {
    // Setting the description tells assistive technology of the change.
    if (t.label && t.label->accessibleDescription() != t.label->text()) {
      t.label->setAccessibleDescription(t.label->text());
    }
  }
  for (Value& v : values_) {
    if (!v.control) continue;
    QVariant now = v.value();
    if (now == v.last) continue;
    v.last = now;
    QAccessibleValueChangeEvent event(v.control, now);
    QAccessible::updateAccessibility(&event);
    emit valueAnnounced(v.control, now);
  }
}

}  // namespace tomq
