// Short spoken notices of state changes that no focused control shows ("KDW
// connected!", the power state): each window that can carry them has an invisible
// notification object, and a notice goes out from the one window the operator is in,
// so a screen reader speaks it once whichever window has the focus.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

namespace tomq {

class AccessibleAnnouncer : public QObject {
  Q_OBJECT
 public:
  explicit AccessibleAnnouncer(QObject* parent = nullptr);

  // A window whose notices go out while it is the active window. The first window
  // added also takes them when no window of the program is active (no window
  // manager, or another program in front) while it is visible.
  void addWindow(QWidget* window);

  // Hands the notice to assistive technology from the window chosen as above;
  // nothing goes out while none of the windows is visible.
  void announce(const QString& text);

  // The notification object that carries a window's latest notice (its first before
  // any), null for a window not added.
  QWidget* notifier(const QWidget* window) const;

  // Notification objects per window, used in turn: a screen reader reads a notice's
  // text when it comes to it, and one right behind would have replaced it by then.
  static constexpr int kNotifiers = 4;

 signals:
  // A notice has gone out from `window`'s notification object.
  void announced(QWidget* window, const QString& text);

 protected:
  // A window that closes takes its notices with it: shown again, it would have a screen
  // reader read them once more, stale.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Window {
    QPointer<QWidget> window;
    std::vector<QPointer<QWidget>> notifiers;
    int latest = 0;
  };
  std::vector<Window> windows_;
};

}  // namespace tomq
