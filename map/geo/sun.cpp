/*
 * Turns a Unix time into the point where the sun stands overhead, once per moment, and finds the
 * elevation at other places from that result, using only its declination and subsolar longitude.
 */
#include "map/geo/sun.h"

#include <cmath>

namespace tomq::geo {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180;

double wrap360(double d) {
  d = std::fmod(d, 360.0);
  return d < 0 ? d + 360 : d;
}

double wrap180(double d) {
  // The result runs from -180 up to but not including 180: 190 becomes 370, wraps to 10 and gives
  // -170.
  d = wrap360(d + 180) - 180;
  return d;
}

}  // namespace

SunPosition sunAt(double unixSeconds) {
  // Julian centuries from J2000.0 (2000-01-01 12:00 TT; UTC is close enough here).
  const double jd = unixSeconds / 86400.0 + 2440587.5;
  // 1970-01-01 00:00 gives -10957.5 / 36525 = -0.3.
  const double t = (jd - 2451545.0) / 36525.0;
  const double meanLongitude = wrap360(280.46646 + t * (36000.76983 + t * 0.0003032));
  const double meanAnomaly = 357.52911 + t * (35999.05029 - 0.0001537 * t);
  const double eccentricity = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
  const double m = meanAnomaly * kRad;
  const double centre = std::sin(m) * (1.914602 - t * (0.004817 + 0.000014 * t)) +
                        std::sin(2 * m) * (0.019993 - 0.000101 * t) + std::sin(3 * m) * 0.000289;
  const double omega = (125.04 - 1934.136 * t) * kRad;
  const double apparentLongitude = meanLongitude + centre - 0.00569 - 0.00478 * std::sin(omega);
  const double meanObliquity =
      23.0 + (26.0 + (21.448 - t * (46.815 + t * (0.00059 - t * 0.001813))) / 60.0) / 60.0;
  const double obliquity = (meanObliquity + 0.00256 * std::cos(omega)) * kRad;

  SunPosition s;
  s.declination = std::asin(std::sin(obliquity) * std::sin(apparentLongitude * kRad)) / kRad;
  const double y = std::pow(std::tan(obliquity / 2), 2);
  const double l0 = meanLongitude * kRad;
  const double e = eccentricity;
  s.equationOfTime =
      4 / kRad *
      (y * std::sin(2 * l0) - 2 * e * std::sin(m) + 4 * e * y * std::sin(m) * std::cos(2 * l0) -
       0.5 * y * y * std::sin(4 * l0) - 1.25 * e * e * std::sin(2 * m));
  // fmod() keeps the sign of a time before 1970: -60 s gives -1 minute, which becomes 1439.
  const double utcMinutes = std::fmod(unixSeconds, 86400.0) / 60.0;
  // With an equation of time of 0, 720 minutes put the sun at longitude 0 and 1080 at -90: one
  // degree west every 4 minutes.
  const double minutes = utcMinutes < 0 ? utcMinutes + 1440 : utcMinutes;
  // Where the apparent solar time is noon.
  s.subsolar = {s.declination, wrap180(-(minutes + s.equationOfTime - 720) / 4)};
  return s;
}

double solarElevation(const SunPosition& sun, const GeoPoint& place) {
  const double lat = place.lat * kRad, dec = sun.declination * kRad;
  const double hourAngle = (place.lon - sun.subsolar.lon) * kRad;
  const double s =
      std::sin(lat) * std::sin(dec) + std::cos(lat) * std::cos(dec) * std::cos(hourAngle);
  // Rounding can carry the sum just past 1 with the sun overhead, where asin() would return NaN.
  return std::asin(std::fmax(-1.0, std::fmin(1.0, s))) / kRad;
}

}  // namespace tomq::geo
