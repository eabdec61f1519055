/*
 * Folds bearings into a half turn and leaves the step arithmetic to kdw; the two conversions
 * subtract and add the same north offset.
 */
#include "map/geo/axis.h"

#include <cmath>

#include "link/kdw.h"

namespace tomq::geo {

double foldToAxis(double bearing) {
  double a = std::fmod(bearing, 180.0);
  // fmod keeps the sign: -10 becomes 170.
  if (a < 0) a += 180.0;
  return a >= 180.0 ? 0.0 : a;  // -1e-18 + 180 rounds to 180
}

int stepForBearing(double trueBearing, double northOffset) {
  return kdw::nearestStep(foldToAxis(trueBearing - northOffset));
}

double axisOfStep(int step, double northOffset) {
  return foldToAxis(kdw::stepAngle(step) + northOffset);
}

}  // namespace tomq::geo
