/*
 * Draws the direction knob and turns pointer, wheel and key input into steps for the
 * InstrumentModel. KnobWidget paints the face and forwards its events; TnxPanel decides which of
 * them become a step. Input does not move the lobes: DrawKnob places them from the model's knob
 * step and records it in drawnStep_. The target pointer has a path of its own, redrawn on the
 * model's changed signal and compared with drawnStep_, with a timer to limit how often that
 * happens.
 */
#include "panels/tnx_panel.h"

#include <QApplication>
#include <QGestureEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTapGesture>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "panels/knob_accessible.h"
#include "panels/knob_math.h"
#include "panels/panel_leave.h"
#include "panels/typing_edit.h"

namespace tomq {

namespace {

const QColor kYellow{0xFF, 0xFF, 0x00};
const QColor kLemonChiffon{0xFF, 0xFA, 0xCD};
const QColor kDeepPink{0xFF, 0x14, 0x93};
const QColor kFocusRing{0x1E, 0x5A, 0xC8};

// A mouse event that was synthesized, as from a finger on a touch screen, is marked as touch; one
// straight from a mouse is not.
ShiftState shiftOf(const QMouseEvent* e) {
  return {e->buttons(), e->modifiers(), e->source() != Qt::MouseEventNotSynthesized};
}

}  // namespace

// ---- the knob ----

KnobWidget::KnobWidget(TnxPanel& panel, QWidget* parent) : QWidget(parent), panel_(panel) {
  setObjectName(QStringLiteral("S_Geber"));
  setMouseTracking(true);  // moves without a button reach the handler, which ignores them
  // Without this grab no tap would arrive in event() as a gesture.
  grabGesture(Qt::TapGesture);
  // Tab gives the focus; a click does too (mousePressEvent), unless an edit box is
  // being typed in: a click on the knob never ends the typing there.
  setFocusPolicy(Qt::TabFocus);
  KnobAccessible::installFactory();
  setAccessibleName(QStringLiteral("Direction knob"));
  setToolTip(QString::fromUtf8(TnxPanel::kKeyHelp));
}

void KnobWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The face (with the focus ring when focused) is drawn once per size and pixel
  // density and then copied: the lobes move over it with every position report,
  // and drawing the shaded disc and the dashed ring afresh each time would hold up
  // the operator's input for milliseconds.
  const qreal dpr = p.device()->devicePixelRatioF();
  const bool focused = hasFocus();
  if (face_.isNull() || face_.deviceIndependentSize() != QSizeF(size()) ||
      face_.devicePixelRatio() != dpr || faceFocused_ != focused) {
    faceFocused_ = focused;
    // The pixmap is sized in device pixels, so 360 units at a ratio of 1.5 make 540 pixels.
    // Setting the ratio before the painter opens lets the drawing below stay in widget units.
    face_ = QPixmap((QSizeF(size()) * dpr).toSize());
    face_.setDevicePixelRatio(dpr);
    // A new pixmap has undefined content, and the corners outside the circle must let the panel
    // show through.
    face_.fill(Qt::transparent);
    QPainter f(&face_);
    f.setRenderHint(QPainter::Antialiasing);
    // The inset is half the pen width of 3, so the outline ends at the widget's edge and is not
    // clipped: at 360 the ellipse is 357 wide.
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QRadialGradient g(r.center(), r.width() / 2,
                      r.center() - QPointF(r.width() / 5, r.height() / 5));
    g.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
    g.setColorAt(0.75, QColor(0xE4, 0xEA, 0xF1));
    g.setColorAt(1, QColor(0xBF, 0xCA, 0xD6));
    f.setBrush(g);
    f.setPen(QPen(QColor(0x33, 0x44, 0x55), 3));
    f.drawEllipse(r);
    if (focused) {
      f.setBrush(Qt::NoBrush);
      f.setPen(QPen(kFocusRing, 2, Qt::DashLine));
      f.drawEllipse(r.adjusted(7, 7, -7, -7));
    }
  }
  p.drawPixmap(0, 0, face_);
}

// Keys the panel does not take go to the base class, which leaves them for the parent widget.
void KnobWidget::keyPressEvent(QKeyEvent* e) {
  if (panel_.S_GeberKeyDown(this, e->key(), {Qt::NoButton, e->modifiers(), false})) {
    e->accept();
  } else {
    QWidget::keyPressEvent(e);
  }
}

// The ring is part of the cached face, so a change of focus needs a repaint, in which paintEvent
// finds faceFocused_ out of date and rebuilds it.
void KnobWidget::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  update();
}

void KnobWidget::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  update();
}

