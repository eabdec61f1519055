// Lets a window paint at most once per frame interval. A change shown right after
// a quiet spell paints at once; changes that come faster (a count that changes on
// every firmware block) are gathered and painted together when the interval ends.
// The widgets' own values (texts, bar values) change at once as before; only the
// pixels follow at the screen's pace.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>

class QWidget;

namespace tomq {

class PaintPacer : public QObject {
 public:
  // Paces `window`, a top-level widget, for as long as both live.
  PaintPacer(QWidget* window, std::chrono::milliseconds interval);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void paintNow();

  QWidget* window_;
  int intervalMs_;
  QElapsedTimer sinceLast_;  // since the window last painted
  QTimer due_;               // paints what was held back when the interval ends
  bool passing_ = false;     // our own paint request is on its way
};

}  // namespace tomq
