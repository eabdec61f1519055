/*
 * Converts pointer positions to knob steps, and steps to drawing angles, in single precision where
 * angles are stored.
 */
#include "panels/knob_math.h"

#include <cmath>

namespace tomq::knob {

float pointerAngle(float x, float y, float w, float h) {
  return std::atan2(h / 2.0f - y, x - w / 2.0f);  // float overload: single precision
}

int stepFromAngle(float angle) {
  return kdw::stepFromBearing((P - angle) * 180 / P - 90);  // clockwise from north, [-90, 270)
}

// Step 58 is 45° clockwise from north, which comes out as P / 4.
float lobeAngle(int knobStep) {
  if (knobStep == 0) return 1.5707964f;
  return static_cast<float>(P - (knobStep * 180 / 232.0 + 90) * P / 180);
}

double nullLineAngle(float phi) { return (P - phi) * 180 / P - 90; }

}  // namespace tomq::knob
