// The map window on the offscreen platform, at the scale the test runs with: the map
// is painted at the screen's pixel density, a click and the knob's keys turn the TNX
// through the control, junk typed sends nothing, and every control has a name.
#include "map/map_window.h"

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

#include "map/land_paths.h"
#include "tests/support/fake_instruments.h"

namespace tomq {
namespace {

struct Rig {
  Rig() : pointing(tnx, dir.filePath(QStringLiteral("TOMQ.conf"))) {
    tnx.position = 116;
    tnx.knob = 100;
    pointing.settings().location = QStringLiteral("0 0");
    window = std::make_unique<MapWindow>(pointing);
    window->open();
    window->resize(1100, 760);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  QTemporaryDir dir;
  // The steps it was sent (directions) and the wheel's notches, which the model turns
  // into steps.
  FakeInstruments tnx;
  Pointing pointing;
  std::unique_ptr<MapWindow> window;
};

TEST(MapWindow, PaintedAtTheScreensDensity) {
  Rig r;
  const QPixmap shot = r.window->view->grab();
  const qreal dpr = r.window->devicePixelRatioF();
  EXPECT_EQ(r.window->view->layerPixelRatio(), dpr);
  EXPECT_EQ(shot.devicePixelRatio(), dpr);
  EXPECT_EQ(shot.width(), qRound(r.window->view->width() * dpr));
  shot.save(QStringLiteral(TOMQ_PNG_DIR "/map@%1x.png").arg(dpr));
}

TEST(MapWindow, ClickKeysAndTypedPlaces) {
  Rig r;
  MapView* v = r.window->view;
  const QPoint c = v->rect().center();
  // 45° up and right of the station; the station itself turns nothing.
  QTest::mouseClick(v, Qt::LeftButton, {}, c + QPoint(150, -150));
  QTest::mouseClick(v, Qt::LeftButton, {}, QPointF(QRectF(v->rect()).center()).toPoint());
  ASSERT_FALSE(r.tnx.directions.empty());
  EXPECT_EQ(r.tnx.directions.front(), 58);
  r.tnx.directions.clear();
  v->setFocus();
  for (Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Left, Qt::Key_PageUp, Qt::Key_Home}) {
    QTest::keyClick(v, key);
  }
  EXPECT_EQ(r.tnx.notches, (std::vector<int>{1, -1, -1, 10}));
  EXPECT_EQ(r.tnx.directions, (std::vector<int>{232}));

  r.tnx.directions.clear();
  r.window->pointAt->setFocus();
  QTest::keyClicks(r.window->pointAt, QStringLiteral("JO31le44zz"));
  QTest::keyClick(r.window->pointAt, Qt::Key_Return);
  EXPECT_TRUE(r.tnx.directions.empty());
  EXPECT_TRUE(r.window->message->text().contains(QStringLiteral("Not a locator")));
  r.window->pointAt->clear();
  QTest::keyClicks(r.window->pointAt, QStringLiteral("0, 90"));
  QTest::keyClick(r.window->pointAt, Qt::Key_Return);
  EXPECT_EQ(r.tnx.directions, (std::vector<int>{116}));
  EXPECT_TRUE(r.window->message->text().startsWith(
      QLocale().toString(90.0, 'f', 1) + QStringLiteral("°, ") + QLocale().toString(10019) +
      QStringLiteral(" km")))
      << r.window->message->text().toStdString();
}

// What "point at" tells, in a locale with decimal points and one with decimal commas:
// what is wrong with a text that is no place, and the bearing the TNX turns to.
TEST(MapWindow, PointAtTellsWhatIsWrongInTheOperatorsLocale) {
  struct Case {
    const char* locale;
    const char* typed;
    int step;  // 0: nothing sent
    const char* message;
  };
  const Case cases[] = {
      {"C", "ZZ99", 0,
       "Not a locator: its first two characters are letters from A to R (\"ZZ\" is not)"},
      {"de_DE", "zz99", 0,
       "Not a locator: its first two characters are letters from A to R (\"zz\" is not)"},
      {"C", "JO31l", 0,
       "Not a locator: 4, 6, 8 or 10 characters, e.g. JO31 or JO31le (this has 5)"},
      {"C", "JOA1", 0, "Not a locator: characters 3 and 4 are digits (\"A1\" is not)"},
      {"C", "JO31ly", 0,
       "Not a locator: characters 5 and 6 are letters from A to X (\"ly\" is not)"},
      {"C", "95, 10", 0, "Latitude must lie within -90 … 90"},
      {"de_DE", "95; 10", 0, "Latitude must lie within -90 … 90"},
      {"C", "51.47", 0, "(e.g. 51.47, -0.46)"},
      {"de_DE", "51,47", 0, "(e.g. 51,47; -0,46)"},
      // Decimal commas where the locale writes them; in the C locale "0,90" is a pair.
      {"de_DE", "0,0 90,0", 116, "90,0°, 10.019 km: TNX turning to 90,0°"},
      {"de_DE", "0; 90", 116, "90,0°, 10.019 km: TNX turning to 90,0°"},
      {"C", "0,90", 116, "90.0°, 10019 km: TNX turning to 90.0°"},
      {"C", "0.0 90.0", 116, "90.0°, 10019 km: TNX turning to 90.0°"},
  };
  const QLocale before;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.typed);
    QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
    Rig r;
    r.window->pointAt->setFocus();
    QTest::keyClicks(r.window->pointAt, QString::fromUtf8(c.typed));
    QTest::keyClick(r.window->pointAt, Qt::Key_Return);
    EXPECT_EQ(r.tnx.directions, c.step ? std::vector<int>{c.step} : std::vector<int>{});
    EXPECT_TRUE(r.window->message->text().contains(QString::fromUtf8(c.message)))
        << r.window->message->text().toStdString();
    EXPECT_EQ(r.window->pointAt->placeholderText(), QString::fromLatin1(c.locale) == "C"
                                                        ? QStringLiteral("JO31le or 51.2, 7.0")
                                                        : QStringLiteral("JO31le or 51,2; 7,0"));
  }
  QLocale::setDefault(before);
}