void KnobWidget::mousePressEvent(QMouseEvent* e) {
  const auto* typing = qobject_cast<TypingEdit*>(QApplication::focusWidget());
  if (!(typing && typing->Typing)) setFocus(Qt::MouseFocusReason);
  const QPointF pos = e->position();
  panel_.S_GeberMouseDown(this, e->button(), shiftOf(e), static_cast<float>(pos.x()),
                          static_cast<float>(pos.y()));
}

void KnobWidget::mouseMoveEvent(QMouseEvent* e) {
  const QPointF pos = e->position();
  panel_.S_GeberMouseMove(this, shiftOf(e), static_cast<float>(pos.x()),
                          static_cast<float>(pos.y()));
}

void KnobWidget::wheelEvent(QWheelEvent* e) {
  const QPoint delta = e->angleDelta();
  // A purely sideways scroll, or the empty start and end marks of a scroll phase,
  // are no turn of the wheel.
  if (delta.y() == 0 && (delta.x() != 0 || e->phase() != Qt::NoScrollPhase)) {
    e->ignore();
    return;
  }
  bool handled = false;
  panel_.S_GeberMouseWheel(this, {e->buttons(), e->modifiers(), false}, delta.y(), handled);
  e->accept();
}

// Acts on a finished tap only; its other states are accepted without effect. The hot spot is in
// screen coordinates and has to be mapped, since the panel's handlers expect those of the knob.
bool KnobWidget::event(QEvent* e) {
  if (e->type() == QEvent::Gesture) {
    auto* ge = static_cast<QGestureEvent*>(e);
    if (auto* tap = static_cast<QTapGesture*>(ge->gesture(Qt::TapGesture))) {
      if (tap->state() == Qt::GestureFinished) {
        panel_.S_GeberTap(this, mapFromGlobal(tap->hotSpot()));
      }
      ge->accept(tap);
    }
    return true;
  }
  return QWidget::event(e);
}

// ---- the panel ----

const char* const TnxPanel::kKeyHelp =
    "Direction knob: drag or turn the wheel.\n"
    "Right/Up: one step clockwise; Left/Down: one step back\n"
    "Page Up/Page Down: 10 steps; Home: north-south axis";

TnxPanel::TnxPanel(InstrumentModel& instruments, QWidget* parent)
    : QFrame(parent), instruments_(instruments) {
  setObjectName(QStringLiteral("P_TNX"));
  resize(473, 457);

  // Creation order is stacking order: the lobes lie over the knob, the null line over the lobes
  // and the target pointer, made last, on top.
  S_Geber = new KnobWidget(*this, this);
  S_Geber->setGeometry(60, 48, 360, 360);
  S_Pitch = new Lobe(QStringLiteral("S_Pitch"), kYellow, this);
  S_Pitch->resize(180, 180);
  // The start positions are those DrawKnob computes for a lobe angle of -90 degrees: S_Pitch below
  // the centre, S_Pitch1 above it.
  S_Pitch->moveExact({150, 228});
  S_Pitch1 = new Lobe(QStringLiteral("S_Pitch1"), kLemonChiffon, this);
  S_Pitch1->resize(180, 180);
  S_Pitch1->moveExact({150, 48});
  LNull = new NullLine(QStringLiteral("LNull"), this);
  // Sharing the knob's square puts the line's centre on the knob's centre, about which it turns.
  LNull->setGeometry(S_Geber->geometry());
  S_Pitch->setAccessibleName(QStringLiteral("Direction lobe"));
  S_Pitch1->setAccessibleName(QStringLiteral("Opposite lobe"));
  LNull->setAccessibleName(QStringLiteral("Null line"));

  L_Grad = makeLabel(QStringLiteral("L_Grad"), QStringLiteral("0°"), 32, this);
  L_Grad->setAlignment(Qt::AlignCenter);
  L_Grad->move(17, 39);
  L_North = makeLabel(QStringLiteral("L_North"), QStringLiteral("N"), 20, this);
  L_North->move(232, 4);
  L_East = makeLabel(QStringLiteral("L_East"), QStringLiteral("O"), 20, this);
  L_East->move(441, 214);
  L_South = makeLabel(QStringLiteral("L_South"), QStringLiteral("S"), 20, this);
  L_South->move(233, 423);
  L_West = makeLabel(QStringLiteral("L_West"), QStringLiteral("W"), 20, this);
  L_West->move(17, 214);
  Label1 = makeLabel(QStringLiteral("Label1"), QStringLiteral("TNX Control"), 36, this, kDeepPink);
  Label1->move(8, -6);
  Label1->resize(Label1->width(), Label1->height() + 12);  // room above the capitals
  L_CurrentTNX = makeLabel(QStringLiteral("L_CurrentTNX"), QStringLiteral("0 mA"), 16, this);
  L_CurrentTNX->move(360, 32);
  L_CurrentTNX->setMinimumWidth(100);
  L_CurrentTNX->setToolTip(QStringLiteral("TNX drive current"));
  // What the number is: the TNX's drive current, which it draws while it turns.
  L_DriveCaption = makeLabel(QStringLiteral("L_DriveCaption"), QStringLiteral("Drive"), 16, this);
  // Placed from its own width, 6 pixels left of the number, so the text must be set before the
  // move.
  L_DriveCaption->move(L_CurrentTNX->x() - L_DriveCaption->width() - 6, L_CurrentTNX->y());
  L_DriveCaption->setToolTip(L_CurrentTNX->toolTip());
  S_Target = new TargetPointer(QStringLiteral("S_Target"), this);
  S_Target->setGeometry(S_Geber->geometry());
  L_Target = makeLabel(QStringLiteral("L_Target"), QStringLiteral("→ 180°"), 20, this,
                       TargetPointer::kColour.darker(130));
  L_Target->move(19, 84);
  L_Target->setAccessibleName(QStringLiteral("Target direction"));
  L_Target->setToolTip(QStringLiteral("Where the TNX is turning to"));
  L_Target->hide();
  // Only the target follows this signal; the lobes wait for a call of DrawKnob.
  connect(&instruments_, &InstrumentModel::changed, this, &TnxPanel::showTarget);
  targetFrame_.setSingleShot(true);
  targetFrame_.setInterval(kTargetFrameMs);
  // The target is asked for anew when the timer fires, so after several quick changes the latest
  // one is drawn and those between are skipped.
  connect(&targetFrame_, &QTimer::timeout, this, [this] { drawTarget(currentTarget()); });
  leaveWhenHidden(this);
}

