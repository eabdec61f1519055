// Bearings, distances, locators and the fold onto the TNX's axis.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "map/geo/axis.h"
#include "map/geo/geodesy.h"
#include "map/geo/locator.h"
#include "map/geo/sun.h"

namespace tomq::geo {
namespace {

double dms(double d, double m, double s) { return d + m / 60 + s / 3600; }

// Published geodesic values: Geoscience Australia's Flinders Peak to Buninyong (short),
// the GeodSolve manual's JFK to Singapore Changi (over the pole region), Karney's
// nearly antipodal example from "Algorithms for geodesics", and Flinders Peak to
// Buninyong moved 35.8° east so that the pair straddles the 180° meridian (a
// geodesic does not change when both ends move along the parallels alike).
TEST(Geodesy, ShortPathMatchesPublishedValues) {
  struct Case {
    const char* what;
    GeoPoint from, to;
    double bearing, km, bearingTol, kmTol;
  };
  const GeoPoint flinders{-dms(37, 57, 3.72030), dms(144, 25, 29.52440)};
  const GeoPoint buninyong{-dms(37, 39, 10.15610), dms(143, 55, 35.38390)};
  const Case cases[] = {
      {"short", flinders, buninyong, dms(306, 52, 5.37), 54.972271, 1e-5, 1e-5},
      {"polar",
       {dms(40, 38, 23), -dms(73, 46, 44)},
       {dms(1, 21, 33), dms(103, 59, 22)},
       dms(3, 18, 29.9),
       15347.628,
       0.05 / 3600,
       0.001},
      {"nearly antipodal", {-30, 0}, {29.9, 179.8}, 161.890524736, 19989.832827610, 1e-8, 1e-6},
      {"across 180°",
       {flinders.lat, flinders.lon + 35.8 - 360},
       {buninyong.lat, buninyong.lon + 35.8},
       dms(306, 52, 5.37),
       54.972271,
       1e-5,
       1e-5},
  };
  for (const Case& c : cases) {
    const Path p = shortPath(c.from, c.to);
    EXPECT_NEAR(p.bearing, c.bearing, c.bearingTol) << c.what;
    EXPECT_NEAR(p.km, c.km, c.kmTol) << c.what;
  }
}

// The map's centre sees every place at its geodesic bearing and distance, and a map
// point leads back to the place it came from.
TEST(Geodesy, MapKeepsBearingAndDistanceFromTheCentre) {
  const AzimuthalMap map({dms(40, 38, 23), -dms(73, 46, 44)});
  for (const GeoPoint to : {GeoPoint{dms(1, 21, 33), dms(103, 59, 22)}, GeoPoint{-33.9, 151.2},
                            GeoPoint{51.47, -0.46}, GeoPoint{-40.6, 106.2}}) {
    const MapPoint m = map.forward(to);
    const Path onMap = AzimuthalMap::pathTo(m), direct = shortPath(map.centre(), to);
    EXPECT_NEAR(onMap.bearing, direct.bearing, 1e-9);
    EXPECT_NEAR(onMap.km, direct.km, 1e-6);
    // The drawn land keeps within 0.5 % of the exact map, except close to the antipode,
    // where sphere and ellipsoid disagree on the direction itself.
    const MapPoint drawn = map.forwardDrawn(to);
    if (direct.km < 19000) {
      EXPECT_LT(std::hypot(drawn.x - m.x, drawn.y - m.y), 0.005 * direct.km);
    }
    const GeoPoint back = map.reverse(m);
    EXPECT_NEAR(back.lat, to.lat, 1e-7);
    EXPECT_NEAR(back.lon, to.lon, 1e-7);
  }
  EXPECT_NEAR(halfMeridianKm(), 20003.931, 0.001);
}

TEST(Axis, BearingsFoldOntoTheAxisAndTheNearestStep) {
  struct Case {
    double bearing, offset, axis;
    int step;
  };
  const Case cases[] = {
      {0, 0, 0, 232},
      {90, 0, 90, 116},
      {179.9, 0, 179.9, 232},
      {180, 0, 0, 232},
      {270, 0, 90, 116},
      {359.9, 0, 179.9, 232},
      {45, 0, 45, 58},
      {225, 0, 45, 58},
      {-90, 0, 90, 116},
      {720.5, 0, 0.5, 1},
      {0.38, 0, 0.38, 232},
      {0.39, 0, 0.39, 1},
      // An installation whose step 232 points at true 10°: true 100° is its 90°.
      {100, 10, 90, 116},
      {5, 10, 175, 226},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(foldToAxis(c.bearing - c.offset), c.axis, 1e-9) << c.bearing;
    EXPECT_EQ(stepForBearing(c.bearing, c.offset), c.step) << c.bearing << " offset " << c.offset;
  }
  EXPECT_DOUBLE_EQ(axisOfStep(116, 10), 100);
  EXPECT_DOUBLE_EQ(axisOfStep(232, 0), 0);
  EXPECT_DOUBLE_EQ(axisOfStep(226, 10), foldToAxis(226 * 180.0 / 232 + 10));
}

TEST(Locator, CentresOfValidLocators) {
  struct Case {
    const char* text;
    double lat, lon;
  };
  const Case cases[] = {
      {"JO31", 51.5, 7},
      {"jo31", 51.5, 7},
      {"JO31le", 51.1875, 6.958333333},
      {"  jO31Le ", 51.1875, 6.958333333},
      {"JO31le44", dms(51, 10, 0) + 15.0 / 3600 * 4 + 7.5 / 3600,
       6.916666667 + 30.0 / 3600 * 4 + 15.0 / 3600},
      {"JO31le44ab", dms(51, 10, 0) + 60.0 / 3600 + 0.625 / 3600 * 1 + 0.3125 / 3600,
       6.916666667 + 120.0 / 3600 + 0 + 0.625 / 3600},
      {"AA00", -89.5, -179},
      {"RR99xx99xx", 90 - 0.3125 / 3600, 180 - 0.625 / 3600},
  };
  for (const Case& c : cases) {
    const auto p = locatorCentre(c.text);
    ASSERT_TRUE(p) << c.text;
    EXPECT_NEAR(p->lat, c.lat, 1e-8) << c.text;
    EXPECT_NEAR(p->lon, c.lon, 1e-8) << c.text;
  }
  EXPECT_EQ(locatorOf({51.1875, 6.958333333}), "JO31le");
  EXPECT_EQ(locatorOf({51.1875, 6.958333333}, 4), "JO31");
  EXPECT_EQ(locatorOf({-89.99999, -179.99999}, 10), "AA00aa00aa");
  EXPECT_EQ(locatorOf({90, 179.99999}, 6), "RR99xx");
  EXPECT_EQ(locatorOf({0, 180}, 4), "AJ00");  // 180° east is 180° west
}

TEST(Locator, JunkIsNoPlace) {
  for (const char* junk :
       {"", "J", "JO3", "JO31l", "JO31le4", "JO31le44a", "JO31le44ab1", "SO31", "JS31", "JOA1",
        "JO31ye", "JO31ly", "JO31leA4", "JO31le44yb", "JO31 le", "ÄÖ31", "JO31le44ab00"}) {
    EXPECT_FALSE(locatorCentre(junk)) << junk;
  }
}

TEST(Locator, TypedPlaces) {
  struct Case {
    const char* text;
    double lat, lon;
  };
  const Case good[] = {
      {"51.47, -0.46", 51.47, -0.46},  {"51.47 -0.46", 51.47, -0.46},
      {"51.47;-0.46", 51.47, -0.46},   {"51.47N 0.46W", 51.47, -0.46},
      {"33.9s, 151.2e", -33.9, 151.2}, {"+10 +20", 10, 20},
      {"-90, 180", -90, 180},          {" io91 ", 51.5, -1},
  };
  for (const Case& c : good) {
    const PlaceResult r = parsePlace(c.text);
    ASSERT_TRUE(r.place) << c.text << ": " << r.error;
    EXPECT_NEAR(r.place->lat, c.lat, 1e-9) << c.text;
    EXPECT_NEAR(r.place->lon, c.lon, 1e-9) << c.text;
    EXPECT_TRUE(r.error.empty());
  }
  for (const char* junk : {"", "   ", "51.47", "51.47,", "91, 0", "0, 180.5", "-10S 5E", "1e999 0",
                           "nan 0", "10 20 30", "10,,20x", "JO31x", "hello", "0x10 0"}) {
    const PlaceResult r = parsePlace(junk);
    EXPECT_FALSE(r.place) << junk;
    EXPECT_FALSE(r.error.empty()) << junk;
  }
}

// The sun against the almanac: the declination at the 2024 equinoxes and solstices
// (their published moments, to the minute), the equation of time near its extremes and
// its zero crossings, and the terminator through the poles at an equinox.
TEST(Sun, MatchesPublishedPositions) {
  struct Case {
    const char* what;
    const char* utc;                     // ISO 8601
    double declination, equationOfTime;  // degrees, minutes; NAN: not published here
    double equationTolerance = 0.3;      // minutes
  };
  const Case cases[] = {
      {"March equinox", "2024-03-20T03:06:00Z", 0.0, NAN},
      {"June solstice", "2024-06-20T20:51:00Z", 23.436, NAN},
      {"September equinox", "2024-09-22T12:44:00Z", 0.0, NAN},
      {"December solstice", "2024-12-21T09:21:00Z", -23.436, NAN},
      {"equation of time least", "2024-02-11T12:00:00Z", NAN, -14.2},
      {"equation of time greatest", "2024-11-03T12:00:00Z", NAN, 16.45},
      // The almanacs give the day of each zero; the equation moves up to half a minute a day.
      {"equation of time zero in April", "2024-04-15T12:00:00Z", NAN, 0.0, 0.5},
      {"equation of time zero in June", "2024-06-13T12:00:00Z", NAN, 0.0, 0.5},
      {"equation of time zero in September", "2024-09-01T12:00:00Z", NAN, 0.0, 0.5},
      {"equation of time zero in December", "2024-12-25T12:00:00Z", NAN, 0.0, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::tm tm{};
    ASSERT_TRUE(strptime(c.utc, "%Y-%m-%dT%H:%M:%SZ", &tm));
    const double t = static_cast<double>(timegm(&tm));
    const SunPosition sun = sunAt(t);
    // A minute moves the declination by at most 0.0003° near an equinox.
    if (!std::isnan(c.declination)) {
      EXPECT_NEAR(sun.declination, c.declination, 0.01);
    }
    if (!std::isnan(c.equationOfTime)) {
      EXPECT_NEAR(sun.equationOfTime, c.equationOfTime, c.equationTolerance);
    }
    // The sun is overhead at the sub-solar point, and on the horizon a quarter of the
    // earth away from it in any direction.
    EXPECT_NEAR(solarElevation(sun, sun.subsolar), 90, 0.01);
    for (double bearing : {0.0, 90.0, 200.0, 300.0}) {
      const double lat =
          std::asin(std::cos(sun.declination * M_PI / 180) * std::cos(bearing * M_PI / 180)) * 180 /
          M_PI;
      const double lon =
          sun.subsolar.lon +
          std::atan2(std::sin(bearing * M_PI / 180) * std::cos(sun.declination * M_PI / 180),
                     -std::sin(sun.declination * M_PI / 180) * std::sin(lat * M_PI / 180)) *
              180 / M_PI;
      EXPECT_NEAR(solarElevation(sun, {lat, lon}), 0, 0.01) << "bearing " << bearing;
    }
  }
  // At the equinox the terminator runs through both poles.
  const SunPosition march = sunAt(1710903960);  // 2024-03-20 03:06 UTC
  EXPECT_NEAR(solarElevation(march, {90, 0}), 0, 0.02);
  EXPECT_NEAR(solarElevation(march, {-90, 0}), 0, 0.02);
  // At 12:00 UTC the sun stands over the meridian its equation of time moves it to.
  const SunPosition noon = sunAt(1718884800);  // 2024-06-20 12:00 UTC
  EXPECT_NEAR(noon.subsolar.lon, -noon.equationOfTime / 4, 1e-9);
  EXPECT_NEAR(noon.subsolar.lat, noon.declination, 1e-12);
}

}  // namespace
}  // namespace tomq::geo