TEST(MapWindow, EveryControlHasAName) {
  Rig r;
  for (QWidget* w : r.window->findChildren<QWidget*>()) {
    if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus) continue;
    if (qobject_cast<QAbstractSpinBox*>(w->parentWidget())) continue;  // the spin box's own edit
    EXPECT_FALSE(w->accessibleName().isEmpty())
        << w->metaObject()->className() << " " << w->objectName().toStdString();
  }
  EXPECT_TRUE(r.window->view->accessibleDescription().contains(QStringLiteral("TNX axis 90.0°")));
}

// The paths thin out points closer than a pixel, but a coast run still starts and ends
// at the data's own points, a cut is never drawn as coast, and nothing is left out at
// a scale where the points lie far apart.
TEST(LandPaths, ThinnedRunsKeepTheirEndsAndCuts) {
  geo::ProjectedLand land;
  // One ring: a run of points 1 km apart, a cut (edge 4 -> 5), another run, and the
  // closing edge back to point 0 (coast too).
  land.x = {0, 1, 2, 3, 4, 4, 3, 2, 1, 0.5F};
  land.y = {0, 0, 0, 0, 0, 10, 10, 10, 10, 10};
  land.coastAfter = {true, true, true, true, false, true, true, true, true, true};
  land.starts = {0, 10};
  land.aroundAntipode = {false};
  auto runs = [](const QPainterPath& p) {
    std::vector<std::vector<QPointF>> out;
    for (int i = 0; i < p.elementCount(); ++i) {
      const auto e = p.elementAt(i);
      if (e.isMoveTo()) out.emplace_back();
      out.back().push_back(QPointF(e.x, e.y));
    }
    return out;
  };
  const QRectF disc(-100, -100, 200, 200);
  // 0.1 px per km: every point lies within a pixel of the one before.
  const LandPaths coarse = landPaths(land, QPointF(0, 0), 0.1, disc, 0.5);
  const auto coast = runs(coarse.coast);
  ASSERT_EQ(coast.size(), 2u);
  EXPECT_EQ(coast[0].front(), QPointF(0, 0));
  EXPECT_EQ(coast[0].back(), QPointF(0.4, 0));
  EXPECT_EQ(coast[1].front(), QPointF(0.4, -1));
  EXPECT_EQ(coast[1].back(), QPointF(0, 0));  // the closing edge ends at the first point
  EXPECT_LE(coast[0].size() + coast[1].size(), 6u);
  // 10 px per km: all of it.
  const LandPaths fine = landPaths(land, QPointF(0, 0), 10, disc, 0.5);
  const auto all = runs(fine.coast);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].size(), 5u);
  EXPECT_EQ(all[1].size(), 6u);
  EXPECT_EQ(runs(fine.fill).front().size(), 11u);  // ten points and the closing one
}

}  // namespace
}  // namespace tomq
