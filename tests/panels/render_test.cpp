// Renders the main window for each instrument set into a PNG in the build folder,
// for a reviewer to look at, and checks that the knob is really painted.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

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

}  // namespace
}  // namespace tomq::test
