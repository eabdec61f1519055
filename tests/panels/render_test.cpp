// Renders the main window for each instrument set into a PNG in the build folder,
// for a reviewer to look at, and checks that the knob is really painted.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QTest>
#include <cmath>

#include "app/display_refresh.h"
#include "tests/support/link_access.h"
#include "window_rig.h"

namespace tomq::test {
namespace {

struct RenderCase {
  sim::InstrumentSet set;
  std::uint8_t ident;
  int frequency;
  int level;
  int position;
  const char* file;
};

TEST(Render, EachInstrumentSetToPng) {
  const RenderCase cases[] = {
      {sim::InstrumentSet::Qms, 0x46, 9500, 42, 0, "panels_qms.png"},
      {sim::InstrumentSet::TnxVbk, 0x5A, 11250, 25, 40, "panels_tnx_vbk.png"},
      {sim::InstrumentSet::TnxAlone, 0x30, 0, 0, 150, "panels_tnx.png"},
  };
  for (const auto& c : cases) {
    WindowRig rig(c.set);
    LinkState& l = rig.link();
    auto& reports = LinkStateTestAccess::reports(l);
    reports.DeviceIdent = c.ident;
    reports.ReportedFrequency = c.frequency;
    reports.ReportedLevel = c.level;
    reports.ReportedPosition = c.position;
    reports.DriveCurrent = 42;
    TReSync::Invoke(rig.main(), rig.setup());
    const QImage image = rig.main().grab().toImage();
    const QString path = QStringLiteral(TOMQ_PNG_DIR "/") + QString::fromUtf8(c.file);
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    if (c.position != 0) {
      // The pointed lobe is yellow; its centre lies 90 from the knob centre.
      TnxPanel& t = *rig.main().P_TNX;
      const QPoint lobe = t.mapTo(&rig.main(), t.S_Pitch->geometry().center());
      const qreal dpr = image.devicePixelRatio();
      const QColor at = image.pixelColor(QPointF(lobe.x() * dpr, lobe.y() * dpr).toPoint());
      EXPECT_GT(at.red(), 200) << c.file;
      EXPECT_GT(at.green(), 200) << c.file;
      EXPECT_LT(at.blue(), 120) << c.file;
    }
  }
}

// The colour at a point of the knob, `distance` from its centre toward the step's
// direction, as the main window is painted now.
QColor knobColourAt(TF_TNX& w, int step, double distance) {
  const QImage image = w.grab().toImage();
  TnxPanel& t = *w.P_TNX;
  const QPointF c = QPointF(t.mapTo(&w, t.S_Geber->geometry().center()));
  const double a = step * M_PI / 232;
  const QPointF at = c + QPointF(std::sin(a), -std::cos(a)) * distance;
  return image.pixelColor((at * image.devicePixelRatio()).toPoint());
}

bool isTargetColour(const QColor& c) {
  return std::abs(c.red() - TargetPointer::kColour.red()) < 40 &&
         std::abs(c.green() - TargetPointer::kColour.green()) < 40 && c.blue() < 60;
}

// While the TNX turns the knob shows where to as a second pointer and in degrees; the
// pointer goes when the TNX reports the step. Off, the lobes are drawn without colour.
TEST(Render, TargetPointerWhileTurningAndDimmedLobesWhenOff) {
  WindowRig rig(sim::InstrumentSet::TnxAlone);
  TF_TNX& w = rig.main();
  TnxPanel& t = *w.P_TNX;
  // Only the reports this test sends: a TNX that does not move by itself.
  rig.sim().setReportInterval(0);
  rig.sim().setStopReading(true);
  auto reportAndShow = [&](int step, const char* shown) {
    rig.sim().sendPositionReport(step);
    EXPECT_TRUE(QTest::qWaitFor([&] { return t.L_Grad->text() == QString::fromUtf8(shown); }, 3000))
        << "step " << step << " shows " << t.L_Grad->text().toStdString();
    QTest::qWait(20);
  };
  reportAndShow(150, "116°");
  const double head = t.S_Geber->width() / 2.0 - 20;  // inside the arrowhead
  EXPECT_FALSE(isTargetColour(knobColourAt(w, 40, head))) << "no turn, no target";
  EXPECT_FALSE(t.L_Target->isVisible());

  ASSERT_TRUE(w.instruments().turnTo(40));
  reportAndShow(150, "116°");  // the TNX still reports where it was
  EXPECT_TRUE(isTargetColour(knobColourAt(w, 40, head))) << "the target pointer at step 40";
  EXPECT_FALSE(isTargetColour(knobColourAt(w, 150, head)));
  EXPECT_TRUE(t.L_Target->isVisible());
  EXPECT_EQ(t.L_Target->text(), QStringLiteral("→ 31°"));
  EXPECT_TRUE(w.grab().toImage().save(QStringLiteral(TOMQ_PNG_DIR "/panels_tnx_turning.png")));
  // A new target while one is shown is drawn with the next frame.
  ASSERT_TRUE(w.instruments().turnTo(60));
  EXPECT_TRUE(QTest::qWaitFor([&] { return t.S_Target->targetStep() == 60; }, 1000))
      << "pending " << w.instruments().turnPending() << " sent " << w.instruments().sentDirection()
      << " drawn " << t.step() << " shown " << t.S_Target->targetStep();
  EXPECT_EQ(t.L_Target->text(), QStringLiteral("→ 46°"));
  ASSERT_TRUE(w.instruments().turnTo(40));
  EXPECT_TRUE(QTest::qWaitFor([&] { return t.S_Target->targetStep() == 40; }, 1000));

  reportAndShow(40, "31°");
  EXPECT_FALSE(isTargetColour(knobColourAt(w, 40, head))) << "reached: the target is gone";
  EXPECT_FALSE(t.L_Target->isVisible());
  const QColor lit = knobColourAt(w, 40, t.S_Geber->width() / 4.0);  // the pointed lobe
  EXPECT_LT(lit.blue(), 120) << "yellow while on";

  rig.sim().sendPositionReport(0);  // switched off
  EXPECT_TRUE(QTest::qWaitFor([&] { return t.S_Pitch->dimmed(); }, 3000));
  QTest::qWait(20);
  const QColor off = knobColourAt(w, 40, t.S_Geber->width() / 4.0);
  EXPECT_GT(off.blue(), 150) << "no yellow while off";
  EXPECT_LT(std::abs(off.red() - off.blue()), 40) << "grey while off";
  EXPECT_TRUE(t.S_Pitch1->dimmed());
  EXPECT_EQ(t.L_Grad->text(), QStringLiteral("31°")) << "the last step stays shown";
  rig.sim().setStopReading(false);
}

}  // namespace
}  // namespace tomq::test