void TnxPanel::paintEvent(QPaintEvent* e) {
  QFrame::paintEvent(e);
  // Eight tick marks around the knob: the compass points and the points between.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x22, 0x22, 0x22), 2, Qt::SolidLine, Qt::FlatCap));
  const QPointF c = QRectF(S_Geber->geometry()).center();
  // For a knob 360 wide the ticks start at radius 183 and end at 197 on the compass points, at 192
  // between them.
  const qreal r0 = S_Geber->width() / 2.0 + 3, r1 = r0 + 14;
  for (int i = 0; i < 8; ++i) {
    const qreal a = i * M_PI / 4;
    // The angle runs clockwise from north, as y grows downwards: i = 0 gives (0, -1), the top, and
    // i = 2 gives (1, 0), the right.
    const QPointF d(std::sin(a), -std::cos(a));
    p.drawLine(c + d * r0, c + d * (i % 2 == 0 ? r1 : r1 - 5));
  }
}

// Only sets the reference angle for the drag that may follow; a press alone does not turn the TNX.
void TnxPanel::S_GeberMouseDown(QObject*, Qt::MouseButton, ShiftState, float X, float Y) {
  KnobAngle = knob::pointerAngle(X, Y, static_cast<float>(S_Geber->width()),
                                 static_cast<float>(S_Geber->height()));
}

void TnxPanel::S_GeberTap(QObject*, QPointF point) {
  KnobAngle = knob::pointerAngle(static_cast<float>(point.x()), static_cast<float>(point.y()),
                                 static_cast<float>(S_Geber->width()),
                                 static_cast<float>(S_Geber->height()));
}

// Turns the TNX once the pointer has moved kStepThreshold or more from KnobAngle.
void TnxPanel::S_GeberMouseMove(QObject*, ShiftState shift, float X, float Y) {
  if (!(shift.buttons & Qt::LeftButton) && !shift.touch) return;
  const float w = static_cast<float>(S_Geber->width());
  const float h = static_cast<float>(S_Geber->height());
  if (X == w / 2 || Y == h / 2) return;  // on a centre line (and so never the centre)
  const float a = knob::pointerAngle(X, Y, w, h);
  // KnobAngle is left alone on a small move, so slow movements add up: two moves of half the
  // threshold in the same direction make one step.
  if (std::fabs(a - KnobAngle) < knob::kStepThreshold) return;
  // Moves on whether or not the command goes out, so after a failed one the pointer has to cover
  // the threshold again.
  KnobAngle = a;
  turnTo(knob::stepFromAngle(a));
}

bool TnxPanel::turnTo(int step) { return instruments_.turnTo(step); }

// The size of the turn does not count: 120 and 240 both step by 1, -120 by -1.
void TnxPanel::S_GeberMouseWheel(QObject*, ShiftState, int wheelDelta, bool&) {
  instruments_.stepBy(wheelDelta > 0 ? 1 : -1);
}

