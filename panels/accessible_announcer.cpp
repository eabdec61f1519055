#include "panels/accessible_announcer.h"

#include <QAccessible>
#include <QEvent>

#include "panels/accessible_role.h"

namespace tomq {

namespace {

// Without size or input, so it paints nothing and takes no click.
void makeInvisible(QWidget* w) {
  w->setAttribute(Qt::WA_TransparentForMouseEvents);
  w->setFocusPolicy(Qt::NoFocus);
  w->setGeometry(0, 0, 0, 0);
}

// What holds a window's notice bar: a window of its own to assistive technology. A
// screen reader speaks a notice inside a dialog after every ancestor up to the dialog
// ("Software Update dialog", "Notices statusbar"); inside a plain window it speaks
// the notice alone.
class NoticeHolder : public QWidget {
  Q_OBJECT
 public:
  explicit NoticeHolder(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("noticeHolder"));
    makeInvisible(this);
  }
};

// The status bar that holds a window's notification objects: a screen reader speaks a
// notice of a status bar as its text alone, where it would say "notification" first.
class NoticeBar : public QWidget {
  Q_OBJECT
 public:
  explicit NoticeBar(QWidget* holder) : QWidget(holder) {
    setObjectName(QStringLiteral("notices"));
    setAccessibleName(QStringLiteral("Notices"));
    makeInvisible(this);
  }
};

// The notification object: a screen reader finds it inside the window it speaks for.
class Notification : public QWidget {
  Q_OBJECT
 public:
  explicit Notification(QWidget* bar) : QWidget(bar) {
    setObjectName(QStringLiteral("announcement"));
    makeInvisible(this);
    // Hidden until its first notice: a screen reader speaks every notification that
    // appears, and empty ones appearing with their window were read as the window.
    setVisible(false);
  }
};

}  // namespace

AccessibleAnnouncer::AccessibleAnnouncer(QObject* parent) : QObject(parent) {
  setAccessibleRole(Notification::staticMetaObject, QAccessible::Notification);
  setAccessibleRole(NoticeBar::staticMetaObject, QAccessible::StatusBar);
  setAccessibleRole(NoticeHolder::staticMetaObject, QAccessible::Window);
}

void AccessibleAnnouncer::addWindow(QWidget* window) {
  Window w{window, {}, 0};
  auto* bar = new NoticeBar(new NoticeHolder(window));
  for (int i = 0; i < kNotifiers; ++i) w.notifiers.emplace_back(new Notification(bar));
  windows_.push_back(std::move(w));
  window->installEventFilter(this);
}

bool AccessibleAnnouncer::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Hide) {
    for (Window& w : windows_) {
      if (w.window != watched) continue;
      for (const QPointer<QWidget>& n : w.notifiers) {
        if (!n) continue;
        n->setVisible(false);
        n->setAccessibleName(QString());
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

QWidget* AccessibleAnnouncer::notifier(const QWidget* window) const {
  for (const Window& w : windows_) {
    if (w.window == window) return w.notifiers[w.latest];
  }
  return nullptr;
}

void AccessibleAnnouncer::announce(const QString& text) {
  if (text.isEmpty()) return;  // a screen reader would say "notification" and nothing more
  Window* target = nullptr;
  for (Window& w : windows_) {
    if (w.window && w.window->isVisible() && w.window->isActiveWindow()) {
      target = &w;
      break;
    }
  }
  if (!target && !windows_.empty() && windows_.front().window &&
      windows_.front().window->isVisible()) {
    target = &windows_.front();
  }
  if (!target) return;
  target->latest = (target->latest + 1) % kNotifiers;
  QWidget* n = target->notifiers[target->latest];
  if (!n) return;
  // A notification that appears is what screen readers speak of it: its name.
  n->setAccessibleName(text);
  if (n->isVisible()) {
    QAccessibleEvent shown(n, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
  } else {
    n->setVisible(true);
  }
  emit announced(target->window, text);
}

}  // namespace tomq

#include "accessible_announcer.moc"
