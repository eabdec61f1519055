// Geodesics on the WGS84 ellipsoid: bearing and distance between two places, and the
// azimuthal-equidistant map centred on the station. Standard C++ and GeographicLib only.
#pragma once

namespace tomq::geo {

struct GeoPoint {
  double lat = 0;  // degrees, north positive, -90..90
  double lon = 0;  // degrees, east positive, -180..180
};

// The short path from one place to another.
struct Path {
  double bearing = 0;  // true bearing at the start, degrees clockwise from north, [0, 360)
  double km = 0;       // length of the geodesic
};

Path shortPath(const GeoPoint& from, const GeoPoint& to);

// The place at a bearing and distance from a start.
GeoPoint travel(const GeoPoint& from, double bearing, double km);

// Half the meridian: the farthest any place lies from another (about 20004 km), the
// radius of the whole-earth map.
double halfMeridianKm();

// Map coordinates in km of the azimuthal-equidistant projection centred on a place:
// x east, y north. The distance from the centre is the geodesic distance and the
// direction from the centre the true bearing, exactly.
struct MapPoint {
  double x = 0;
  double y = 0;
};

class AzimuthalMap {
 public:
  explicit AzimuthalMap(const GeoPoint& centre);
  const GeoPoint& centre() const { return centre_; }
  MapPoint forward(const GeoPoint& p) const;
  // The same on a sphere whose half meridian equals the ellipsoid's: some fifty times
  // faster, and within about 0.5 % of forward(), a few pixels on a whole-earth map.
  // For drawing the tens of thousands of coast points; every bearing and distance the
  // operator reads or turns to comes from forward() and reverse().
  MapPoint forwardDrawn(const GeoPoint& p) const;
  GeoPoint reverse(const MapPoint& m) const;
  // Bearing [0, 360) and distance of a map point as seen from the centre.
  static Path pathTo(const MapPoint& m);

 private:
  GeoPoint centre_;
  double sinLat_ = 0, cosLat_ = 1;
};

}  // namespace tomq::geo
