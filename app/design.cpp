#include "app/design.h"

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
  pal.setColor(QPalette::WindowText, color);
  pal.setColor(QPalette::Text, color);
  pal.setColor(QPalette::ButtonText, color);
  w->setPalette(pal);
}

void blankCaption(QWidget* window, const QString& accessibleName) {
  // An empty title would be replaced by the application name on the way to the
  // window system; a single blank is shown as nothing.
  window->setWindowTitle(QStringLiteral(" "));
  window->setAccessibleName(accessibleName);
}

}  // namespace tomq::design
