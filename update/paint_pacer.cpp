#include "update/paint_pacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>

namespace tomq {

PaintPacer::PaintPacer(QWidget* window, std::chrono::milliseconds interval)
    : QObject(window), window_(window), intervalMs_(static_cast<int>(interval.count())) {
  due_.setSingleShot(true);
  due_.setTimerType(Qt::PreciseTimer);
  connect(&due_, &QTimer::timeout, this, &PaintPacer::paintNow);
  window_->installEventFilter(this);
}

bool PaintPacer::eventFilter(QObject* watched, QEvent* event) {
  // Widgets ask their window to paint what they marked dirty with one UpdateRequest,
  // and ask again only after it has been served; holding it back gathers them.
  if (watched != window_ || event->type() != QEvent::UpdateRequest || passing_) return false;
  if (due_.isActive()) return true;
  if (!sinceLast_.isValid() || sinceLast_.elapsed() >= intervalMs_) {
    sinceLast_.start();
    return false;
  }
  due_.start(std::max(0, intervalMs_ - static_cast<int>(sinceLast_.elapsed())));
  return true;
}

void PaintPacer::paintNow() {
  sinceLast_.start();
  passing_ = true;
  QEvent request(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(window_, &request);
  passing_ = false;
}

}  // namespace tomq
