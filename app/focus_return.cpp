#include "app/focus_return.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>

namespace tomq {

namespace {

// A window the operator works in: not a tooltip, menu or other popup.
bool isOperatorWindow(const QObject* o) {
  if (!o->isWidgetType()) return false;
  const auto* w = static_cast<const QWidget*>(o);
  if (!w->isWindow()) return false;
  const Qt::WindowType type = w->windowType();
  return type == Qt::Window || type == Qt::Dialog;
}

}  // namespace

FocusReturn::FocusReturn(QWidget* main) : QObject(main), main_(main) {
  qApp->installEventFilter(this);
}

FocusReturn::~FocusReturn() {
  if (qApp) qApp->removeEventFilter(this);
}

bool FocusReturn::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type == QEvent::Show || type == QEvent::Hide) && isOperatorWindow(watched)) {
    auto* w = static_cast<QWidget*>(watched);
    std::erase_if(shown_, [w](const QPointer<QWidget>& p) { return !p || p == w; });
    if (type == QEvent::Show) {
      shown_.emplace_back(w);
    } else {
      QWidget* active = QApplication::activeWindow();
      // Another window the operator is in keeps the keyboard.
      if ((!active || active == w || !active->isVisible()) && !pending_) {
        pending_ = true;
        // After the events of the closing: the window that opens next (a dialog
        // shown as another one closes) is the one that gets the keyboard.
        QTimer::singleShot(0, this, [this] { giveBack(); });
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

void FocusReturn::giveBack() {
  pending_ = false;
  QWidget* target = QApplication::activeModalWidget();
  for (auto it = shown_.rbegin(); !target && it != shown_.rend(); ++it) {
    if (*it && (*it)->isVisible()) target = *it;
  }
  if (!target) target = main_;
  if (!target || !target->isVisible()) return;
  // Asked even when Qt still counts the target active: without a window manager the
  // X focus has gone to the root window all the same.
  target->activateWindow();
}

}  // namespace tomq
