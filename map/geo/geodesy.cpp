/*
 * Solves geodesics with GeographicLib, converting its metres to km and its signed azimuths to [0,
 * 360). AzimuthalMap uses these solutions for forward() and reverse(), while forwardDrawn() works
 * with plain trigonometry on the centre's sine and cosine, computed once in the constructor.
 */
#include "map/geo/geodesy.h"

#include <GeographicLib/Geodesic.hpp>
#include <cmath>

namespace tomq::geo {

namespace {

const GeographicLib::Geodesic& wgs84() { return GeographicLib::Geodesic::WGS84(); }

double normalBearing(double azimuth) {
  double b = std::fmod(azimuth, 360.0);
  if (b < 0) b += 360.0;
  // A tiny negative value plus 360 can round to 360 itself, which lies outside the range.
  return b >= 360.0 ? 0.0 : b;
}

}  // namespace

Path shortPath(const GeoPoint& from, const GeoPoint& to) {
  double s12 = 0, azi1 = 0, azi2 = 0;
  wgs84().Inverse(from.lat, from.lon, to.lat, to.lon, s12, azi1, azi2);
  return {normalBearing(azi1), s12 / 1000.0};
}

GeoPoint travel(const GeoPoint& from, double bearing, double km) {
  GeoPoint p;
  wgs84().Direct(from.lat, from.lon, bearing, km * 1000.0, p.lat, p.lon);
  return p;
}

double halfMeridianKm() {
  // Solved on the first call and kept, since forwardDrawn() asks for it per point.
  static const double km = [] {
    double s12 = 0, a1 = 0, a2 = 0;
    wgs84().Inverse(90, 0, -90, 0, s12, a1, a2);
    return s12 / 1000.0;  // pole to pole along a meridian
  }();
  return km;
}

AzimuthalMap::AzimuthalMap(const GeoPoint& centre)
    : centre_(centre),
      sinLat_(std::sin(centre.lat * M_PI / 180)),
      cosLat_(std::cos(centre.lat * M_PI / 180)) {}

MapPoint AzimuthalMap::forwardDrawn(const GeoPoint& p) const {
  const double lat = p.lat * M_PI / 180, dlon = (p.lon - centre_.lon) * M_PI / 180;
  const double sl = std::sin(lat), cl = std::cos(lat), sd = std::sin(dlon), cd = std::cos(dlon);
  // Central angle and bearing from the centre.
  const double east = cl * sd;
  const double north = cosLat_ * sl - sinLat_ * cl * cd;
  // Both terms are at most 1: sqrt needs none of hypot's care against overflow.
  const double h = std::sqrt(east * east + north * north);
  // atan2 of sine and cosine stays accurate for angles near 0 and near pi, where an arc cosine
  // would lose digits.
  const double c = std::atan2(h, sinLat_ * sl + cosLat_ * cl * cd);
  // Without a direction the division below would be 0 / 0. The antipode lies on the whole rim, so
  // one rim point, due south, stands for it.
  if (h == 0) return {0, c > 1 ? -halfMeridianKm() : 0};  // the centre, or its antipode
  // A central angle of pi / 2 lands halfway to the rim, about 10002 km out.
  const double r = c / M_PI * halfMeridianKm();
  return {r * east / h, r * north / h};
}

MapPoint AzimuthalMap::forward(const GeoPoint& p) const {
  double s12 = 0, azi1 = 0, azi2 = 0;
  wgs84().Inverse(centre_.lat, centre_.lon, p.lat, p.lon, s12, azi1, azi2);
  const double a = azi1 * M_PI / 180.0;
  return {s12 / 1000.0 * std::sin(a), s12 / 1000.0 * std::cos(a)};
}

GeoPoint AzimuthalMap::reverse(const MapPoint& m) const {
  const Path path = pathTo(m);
  return travel(centre_, path.bearing, path.km);
}

Path AzimuthalMap::pathTo(const MapPoint& m) {
  const double km = std::hypot(m.x, m.y);
  if (km == 0) return {0, 0};
  // x comes first because bearings run clockwise from north: x = -1, y = 0 gives -90, normalised
  // to 270.
  return {normalBearing(std::atan2(m.x, m.y) * 180.0 / M_PI), km};
}

}  // namespace tomq::geo
