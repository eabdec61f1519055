/*
 * Sets fonts, positions, colours and titles on widgets, and reports when a widget is shown or
 * hidden. The colour helpers change a copy of the widget's palette and set it back, so its other
 * roles are kept.
 */
#include "app/design.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPalette>

namespace tomq::design {

QFont font(int pixelSize) {
  QFont f;
  f.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Liberation Sans"),
                 QStringLiteral("DejaVu Sans")});
  f.setPixelSize(pixelSize);
  return f;
}

void place(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(left, top, width, height);
}

void setVerticalGradient(QWidget* w, const QGradientStops& bottomToTop) {
  QLinearGradient g(0, 1, 0, 0);  // from the bottom edge up
  // Coordinates from 0 to 1 are relative to the painted area, so the gradient follows a resize.
  g.setCoordinateMode(QGradient::ObjectMode);
  g.setStops(bottomToTop);
  QPalette pal = w->palette();
  pal.setBrush(QPalette::Window, QBrush(g));
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

void setSolidBackground(QWidget* w, const QColor& color) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, color);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

void setTextColor(QWidget* w, const QColor& color) {
  QPalette pal = w->palette();
  // Labels, edit boxes and buttons draw their text with different roles, so all three are set.
  pal.setColor(QPalette::WindowText, color);
  pal.setColor(QPalette::Text, color);
  pal.setColor(QPalette::ButtonText, color);
  w->setPalette(pal);
}

void headingAsTitle(QWidget* window, const QString& heading) {
  window->setWindowTitle(heading);
  window->setAccessibleName(heading);
}

// The function is called before the constructor returns, so it must not be empty and what it uses
// must already exist.
ShowFollower::ShowFollower(QWidget* watched, std::function<void()> changed)
    : changed_(std::move(changed)) {
  watched->installEventFilter(this);
  changed_();
}

bool ShowFollower::eventFilter(QObject* watched, QEvent* event) {
  // Sent on every show() and hide(), whether or not the window is on the screen.
  if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) changed_();
  return QObject::eventFilter(watched, event);
}

}  // namespace tomq::design
