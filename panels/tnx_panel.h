// The TNX instrument panel (P_TNX): a round knob that turns the direction
// instrument in 232 steps per half turn. Dragging on the knob or turning the wheel
// over it sends the knob step (command 0xB2); the drawing follows only the step that
// the TNX reports back (DrawKnob).
#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPointF>
#include <QTimer>

#include "instruments/instrument_model.h"
#include "panels/panel_widgets.h"

namespace tomq {

// Held buttons and modifiers of a pointer event; touch marks a touch contact.
struct ShiftState {
  Qt::MouseButtons buttons = Qt::NoButton;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  bool touch = false;
};

class TnxPanel;

// The knob S_Geber: a painted circle that takes press, tap, move and wheel input and
// hands it to the panel's handlers in its own coordinates. It also takes the focus
// (Tab or click), shows a focus ring while it has it, and turns by keys.
class KnobWidget : public QWidget {
  Q_OBJECT
 public:
  KnobWidget(TnxPanel& panel, QWidget* parent);
  TnxPanel& panel() const { return panel_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  bool event(QEvent* e) override;

 private:
  TnxPanel& panel_;
  QPixmap face_;              // the knob's face at the size and pixel density last painted
  bool faceFocused_ = false;  // face_ carries the focus ring
};

class TnxPanel : public QFrame {
  Q_OBJECT
 public:
  // `instruments` outlives the panel.
  explicit TnxPanel(InstrumentModel& instruments, QWidget* parent = nullptr);

  KnobWidget* S_Geber = nullptr;
  Lobe* S_Pitch = nullptr;    // lobe in the pointed direction
  Lobe* S_Pitch1 = nullptr;   // lobe in the opposite direction
  NullLine* LNull = nullptr;  // diameter perpendicular to the lobe axis
  QLabel* L_Grad = nullptr;
  QLabel* L_CurrentTNX = nullptr;
  QLabel* L_DriveCaption = nullptr;  // names the drive current
  // Where the TNX is turning to while it has not reported reaching it: the second
  // pointer over the knob and its degrees under the readout.
  TargetPointer* S_Target = nullptr;
  QLabel* L_Target = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* L_North = nullptr;
  QLabel* L_East = nullptr;
  QLabel* L_South = nullptr;
  QLabel* L_West = nullptr;

  // Pointer angle (rad) at which the last step was taken or the last press began.
  float KnobAngle = 0.0f;

  // Input handlers; X and Y in S_Geber's coordinates.
  void S_GeberMouseDown(QObject* sender, Qt::MouseButton button, ShiftState shift, float X,
                        float Y);
  void S_GeberTap(QObject* sender, QPointF point);
  void S_GeberMouseMove(QObject* sender, ShiftState shift, float X, float Y);
  void S_GeberMouseWheel(QObject* sender, ShiftState shift, int wheelDelta, bool& handled);
  // Keys on the knob: the model's knob keys (KnobKey) under their own names. Returns
  // whether the key was one of these.
  bool S_GeberKeyDown(QObject* sender, int key, ShiftState shift);

  // Keys of the knob, for its tooltip and the help texts.
  static const char* const kKeyHelp;

  // Turns the TNX to a knob step as a drag to it does (InstrumentModel::turnTo).
  // Returns whether it went out.
  bool turnTo(int step);

  // Redraws the knob from the model's knob step: lobes, null line and degree readout,
  // dimmed while the instrument is off, and the target while a turn is under way.
  void DrawKnob();
  // Shows the target of the turn under way, or none (also on every command). The
  // pointer appears and goes at once; while it is shown, a new target is drawn at most
  // once every kTargetFrameMs, so that a fast drag is not held up by repainting the knob.
  void showTarget();
  static constexpr int kTargetFrameMs = 16;
  // The step the knob shows (the one drawn last) and its degrees as the readout shows them.
  int step() const { return drawnStep_; }
  int degrees() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int currentTarget() const;    // the target to show, -1 for none
  void drawTarget(int target);  // -1: none
  InstrumentModel& instruments_;
  int drawnStep_ = -1;            // the step DrawKnob last drew
  QTimer targetFrame_;            // runs while a new target waits to be drawn
  QElapsedTimer lastTargetDraw_;  // since the target was last drawn
};

}  // namespace tomq
