// The land outlines of the map: rings of quantised longitude/latitude pairs, read from
// the program's compact binary (made by tools/world-map), and their projection onto
// the station's azimuthal-equidistant map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "map/geo/geodesy.h"

namespace tomq::geo {

class WorldData {
 public:
  // Reads the binary; on any fault (wrong mark or version, counts that overrun the
  // data, rings under 3 points) it stays empty and error() says why.
  static WorldData parse(std::string_view bytes);

  std::size_t ringCount() const { return starts_.empty() ? 0 : starts_.size() - 1; }
  std::size_t pointCount() const { return lon_.size(); }
  std::size_t ringBegin(std::size_t ring) const { return starts_[ring]; }
  std::size_t ringEnd(std::size_t ring) const { return starts_[ring + 1]; }
  GeoPoint point(std::size_t i) const;
  // The edge from point i to the next of its ring is a cut of the data (along the
  // 180° meridian or the south pole's parallel), not coast.
  bool cutAfter(std::size_t i, std::size_t next) const;
  // The place lies inside the ring (taken as a polygon in longitude and latitude,
  // which the data's rings are: cut at the 180° meridian, closed along the pole).
  bool ringContains(std::size_t ring, const GeoPoint& p) const;
  const std::string& error() const { return error_; }
  std::size_t bytes() const;

 private:
  std::vector<std::uint32_t> starts_;  // ring r is [starts_[r], starts_[r + 1])
  std::vector<std::uint16_t> lon_, lat_;
  std::string error_;
};

// The land projected for one station: km coordinates in single precision (plenty at
// map scale) with each ring's extent.
struct ProjectedLand {
  std::vector<float> x, y;
  std::vector<std::uint32_t> starts;
  // Edges to draw as coast: false for cuts and for jumps across the antipode's
  // neighbourhood, where neighbouring points land on opposite sides of the map.
  std::vector<bool> coastAfter;
  // The ring encloses the antipode: on the map its inside lies outside it, so filling
  // (even-odd) takes the map's rim as well.
  std::vector<bool> aroundAntipode;
  std::size_t bytes() const;
};

ProjectedLand project(const WorldData& world, const AzimuthalMap& map);

}  // namespace tomq::geo
