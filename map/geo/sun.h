// The sun's place for the day/night terminator: the point where it stands overhead
// at a moment, and its elevation seen from any place. The low-precision solar
// coordinates of the astronomical almanacs (mean elements with the equation of
// centre, nutation and aberration in longitude): about 0.01° in declination and a few
// seconds in the equation of time for the years 1900 to 2100.
#pragma once

#include <cstdint>

#include "map/geo/geodesy.h"

namespace tomq::geo {

struct SunPosition {
  double declination = 0;     // degrees: the latitude where the sun is overhead
  double equationOfTime = 0;  // minutes: apparent minus mean solar time
  GeoPoint subsolar;          // where the sun stands overhead
};

// The sun at a moment given as seconds since 1970-01-01 00:00 UTC.
SunPosition sunAt(double unixSeconds);

// The sun's elevation in degrees above the horizon of a place (no refraction).
double solarElevation(const SunPosition& sun, const GeoPoint& place);

// The grey-line band: the twilight on both sides of the terminator, from the sun's
// upper edge at the horizon down to the end of civil twilight.
inline constexpr double kGreyLineHigh = 0.0;
inline constexpr double kGreyLineLow = -6.0;

}  // namespace tomq::geo
