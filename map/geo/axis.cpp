#include "map/geo/axis.h"

#include <cmath>
#include <cstdlib>

namespace tomq::geo {

double foldToAxis(double bearing) {
  double a = std::fmod(bearing, 180.0);
  if (a < 0) a += 180.0;
  return a >= 180.0 ? 0.0 : a;  // -1e-18 + 180 rounds to 180
}

int stepForBearing(double trueBearing, double northOffset) {
  const int step =
      static_cast<int>(std::lround(foldToAxis(trueBearing - northOffset) * kAxisSteps / 180.0));
  return step == 0 ? kAxisSteps : step;  // 0 and 232 are the same axis
}

double axisOfStep(int step, double northOffset) {
  return foldToAxis(step * 180.0 / kAxisSteps + northOffset);
}

int stepBy(int step, int delta) {
  // Notch by notch, as the knob's wheel wraps: below 1 to 232, above 232 round again.
  for (int i = 0; i < std::abs(delta); ++i) {
    step += delta > 0 ? 1 : -1;
    if (step <= 0) {
      step = kAxisSteps;
    } else if (step > kAxisSteps) {
      step -= kAxisSteps;
    }
  }
  return step;
}

}  // namespace tomq::geo
