// Small controls shared by the instrument panels.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QWidget>

namespace tomq {

// Arrow button (up or down). It never takes the focus, so an edit being typed in
// stays in its typing state while the arrows are pressed. Its handler runs on the
// press; while it is held, isDown() is true and the repeat timer serves it.
class ArrowButton : public QToolButton {
  Q_OBJECT
 public:
  ArrowButton(const QString& name, Qt::ArrowType arrow, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
};

// Rounded push button of the panels ("Zero Out", "99%", "Max" ...).
class CornerButton : public QPushButton {
  Q_OBJECT
 public:
  CornerButton(const QString& name, const QString& text, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
};

// A corner button with a latch: when latched it stays pressed (checkable and
// checked); when released it is an ordinary button again. A click does not change
// the latch by itself; its handler decides. Assistive technology reads it as a
// toggle, pressed or not, either way.
class LatchButton : public CornerButton {
  Q_OBJECT
  Q_PROPERTY(bool StaysPressed READ latched)
 public:
  LatchButton(const QString& name, const QString& text, QWidget* parent);
  bool latched() const { return isCheckable() && isChecked(); }
  void setLatched(bool on);

 protected:
  void nextCheckState() override {}
};

// Step selector under the digits of an edit box.
class TrackBar : public QSlider {
  Q_OBJECT
 public:
  TrackBar(const QString& name, int max, QWidget* parent);
};

// Text label with a pixel font size and colour.
QLabel* makeLabel(const QString& name, const QString& text, int pixelSize, QWidget* parent,
                  const QColor& colour = Qt::black);

// A filled circle that takes no input (the lobes of the knob). Its position is kept
// exactly as well, since the widget itself sits on whole pixels.
class Lobe : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QPointF exactPos READ exactPos)
 public:
  Lobe(const QString& name, const QColor& fill, QWidget* parent);
  QPointF exactPos() const { return exact_; }
  void moveExact(QPointF p);
  // Drawn pale and grey: the instrument is off.
  void setDimmed(bool on);
  bool dimmed() const { return dimmed_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor fill_;
  QPointF exact_;
  bool dimmed_ = false;
};

// The null line of the knob: a diameter through the knob centre, turned clockwise by
// RotationAngle degrees (horizontal at 0). The widget covers the knob's square and
// takes no input.
class NullLine : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double RotationAngle READ rotationAngle WRITE setRotationAngle)
 public:
  NullLine(const QString& name, QWidget* parent);
  double rotationAngle() const { return angle_; }
  void setRotationAngle(double degrees);
  void setDimmed(bool on);  // drawn grey: the instrument is off

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double angle_ = 0;
  bool dimmed_ = false;
};

// Where the TNX is turning to: a dashed orange axis through the knob centre with an
// arrowhead at the rim on the pointed side, over the knob's square. Takes no input;
// hidden while there is no target.
class TargetPointer : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int TargetStep READ targetStep)
 public:
  static const QColor kColour;
  TargetPointer(const QString& name, QWidget* parent);
  // The knob step turned to, or -1 for none (hides it).
  void setTarget(int step);
  int targetStep() const { return step_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int step_ = -1;
};

}  // namespace tomq