// True means that the key belongs to the knob, not that the model acted on it. Shift does not keep
// a key from the knob.
bool TnxPanel::S_GeberKeyDown(QObject*, int key, ShiftState shift) {
  // Keys with Ctrl, Alt or Meta belong to the window's shortcuts.
  if (shift.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  static constexpr std::pair<int, KnobKey> kKeys[] = {
      {Qt::Key_Right, KnobKey::Right},   {Qt::Key_Left, KnobKey::Left},
      {Qt::Key_Up, KnobKey::Up},         {Qt::Key_Down, KnobKey::Down},
      {Qt::Key_PageUp, KnobKey::PageUp}, {Qt::Key_PageDown, KnobKey::PageDown},
      {Qt::Key_Home, KnobKey::Home}};
  for (const auto& [qtKey, knobKey] : kKeys) {
    if (qtKey == key) {
      instruments_.pressKnobKey(knobKey);
      return true;
    }
  }
  return false;
}

// Taken from the drawn step, not from the model, so that it agrees with the readout even when the
// model has moved on.
int TnxPanel::degrees() const { return kdw::stepDegrees(drawnStep_); }

void TnxPanel::DrawKnob() {
  const int step = instruments_.knobStep();
  const float phi = knob::lobeAngle(step);
  // The knob repaints when its pointer turns; a refresh with the same step (every
  // report of a resting TNX) costs no painting.
  if (step != drawnStep_) S_Geber->update();
  // Must come after the comparison above and before showTarget, which checks the target against
  // the step drawn.
  drawnStep_ = step;
  const float xg = static_cast<float>(S_Geber->x()), yg = static_cast<float>(S_Geber->y());
  // How far a lobe's centre may lie from the knob's centre: (360 - 180) / 2 = 90, which is also
  // the lobe's radius, so the two lobes touch in the middle.
  const float rx = static_cast<float>(S_Geber->width() - S_Pitch->width()) / 2;
  const float ry = static_cast<float>(S_Geber->height() - S_Pitch->height()) / 2;
  const float c = std::cos(phi), s = std::sin(phi);
  // The sine is subtracted because y grows downwards. With the knob at (60, 48), phi = 0 puts
  // S_Pitch at (240, 138) and S_Pitch1 at (60, 138); a quarter turn puts S_Pitch at (150, 48), the
  // top.
  S_Pitch->moveExact({xg + rx + c * rx, yg + ry - s * ry});
  S_Pitch1->moveExact({xg + rx - c * rx, yg + ry + s * ry});
  LNull->setRotationAngle(knob::nullLineAngle(phi));
  L_Grad->setText(QString::number(kdw::stepDegrees(step)) + QStringLiteral("°"));
  L_Grad->adjustSize();
  // Set on every call, since the instrument can go on or off while the step stays the same.
  const bool off = !instruments_.deviceOn();
  S_Pitch->setDimmed(off);
  S_Pitch1->setDimmed(off);
  LNull->setDimmed(off);
  showTarget();
}

// A target counts only while a turn is pending and differs from the drawn step. With step 10 drawn
// and 40 sent the result is 40; once 40 is drawn it is -1.
int TnxPanel::currentTarget() const {
  const InstrumentModel& m = instruments_;
  // Shown against the step drawn, once the knob has drawn one.
  const int target = m.sentDirection();
  return drawnStep_ >= 0 && m.turnPending() && target != drawnStep_ ? target : -1;
}

void TnxPanel::showTarget() {
  const int target = currentTarget();
  const bool shown = target >= 0;
  // Only a change from one shown target to another can wait. A first target or the end of a turn
  // goes straight to drawTarget. If the last drawing was 5 ms ago, 5 < 16 and the new target is
  // left to the timer. A running timer is not restarted, or steady changes would keep putting the
  // drawing off.
  if (shown && S_Target->targetStep() >= 0 && target != S_Target->targetStep() &&
      lastTargetDraw_.isValid() && lastTargetDraw_.elapsed() < kTargetFrameMs) {
    // Moved again within a frame of the last drawing: drawn with the next frame.
    if (!targetFrame_.isActive()) targetFrame_.start();
    return;
  }
  // This drawing is up to date, so one still waiting would only repeat it.
  targetFrame_.stop();
  drawTarget(target);
}

// Restarts the clock that showTarget measures the frame against, also when the timer or a hiding
// brought the call.
void TnxPanel::drawTarget(int target) {
  lastTargetDraw_.start();
  const bool shown = target >= 0;
  S_Target->setTarget(target);
  if (shown) {
    const QString text = QStringLiteral("→ %1°").arg(kdw::stepDegrees(target));
    // With 232 steps to 180 degrees, neighbouring steps can share a degree; the label is then left
    // as it is.
    if (L_Target->text() != text) {
      L_Target->setText(text);
      L_Target->adjustSize();
    }
  }
  // Comes after the text, so that the label does not appear with the degrees of an earlier target.
  L_Target->setVisible(shown);
}

}  // namespace tomq
