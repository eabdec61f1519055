/*
 * Reads land outlines from a binary block and projects them for drawing. parse() stores the points
 * of all rings end to end as 16-bit coordinates, with a table of where each ring starts. project()
 * keeps that indexing for its map coordinates and adds a coast flag for each point's outgoing edge
 * and an antipode flag for each ring.
 */
#include "map/geo/world_data.h"

#include <cmath>
#include <cstring>

namespace tomq::geo {

namespace {

// The 16-bit range spans the whole earth: 0 is -180 or -90 degrees, 65535 is +180 or +90.
constexpr std::uint16_t kMax = 65535;
// Neighbouring outline points lie a few km apart; a projected jump this long means the
// edge passes near the antipode, where the map turns inside out.
constexpr double kJumpKm = 3000;

std::uint32_t u32(const unsigned char* p) {
  // The top byte is made unsigned before the shift, as from 0x80 up it would reach the sign bit of
  // an int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

WorldData WorldData::parse(std::string_view bytes) {
  WorldData w;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // Failure returns a fresh object, so rings read before the error are not handed out.
  auto fail = [&](const char* why) {
    WorldData empty;
    empty.error_ = why;
    return empty;
  };
  // The length is tested first, which makes all 12 header bytes readable.
  if (n < 12 || std::memcmp(p, "TQWM", 4) != 0) return fail("not a map data file");
  if (u16(p + 4) != 1) return fail("map data of an unknown version");
  const std::uint32_t rings = u32(p + 8);
  std::size_t at = 12;
  // The leading 0 lets ring r span starts_[r] to starts_[r + 1], so the table has one entry more
  // than there are rings.
  w.starts_.push_back(0);
  for (std::uint32_t r = 0; r < rings; ++r) {
    if (n - at < 4) return fail("map data cut short");
    const std::uint32_t count = u32(p + at);
    at += 4;
    if (count < 3) return fail("map data with a ring under 3 points");
    // Dividing the bytes left avoids an overflow that multiplying a huge count could cause. It
    // also keeps at from passing n, so n - at cannot wrap.
    if ((n - at) / 4 < count) return fail("map data cut short");
    for (std::uint32_t i = 0; i < count; ++i, at += 4) {
      w.lon_.push_back(u16(p + at));
      w.lat_.push_back(u16(p + at + 2));
    }
    w.starts_.push_back(static_cast<std::uint32_t>(w.lon_.size()));
  }
  if (at != n) return fail("map data with bytes after its end");
  return w;
}

GeoPoint WorldData::point(std::size_t i) const {
  return {lat_[i] * 180.0 / kMax - 90.0, lon_[i] * 360.0 / kMax - 180.0};
}

bool WorldData::cutAfter(std::size_t i, std::size_t next) const {
  // An edge running along the 180 degree meridian or the bottom of the latitude range comes from
  // cutting the map open and is no coast.
  const bool meridian = (lon_[i] == 0 || lon_[i] == kMax) && lon_[i] == lon_[next];
  const bool pole = lat_[i] == 0 && lat_[next] == 0;
  return meridian || pole;
}

bool WorldData::ringContains(std::size_t ring, const GeoPoint& p) const {
  // The place is scaled to stored units once, rather than converting every outline point to
  // degrees.
  const double px = (p.lon + 180.0) * kMax / 360.0, py = (p.lat + 90.0) * kMax / 180.0;
  bool inside = false;
  const std::size_t b = starts_[ring], e = starts_[ring + 1];
  // j starts at the last point, so the closing edge is tested too.
  for (std::size_t i = b, j = e - 1; i < e; j = i++) {
    const double xi = lon_[i], yi = lat_[i], xj = lon_[j], yj = lat_[j];
    // Each edge crossed by a ray towards the east flips the result. Comparing both ends with the
    // same strict test counts a shared corner once and skips level edges, whose yj - yi would be a
    // zero divisor.
    if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

std::size_t WorldData::bytes() const {
  return starts_.capacity() * sizeof(std::uint32_t) + (lon_.capacity() + lat_.capacity()) * 2;
}

std::size_t ProjectedLand::bytes() const {
  return (x.capacity() + y.capacity()) * sizeof(float) + starts.capacity() * 4 +
         (coastAfter.capacity() + aroundAntipode.capacity()) / 8;
}

ProjectedLand project(const WorldData& world, const AzimuthalMap& map) {
  ProjectedLand land;
  land.x.reserve(world.pointCount());
  land.y.reserve(world.pointCount());
  land.coastAfter.reserve(world.pointCount());
  land.starts.reserve(world.ringCount() + 1);
  land.starts.push_back(0);
  const GeoPoint& c = map.centre();
  // The longitude moves half a turn towards the other side to stay in range: 51.5, 7 gives -51.5,
  // -173.
  const GeoPoint antipode{-c.lat, c.lon > 0 ? c.lon - 180 : c.lon + 180};
  for (std::size_t r = 0; r < world.ringCount(); ++r) {
    const std::size_t b = world.ringBegin(r), e = world.ringEnd(r);
    for (std::size_t i = b; i < e; ++i) {
      const MapPoint m = map.forwardDrawn(world.point(i));
      land.x.push_back(static_cast<float>(m.x));
      land.y.push_back(static_cast<float>(m.y));
    }
    // A second loop, because an edge needs the next point already projected; the last point joins
    // back to the ring's first.
    for (std::size_t i = b; i < e; ++i) {
      const std::size_t next = i + 1 < e ? i + 1 : b;
      const double dx = land.x[next] - land.x[i], dy = land.y[next] - land.y[i];
      land.coastAfter.push_back(dx * dx + dy * dy <= kJumpKm * kJumpKm && !world.cutAfter(i, next));
    }
    // Tested in unprojected coordinates, since the antipode has no single point on the map.
    land.aroundAntipode.push_back(world.ringContains(r, antipode));
    land.starts.push_back(static_cast<std::uint32_t>(land.x.size()));
  }
  return land;
}

}  // namespace tomq::geo
