#include "panels/panel_widgets.h"

#include <QAccessibleWidget>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QtMath>

namespace tomq {

namespace {

// Pressed wins over hovered. The painter keeps this pen and brush afterwards, so callers set their
// own before they draw on.
void fillRounded(QPainter& p, const QRectF& r, qreal radius, bool pressed, bool hovered) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  if (pressed) {
    g.setColorAt(0, QColor(0xB8, 0xC8, 0xDA));
    g.setColorAt(1, QColor(0xDD, 0xE6, 0xF0));
  } else {
    g.setColorAt(0, hovered ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xFB, 0xFC, 0xFD));
    g.setColorAt(1, hovered ? QColor(0xE2, 0xEC, 0xF6) : QColor(0xDA, 0xE1, 0xE9));
  }
  p.setPen(QPen(pressed ? QColor(0x3C, 0x6E, 0xA8) : QColor(0x8A, 0x97, 0xA6), 1));
  p.setBrush(g);
  p.drawRoundedRect(r, radius, radius);
}

// A latch as a toggle: Qt reads a button that is not checkable as a push button and
// one that is as a check box, so the latch changed its kind as it was latched and
// released, and a screen reader said nothing of its state while released. Here it
// is always a check box (Qt's AT-SPI bridge has no toggle-button role), checked
// while latched.
class LatchAccessible : public QAccessibleWidget {
 public:
  explicit LatchAccessible(LatchButton* b) : QAccessibleWidget(b, QAccessible::CheckBox) {
    addControllingSignal(QStringLiteral("clicked()"));
  }
  QString text(QAccessible::Text t) const override {
    QString s = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && s.isEmpty()) s = latch()->text().remove(QLatin1Char('&'));
    return s;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = latch()->latched();
    return s;
  }
  QStringList actionNames() const override {
    return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (name == pressAction() || name == toggleAction()) {
      if (latch()->isEnabled()) latch()->click();
      return;
    }
    QAccessibleWidget::doAction(name);
  }

 private:
  LatchButton* latch() const { return static_cast<LatchButton*>(widget()); }
};

QAccessibleInterface* latchFactory(const QString& className, QObject* object) {
  if (className != QLatin1String(LatchButton::staticMetaObject.className())) return nullptr;
  return new LatchAccessible(static_cast<LatchButton*>(object));
}

// Before any latch exists: Qt makes a widget's interface as early as its construction.
const bool latchFactoryInstalled = [] {
  QAccessible::installFactory(latchFactory);
  return true;
}();

}  // namespace

LatchButton::LatchButton(const QString& name, const QString& text, QWidget* parent)
    : CornerButton(name, text, parent) {
  (void)latchFactoryInstalled;
}

ArrowButton::ArrowButton(const QString& name, Qt::ArrowType arrow, QWidget* parent)
    : QToolButton(parent) {
  setObjectName(name);
  setArrowType(arrow);
  setFocusPolicy(Qt::NoFocus);
  // Qt's own repeat would emit pressed again while the button is held, on top of the steps from
  // the host's repeat timer.
  setAutoRepeat(false);
}

namespace {
// A button paints its new look at once, before it reports a press or a click; with
// its painting held back during `deliver`, the handler's frame goes out first and
// the look follows on the next pass of the event loop. The handler may take the
// button away (a dialog that closes), which ends the hold with it.
template <class Deliver>
void handlerBeforeRepaint(QWidget* button, Deliver deliver) {
  const QPointer<QWidget> alive(button);
  button->setUpdatesEnabled(false);
  deliver();
  if (alive) alive->setUpdatesEnabled(true);  // asks for the repaint
}
}  // namespace

void ArrowButton::mousePressEvent(QMouseEvent* e) {
  handlerBeforeRepaint(this, [&] { QToolButton::mousePressEvent(e); });
}

void ArrowButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
  fillRounded(p, r, 5, isDown(), underMouse());
  const qreal w = r.width() * 0.42, h = r.height() * 0.34;
  const QPointF c = r.center();
  QPainterPath tri;
  if (arrowType() == Qt::UpArrow) {
    tri.moveTo(c.x(), c.y() - h / 2);
    tri.lineTo(c.x() + w / 2, c.y() + h / 2);
    tri.lineTo(c.x() - w / 2, c.y() + h / 2);
  } else {
    tri.moveTo(c.x(), c.y() + h / 2);
    tri.lineTo(c.x() + w / 2, c.y() - h / 2);
    tri.lineTo(c.x() - w / 2, c.y() - h / 2);
  }
  tri.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(isEnabled() ? QColor(0x2B, 0x3A, 0x4D) : QColor(0x9A, 0xA3, 0xAD));
  p.drawPath(tri);
}

CornerButton::CornerButton(const QString& name, const QString& text, QWidget* parent)
    : QPushButton(text, parent) {
  setObjectName(name);
  QFont f = font();
  f.setPixelSize(14);
  setFont(f);
}

// clicked() is emitted from inside the release, so this is the event whose repaint has to wait.
void CornerButton::mouseReleaseEvent(QMouseEvent* e) {
  handlerBeforeRepaint(this, [&] { QPushButton::mouseReleaseEvent(e); });
}

void CornerButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
  // A checked button is painted as if held down, which is how a latched LatchButton shows its
  // state.
  fillRounded(p, r, 7, isDown() || isChecked(), underMouse());
  if (hasFocus()) {
    p.setPen(QPen(QColor(0x3C, 0x6E, 0xA8), 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(3, 3, -3, -3), 5, 5);
  }
  p.setPen(isEnabled() ? QColor(0x1A, 0x1A, 0x1A) : QColor(0x90, 0x90, 0x90));
  p.drawText(r.adjusted(4, 2, -4, -2), Qt::AlignCenter | Qt::TextWordWrap, text());
}

void LatchButton::setLatched(bool on) {
  if (on == latched()) return;  // a refresh that changes nothing repaints nothing
  // setChecked does nothing on a button that is not checkable, so latching makes it checkable
  // first, and releasing unchecks it while it still is.
  if (on) {
    setCheckable(true);
    setChecked(true);
  } else {
    setChecked(false);
    setCheckable(false);
  }
  update();
}

TrackBar::TrackBar(const QString& name, int max, QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {
  setObjectName(name);
  setRange(0, max);
  setSingleStep(1);
  setPageStep(1);
  setTickPosition(QSlider::NoTicks);
  // Reached by Tab, so the step can be chosen without a pointer (Left/Right, Home/End);
  // a click does not take the focus from the box above it.
  setFocusPolicy(Qt::TabFocus);
}

QLabel* makeLabel(const QString& name, const QString& text, int pixelSize, QWidget* parent,
                  const QColor& colour) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  QFont f = l->font();
  f.setPixelSize(pixelSize);
  l->setFont(f);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, colour);
  l->setPalette(pal);
  // Callers enlarge some labels starting from this size, so it has to be taken after the font is
  // set.
  l->adjustSize();
  return l;
}

Lobe::Lobe(const QString& name, const QColor& fill, QWidget* parent)
    : QWidget(parent), fill_(fill) {
  setObjectName(name);
  setEnabled(false);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// A position of 240.7 stays 240.7 in exact_, while the widget itself goes to pixel 241.
void Lobe::moveExact(QPointF p) {
  exact_ = p;
  move(qRound(p.x()), qRound(p.y()));
}

void Lobe::setDimmed(bool on) {
  if (on == dimmed_) return;
  dimmed_ = on;
  update();
}

void Lobe::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
  if (dimmed_) {
    // Off: a pale grey outline of the lobe, no colour.
    p.setBrush(QColor(0xE8, 0xE8, 0xE8, 0x90));
    p.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 1.5, Qt::DotLine));
    p.drawEllipse(r);
    return;
  }
  QRadialGradient g(r.center(), r.width() / 2, r.center() - QPointF(r.width() / 6, r.height() / 6));
  g.setColorAt(0, fill_.lighter(112));
  g.setColorAt(1, fill_);
  p.setBrush(g);
  p.setPen(QPen(QColor(0x80, 0x80, 0x60), 1.5));
  p.drawEllipse(r);
}

NullLine::NullLine(const QString& name, QWidget* parent) : QWidget(parent) {
  setObjectName(name);
  // The widget covers the whole knob square; without this it would swallow the presses and drags
  // meant for the knob.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void NullLine::setRotationAngle(double degrees) {
  // An exact comparison is enough, since an unchanged step yields the identical angle again.
  if (degrees == angle_) return;
  angle_ = degrees;
  update();
}

void NullLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c = QRectF(rect()).center();
  const qreal half = width() / 2.0;
  p.translate(c);
  p.rotate(angle_);  // clockwise on screen for positive angles
  p.setPen(QPen(dimmed_ ? QColor(0xA8, 0xA8, 0xA8) : QColor(0x10, 0x10, 0x10), 2, Qt::SolidLine,
                Qt::RoundCap));
  p.drawLine(QPointF(-half + 1, 0), QPointF(half - 1, 0));
}

void NullLine::setDimmed(bool on) {
  if (on == dimmed_) return;
  dimmed_ = on;
  update();
}

const QColor TargetPointer::kColour{0xE0, 0x50, 0x00};

TargetPointer::TargetPointer(const QString& name, QWidget* parent) : QWidget(parent) {
  setObjectName(name);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
}

void TargetPointer::setTarget(int step) {
  if (step == step_) return;
  step_ = step;
  setVisible(step >= 0);
  update();
}

void TargetPointer::paintEvent(QPaintEvent*) {
  if (step_ < 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c = QRectF(rect()).center();
  const qreal r = width() / 2.0 - 6;
  p.translate(c);
  // Step 0 points north; each step turns 180/232 degrees clockwise.
  p.rotate(step_ * 180.0 / 232.0);
  QPen pen(kColour, 4, Qt::DashLine, Qt::FlatCap);
  pen.setDashPattern({3, 2});
  p.setPen(pen);
  p.drawLine(QPointF(0, r - 4), QPointF(0, -r + 26));
  p.setPen(QPen(QColor(0x60, 0x20, 0x00), 1.5));
  p.setBrush(kColour);
  const QPointF head[] = {{0, -r}, {-13, -r + 28}, {13, -r + 28}};
  p.drawPolygon(head, 3);
}

}  // namespace tomq
