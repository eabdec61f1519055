// Small helpers that give the windows their design look: fonts in design pixels,
// placed controls and vertical gradient backgrounds.
#pragma once

#include <QColor>
#include <QFont>
#include <QGradientStops>
#include <QObject>
#include <QWidget>
#include <functional>

namespace tomq::design {

// The design font at a size in pixels; free fonts of the same metrics stand in
// where the design font is not installed.
QFont font(int pixelSize);

// Places a control at its design position and size.
void place(QWidget* w, int left, int top, int width, int height);

// Fills the widget's background with a vertical gradient. Stops run from the
// bottom (0) to the top (1).
void setVerticalGradient(QWidget* w, const QGradientStops& bottomToTop);
void setSolidBackground(QWidget* w, const QColor& color);
void setTextColor(QWidget* w, const QColor& color);

// A window's caption without text: a blank title, so that the window manager shows
// neither the program's name nor a placeholder in the title bar. The accessible name
// tells screen readers what the window is.
void headingAsTitle(QWidget* window, const QString& accessibleName);

// Runs a function each time a widget is shown or hidden by show() or hide(), whether or
// not its window is on the screen (and once at the start).
class ShowFollower : public QObject {
 public:
  ShowFollower(QWidget* watched, std::function<void()> changed);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> changed_;
};

}  // namespace tomq::design
