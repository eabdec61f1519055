#include "panels/accessible_follow.h"

#include <QAccessible>
#include <QEvent>
#include <QStringList>
#include <algorithm>
#include <utility>

namespace tomq {

namespace {

QString descriptionOf(QWidget* control) {
  QAccessibleInterface* i = QAccessible::queryAccessibleInterface(control);
  return i ? i->text(QAccessible::Description) : QString();
}

}  // namespace

AccessibleFollower::AccessibleFollower(QObject* parent) : QObject(parent) {
  trailing_.setSingleShot(true);
  connect(&trailing_, &QTimer::timeout, this, [this] { publish(); });
}

void AccessibleFollower::followText(QLabel* label, const QString& name) {
  label->setAccessibleName(name);
  label->setAccessibleDescription(label->text());
  texts_.push_back({label});
  // A hidden window's labels are brought up to date when the window appears.
  label->window()->installEventFilter(this);
}

void AccessibleFollower::followValue(QWidget* control, std::function<QVariant()> value) {
  QVariant now = value();
  values_.push_back({control, std::move(value), std::move(now), descriptionOf(control)});
}

void AccessibleFollower::followState(AccessibleAnnouncer* announcer,
                                     std::function<QString()> state) {
  QString now = state();
  states_.push_back({announcer, std::move(state), std::move(now)});
}

void AccessibleFollower::followStep(QAbstractSlider* slider, std::function<QString()> stepText) {
  auto describe = [slider, stepText = std::move(stepText)] {
    const QString d = QStringLiteral("Step ") + stepText();
    if (slider->accessibleDescription() != d) slider->setAccessibleDescription(d);
    if (slider->toolTip() != d) slider->setToolTip(d);  // the same for the pointer
  };
  describe();
  connect(slider, &QAbstractSlider::valueChanged, this, describe);
}

bool AccessibleFollower::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    publishTexts(static_cast<QWidget*>(watched));
  }
  return QObject::eventFilter(watched, event);
}

void AccessibleFollower::refreshed() {
  if (trailing_.isActive()) return;  // the change goes out with the pending publication
  if (!last_.isValid() || last_.elapsed() >= kMinIntervalMs) {
    publish();
  } else {
    trailing_.start(static_cast<int>(kMinIntervalMs - last_.elapsed()));
  }
}

namespace {

void syncDescription(QLabel* label) {
  // Setting the description tells assistive technology of the change.
  if (label->accessibleDescription() != label->text()) {
    label->setAccessibleDescription(label->text());
  }
}

}  // namespace

void AccessibleFollower::publishTexts(const QWidget* window) {
  for (const Text& t : texts_) {
    if (t.label && t.label->window() == window) syncDescription(t.label);
  }
}

void AccessibleFollower::publish() {
  last_.start();
  for (const Text& t : texts_) {
    // A hidden window's counter or version would be announced to nobody, every pass.
    if (t.label && t.label->window()->isVisible()) syncDescription(t.label);
  }
  for (Value& v : values_) {
    if (!v.control || !v.control->isVisible()) continue;
    QVariant now = v.value();
    if (now != v.last) {
      v.last = now;
      QAccessibleValueChangeEvent event(v.control, now);
      QAccessible::updateAccessibility(&event);
      emit valueAnnounced(v.control, now);
    }
    // The description may change where the value does not (the knob's step within
    // one degree of the readout): a turn by one step is still heard.
    const QString description = descriptionOf(v.control);
    if (description != v.lastDescription) {
      v.lastDescription = description;
      QAccessibleEvent event(v.control, QAccessible::DescriptionChanged);
      QAccessible::updateAccessibility(&event);
    }
  }
  // The states that changed together go out as one notice: a screen reader reads a
  // notice's text when it comes to it, and a second one right behind would have
  // replaced the first one's text by then.
  std::vector<std::pair<AccessibleAnnouncer*, QStringList>> notices;
  for (State& s : states_) {
    const QString now = s.state();
    if (now == s.last) continue;
    s.last = now;
    if (!s.announcer) continue;
    auto it = std::find_if(notices.begin(), notices.end(),
                           [&](const auto& n) { return n.first == s.announcer; });
    if (it == notices.end()) it = notices.insert(notices.end(), {s.announcer, {}});
    it->second << now;
  }
  for (const auto& [announcer, texts] : notices) announcer->announce(texts.join(QLatin1Char(' ')));
}

}  // namespace tomq
