// The TNX knob driven by pointer and wheel events; the frames the KDW receives.
#include <gtest/gtest.h>

#include <QWheelEvent>
#include <cmath>

#include "panel_harness.h"
#include "panels/knob_math.h"

namespace tomq::test {
namespace {

// Drives the TNX knob with synthetic presses, moves, releases and wheel turns and checks the
// frames a simulated KDW receives. Gestures whose frames matter run inside link.sentBy, which
// returns what was sent meanwhile. The panel turns the pointer position into rig.KnobStep and
// keeps in KnobAngle the angle the next drag move is measured from, so a drag starts with a press
// that sets this reference. The wheel steps KnobStep directly and leaves the angle alone.
class TnxPanelTest : public ::testing::Test {
 protected:
  TnxPanelTest() : rig(link), win(rig), knob(win.panel->S_Geber) {}

  // A point at `bearing` degrees clockwise from north, `radius` from the knob centre.
  QPointF atBearing(double bearing, double radius = 150) const {
    const double rad = bearing * M_PI / 180;
    const QPointF c(knob->width() / 2.0, knob->height() / 2.0);
    return c + QPointF(radius * std::sin(rad), -radius * std::cos(rad));
  }
  void pressAt(QPointF p) { QTest::mousePress(knob, Qt::LeftButton, {}, p.toPoint()); }
  void releaseAt(QPointF p) { QTest::mouseRelease(knob, Qt::LeftButton, {}, p.toPoint()); }
  // A move with the given buttons held, at an exact (fractional) position.
  void moveTo(QPointF p, Qt::MouseButtons buttons = Qt::LeftButton) {
    // One step is 180 / 232 = 0.776 degrees, about 2 pixels at radius 150, so rounding to a pixel
    // could shift a move by a third of a step. The event is therefore built by hand.
    QMouseEvent e(QEvent::MouseMove, p, knob->mapToGlobal(p), Qt::NoButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(knob, &e);
  }
  void wheel(int deltaY, int deltaX = 0) {
    const QPointF p = atBearing(45, 100);
    // The turn travels as the angle delta, the fourth argument; the pixel delta before it stays
    // empty.
    QWheelEvent e(p, knob->mapToGlobal(p), QPoint(), QPoint(deltaX, deltaY), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(knob, &e);
  }
  // In radians from the panel's own knob math, with north at 90 degrees and falling clockwise, so
  // a bearing is 90 minus this angle in degrees.
  float angleOf(QPointF p) const {
    return knob::pointerAngle(static_cast<float>(p.x()), static_cast<float>(p.y()),
                              static_cast<float>(knob->width()),
                              static_cast<float>(knob->height()));
  }

  // The order matters: rig is built on link, win on rig, and knob points into win's panel.
  SimLink link{sim::InstrumentSet::TnxAlone};
  PanelRig rig;
  PanelWindow<TnxPanel> win;
  QWidget* knob;
};

struct DragCase {
  double bearing;
  int step;
};

class TnxDragTable : public TnxPanelTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(TnxDragTable, DragToBearingSendsItsStep) {
  const DragCase c = GetParam();
  // None of the expected steps, so a drag that changed nothing would fail.
  rig.KnobStep = 77;
  const Frames got = link.sentBy([&] {
    // Pressing 40 degrees away puts the reference many steps from the target, so the single move
    // is sure to count.
    pressAt(atBearing(c.bearing + 40));
    moveTo(atBearing(c.bearing));
    releaseAt(atBearing(c.bearing));
  });
  EXPECT_EQ(rig.KnobStep, c.step);
  EXPECT_EQ(got, Frames{stepFrame(c.step == 0 ? 1 : c.step)});
}

// Half a turn holds 232 steps and fractions are cut: 30 * 232 / 180 = 38.67 gives 38, and 200,
// which is 20 past south, gives 25. Between west and north the count runs back from north: 300 is
// 60 short of it, 77.33 is cut to 77, and 232 - 77 = 155.
INSTANTIATE_TEST_SUITE_P(Bearings, TnxDragTable,
                         ::testing::Values(DragCase{0.5, 0}, DragCase{359.5, 0}, DragCase{10, 12},
                                           DragCase{30, 38}, DragCase{100, 128}, DragCase{179, 230},
                                           DragCase{179.5, 231}, DragCase{180.5, 232},
                                           DragCase{181, 1}, DragCase{190, 12}, DragCase{200, 25},
                                           DragCase{300, 155}, DragCase{330, 194},
                                           DragCase{359, 231}));

TEST_F(TnxPanelTest, PressOrTapWithoutDragSendsNothing) {
  rig.KnobStep = 40;
  const Frames got = link.sentBy([&] {
    pressAt(atBearing(60));
    releaseAt(atBearing(60));
  });
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(rig.KnobStep, 40);
  // The press sends nothing yet moves the reference to its own angle, taken at the whole pixel
  // QTest presses on.
  EXPECT_FLOAT_EQ(win.panel->KnobAngle, angleOf(atBearing(60).toPoint()));

  const Frames tapped = link.sentBy([&] { win.panel->S_GeberTap(knob, atBearing(200)); });
  EXPECT_TRUE(tapped.empty());
  EXPECT_FLOAT_EQ(win.panel->KnobAngle, angleOf(atBearing(200)));
}

TEST_F(TnxPanelTest, SlowDragStepsOncePerStepFromTheLastStep) {
  const double stepDeg = 180.0 / 232;
  const QPointF start = atBearing(10);
  Frames got = link.sentBy([&] {
    pressAt(start);
    const float pressAngle = win.panel->KnobAngle;
    // Rounding the press to a pixel can shift it by up to 0.27 degrees; 0.6 steps are 0.47, so
    // together they stay below one step.
    moveTo(atBearing(10 + 0.6 * stepDeg));  // within one step of the press: nothing
    EXPECT_EQ(win.panel->KnobAngle, pressAngle);
  });
  EXPECT_TRUE(got.empty());

  // The press was at a whole pixel; measure from its exact angle.
  const double pressBearing = 90 - angleOf(start.toPoint()) * 180 / M_PI;
  got = link.sentBy([&] { moveTo(atBearing(pressBearing + 1.05 * stepDeg)); });
  ASSERT_EQ(got.size(), 1u);
  const float reference = win.panel->KnobAngle;
  EXPECT_FLOAT_EQ(reference, angleOf(atBearing(pressBearing + 1.05 * stepDeg)));

  // This is 1.6 steps from the press but only 0.55 from the last counted move at 1.05. The next
  // move, at 2.1, is 1.05 steps on and sends again.
  got = link.sentBy([&] { moveTo(atBearing(pressBearing + 1.6 * stepDeg)); });
  EXPECT_TRUE(got.empty()) << "the reference moved to the angle of the last step";
  got = link.sentBy([&] {
    moveTo(atBearing(pressBearing + 2.1 * stepDeg));
    releaseAt(atBearing(pressBearing + 2.1 * stepDeg));
  });
  EXPECT_EQ(got.size(), 1u);
}

TEST_F(TnxPanelTest, HoveringSendsNothingAndKeepsTheReference) {
  pressAt(atBearing(20));
  releaseAt(atBearing(20));
  const float reference = win.panel->KnobAngle;
  const Frames got = link.sentBy([&] {
    for (double b : {40.0, 120.0, 250.0}) moveTo(atBearing(b), Qt::NoButton);
    moveTo(atBearing(90), Qt::RightButton);
  });
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(win.panel->KnobAngle, reference);
}

TEST_F(TnxPanelTest, MovesOnTheCentreLinesAreIgnored) {
  pressAt(atBearing(45));
  const float reference = win.panel->KnobAngle;
  const float half = knob->width() / 2.0f;
  const Frames got = link.sentBy([&] {
    // On these lines one coordinate is exactly half the knob's size, 180 of 360. Such a move must
    // neither send nor shift the reference, even though it lies far from the press at 45.
    moveTo(QPointF(half, 40));    // straight above, on the vertical line
    moveTo(QPointF(half, 330));   // straight below
    moveTo(QPointF(330, half));   // east, on the horizontal line
    moveTo(QPointF(half, half));  // the centre
  });
  releaseAt(atBearing(45));
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(win.panel->KnobAngle, reference);
}

TEST_F(TnxPanelTest, DragAcrossNorthStoresZeroAndSendsOne) {
  const Frames got = link.sentBy([&] {
    pressAt(atBearing(340));
    // 359.7 is less than one step short of north, so 0 is stored and 1 goes out. 0.4 is then only
    // 0.7 degrees further, and 2 gives 2.58, cut to 2.
    moveTo(atBearing(359.7));
    EXPECT_EQ(rig.KnobStep, 0);
    moveTo(atBearing(0.4));  // within one step of the last: nothing
    moveTo(atBearing(2));
    releaseAt(atBearing(2));
  });
  EXPECT_EQ(got, (Frames{stepFrame(1), stepFrame(2)}));
}

struct WheelCase {
  int from;
  int delta;
  int to;
};

TEST_F(TnxPanelTest, WheelTurnsOneStepPerEventAndWraps) {
  // Steps wrap between 232 and 1, and a stored 0 turns up to 1 or down to 232. The size of the
  // delta does not count: 720 and -15 each move one step.
  const WheelCase cases[] = {{232, 120, 1}, {1, -120, 232},  {0, -120, 232},
                             {0, 120, 1},   {100, 720, 101}, {100, -15, 99}};
  for (const auto& c : cases) {
    // The TNX has reached the step sent before and reports c.from: no turn under way.
    rig.instruments().adoptKnobStep(rig.instruments().sentDirection());
    rig.KnobStep = c.from;
    const float angle = win.panel->KnobAngle;
    const Frames got = link.sentBy([&] { wheel(c.delta); });
    EXPECT_EQ(rig.KnobStep, c.to) << c.from << " " << c.delta;
    EXPECT_EQ(got, Frames{stepFrame(c.to)}) << c.from << " " << c.delta;
    EXPECT_EQ(win.panel->KnobAngle, angle);
  }
}

TEST_F(TnxPanelTest, WheelDeltaZeroCountsAsATurnDown) {
  rig.KnobStep = 10;
  bool handled = false;
  // The handler is called directly, because a wheel event without vertical delta sends nothing, as
  // the sideways test shows.
  const Frames got = link.sentBy([&] { win.panel->S_GeberMouseWheel(knob, {}, 0, handled); });
  EXPECT_EQ(got, Frames{stepFrame(9)});
}

TEST_F(TnxPanelTest, SidewaysScrollIsNoWheelTurn) {
  rig.KnobStep = 10;
  const Frames got = link.sentBy([&] { wheel(0, 120); });
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(rig.KnobStep, 10);
}

TEST_F(TnxPanelTest, WithoutLinkTheStepChangesButNothingIsSentNorDrawn) {
  rig.KnobStep = 116;
  win.panel->DrawKnob();
  const QPointF pitch = win.panel->S_Pitch->exactPos();
  link.goOffline();
  pressAt(atBearing(0.5 + 40));
  moveTo(atBearing(30));
  releaseAt(atBearing(30));
  wheel(120);
  // The drag to 30 stores 38 and the wheel adds one. The picture stays at step 116, which is 116 *
  // 180 / 232 = 90 degrees.
  EXPECT_EQ(rig.KnobStep, 39);
  EXPECT_EQ(win.panel->S_Pitch->exactPos(), pitch);
  EXPECT_EQ(win.panel->L_Grad->text(), QStringLiteral("90°"));
  const Frames got = link.sentBy([&] {});  // reconnects for its marker
  EXPECT_TRUE(got.empty());
  // The wheel goes on from the 39 reached offline, and no frame from that time comes along.
  EXPECT_EQ(link.sentBy([&] { wheel(-120); }), Frames{stepFrame(38)});
}

struct DrawCase {
  int step;
  QPointF pitch;
  QPointF pitch1;
  double rotation;
  const char* label;
};

TEST_F(TnxPanelTest, DrawKnobPlacesLobesNullLineAndDegrees) {
  // The lobe positions lie on a circle of radius 90 around (150, 138), S_Pitch1 opposite S_Pitch.
  // Step 9 is 6.98 degrees and is labelled 7.
  const DrawCase cases[] = {
      {0, {150, 48}, {150, 228}, 0, "0°"},        // pointer north: lobe above
      {116, {240, 138}, {60, 138}, 90, "90°"},    // east: line vertical
      {232, {150, 228}, {150, 48}, 180, "180°"},  // south
      {9,
       {150 + 90 * std::sin(9 * M_PI / 232), 138 - 90 * std::cos(9 * M_PI / 232)},
       {150 - 90 * std::sin(9 * M_PI / 232), 138 + 90 * std::cos(9 * M_PI / 232)},
       9 * 180.0 / 232,
       "7°"},
  };
  TnxPanel& p = *win.panel;
  for (const auto& c : cases) {
    rig.KnobStep = c.step;
    p.DrawKnob();
    EXPECT_NEAR(p.S_Pitch->exactPos().x(), c.pitch.x(), 1e-3) << c.step;
    EXPECT_NEAR(p.S_Pitch->exactPos().y(), c.pitch.y(), 1e-3) << c.step;
    EXPECT_NEAR(p.S_Pitch1->exactPos().x(), c.pitch1.x(), 1e-3) << c.step;
    EXPECT_NEAR(p.S_Pitch1->exactPos().y(), c.pitch1.y(), 1e-3) << c.step;
    EXPECT_EQ(p.S_Pitch->pos(), c.pitch.toPoint()) << c.step;
    EXPECT_NEAR(p.LNull->property("RotationAngle").toDouble(), c.rotation, 1e-3) << c.step;
    EXPECT_EQ(p.L_Grad->text(), QString::fromUtf8(c.label)) << c.step;
  }
}

TEST_F(TnxPanelTest, NamedControlsExist) {
  for (const char* name :
       {"S_Geber", "S_Pitch", "S_Pitch1", "LNull", "L_Grad", "L_CurrentTNX", "Label1"}) {
    EXPECT_NE(win.panel->findChild<QWidget*>(name), nullptr) << name;
  }
  EXPECT_EQ(win.panel->objectName(), QStringLiteral("P_TNX"));
  EXPECT_EQ(win.panel->Label1->text(), QStringLiteral("TNX Control"));
  EXPECT_EQ(win.panel->S_Geber->geometry(), QRect(60, 48, 360, 360));
  EXPECT_FALSE(win.panel->S_Pitch->isEnabled());
}

}  // namespace
}  // namespace tomq::test
