#include "panels/accessible_announcer.h"

#include <QAccessible>

#include "panels/accessible_role.h"

namespace tomq {

namespace {

// The notification object: a child without size or input, so it paints nothing and
// takes no click, and a screen reader finds it inside the window it speaks for.
class Notification : public QWidget {
  Q_OBJECT
 public:
  explicit Notification(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("announcement"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 0, 0);
  }
};

}  // namespace

AccessibleAnnouncer::AccessibleAnnouncer(QObject* parent) : QObject(parent) {
  setAccessibleRole(Notification::staticMetaObject, QAccessible::Notification);
}

void AccessibleAnnouncer::addWindow(QWidget* window) {
  windows_.push_back({window, new Notification(window)});
}

QWidget* AccessibleAnnouncer::notifier(const QWidget* window) const {
  for (const Window& w : windows_) {
    if (w.window == window) return w.notifier;
  }
  return nullptr;
}

void AccessibleAnnouncer::announce(const QString& text) {
  const Window* target = nullptr;
  for (const Window& w : windows_) {
    if (w.window && w.notifier && w.window->isVisible() && w.window->isActiveWindow()) {
      target = &w;
      break;
    }
  }
  if (!target && !windows_.empty() && windows_.front().window && windows_.front().notifier &&
      windows_.front().window->isVisible()) {
    target = &windows_.front();
  }
  if (!target) return;
  QWidget* n = target->notifier;
  n->setAccessibleName(text);
  // A notification that appears is what screen readers speak of it: its name.
  QAccessibleEvent shown(n, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&shown);
  emit announced(target->window, text);
}

}  // namespace tomq

#include "accessible_announcer.moc"
