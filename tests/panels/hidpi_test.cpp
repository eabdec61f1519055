// The panels at the scale factor this run was started with (QT_SCALE_FACTOR 1, 1.5
// or 2): windows scaled, the knob painted at device resolution rather than
// pixel-doubled, and the knob's steps taken from logical pointer positions.
#include <gtest/gtest.h>

#include <QPixmap>
#include <QWindow>
#include <cmath>

#include "app/message_dialog.h"
#include "panel_harness.h"
#include "panels/knob_math.h"
#include "update/update_dialog.h"
#include "window_rig.h"

namespace tomq::test {
namespace {

double scaleFactor() {
  bool ok = false;
  const double s = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
  return ok && s > 0 ? s : 1.0;
}

int lightness(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }

// Mean number of pixels in the blend between the knob's face and its dark rim, along
// rays from the centre across the rim's inner edge (device pixels of the image).
// A crisp edge has about one blended pixel; a pixel-doubled one about twice as many.
double rimBlendWidth(const QImage& image, double dpr) {
  const QPointF c(image.width() / 2.0, image.height() / 2.0);
  double blended = 0;
  int rays = 0;
  for (int deg = 5; deg < 360; deg += 10) {
    const double a = deg * M_PI / 180;
    std::vector<int> profile;
    for (double r = 168 * dpr; r <= 178.5 * dpr; r += 1) {
      const QPoint p = (c + QPointF(std::cos(a), std::sin(a)) * r).toPoint();
      if (!image.rect().contains(p)) break;
      profile.push_back(lightness(image.pixel(p)));
    }
    if (profile.size() < 4) continue;
    const int hi = *std::max_element(profile.begin(), profile.end());
    const int lo = *std::min_element(profile.begin(), profile.end());
    if (hi - lo < 60) continue;
    for (int v : profile) {
      if (v > lo + (hi - lo) * 0.15 && v < hi - (hi - lo) * 0.15) blended += 1;
    }
    ++rays;
  }
  return rays ? blended / rays : 1e9;
}

TEST(HiDpi, EveryWindowIsScaled) {
  const double s = scaleFactor();
  WindowRig rig(sim::InstrumentSet::TnxVbk);
  TF_TNX& w = rig.main();
  for (QWidget* top : std::initializer_list<QWidget*>{&w, w.F_Setup, w.F_Update, w.F_Message}) {
    EXPECT_DOUBLE_EQ(top->devicePixelRatioF(), s) << top->objectName().toStdString();
  }
  const QPixmap shot = w.grab();
  EXPECT_EQ(shot.width(), std::lround(w.width() * s));
  EXPECT_EQ(shot.height(), std::lround(w.height() * s));
  EXPECT_TRUE(shot.save(QStringLiteral(TOMQ_PNG_DIR "/main_scale_%1.png").arg(s)));
}

TEST(HiDpi, KnobIsPaintedAtDeviceResolution) {
  const double s = scaleFactor();
  SimLink link{sim::InstrumentSet::TnxAlone};
  PanelRig rig(link);
  PanelWindow<TnxPanel> win(rig);
  KnobWidget* knob = win.panel->S_Geber;

  const QImage shown = knob->grab().toImage();
  ASSERT_EQ(shown.width(), std::lround(knob->width() * s));
  // The same knob painted at one device pixel per logical pixel, and that picture
  // blown up to the scale: what a pixel-doubled knob would look like.
  QPixmap onePixel(knob->size());
  onePixel.setDevicePixelRatio(1);
  knob->render(&onePixel, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  const QImage doubled =
      onePixel.toImage().scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
  EXPECT_TRUE(shown.save(QStringLiteral(TOMQ_PNG_DIR "/knob_scale_%1.png").arg(s)));
  EXPECT_TRUE(doubled.save(QStringLiteral(TOMQ_PNG_DIR "/knob_scale_%1_doubled.png").arg(s)));

  const double crisp = rimBlendWidth(onePixel.toImage(), 1.0);
  const double atScale = rimBlendWidth(shown, s);
  const double blownUp = rimBlendWidth(doubled, s);
  std::printf("rim blend width (device px): 1x %.2f, at %.2fx %.2f, doubled %.2f\n", crisp, s,
              atScale, blownUp);
  EXPECT_LE(atScale, crisp + 0.5);
  if (s >= 1.5) {
    EXPECT_LT(atScale, blownUp * 0.75);
  }
}

TEST(HiDpi, KnobStepsComeFromLogicalPositions) {
  SimLink link{sim::InstrumentSet::TnxAlone};
  PanelRig rig(link);
  PanelWindow<TnxPanel> win(rig);
  KnobWidget* knob = win.panel->S_Geber;
  QWindow* window = win.window()->windowHandle();
  ASSERT_TRUE(window);
  auto at = [&](double bearing) {
    const double rad = bearing * M_PI / 180;
    return QPoint(static_cast<int>(std::lround(180 + 150 * std::sin(rad))),
                  static_cast<int>(std::lround(180 - 150 * std::cos(rad))));
  };
  // Bearings of the step table; the step of each (whole logical) point is what the
  // same point gives at scale 1.
  const std::pair<double, int> cases[] = {{10, 12}, {100, 128}, {200, 25}, {330, 194}};
  for (const auto& [bearing, tableStep] : cases) {
    const QPoint p = at(bearing);
    const int expected = knob::stepFromAngle(
        knob::pointerAngle(static_cast<float>(p.x()), static_cast<float>(p.y()), 360.0f, 360.0f));
    EXPECT_NEAR(expected, tableStep, 1) << bearing;
    const Frames got = link.sentBy([&, bearing = bearing] {
      QTest::mousePress(window, Qt::LeftButton, {}, knob->mapTo(win.window(), at(bearing + 40)));
      QTest::mouseMove(window, knob->mapTo(win.window(), p));
      QTest::mouseRelease(window, Qt::LeftButton, {}, knob->mapTo(win.window(), p));
    });
    EXPECT_EQ(got, Frames{stepFrame(expected)}) << bearing;
  }
}

}  // namespace
}  // namespace tomq::test
