#include "panels/knob_math.h"

#include <cmath>

namespace tomq::knob {

float pointerAngle(float x, float y, float w, float h) {
  return std::atan2(h / 2.0f - y, x - w / 2.0f);  // float overload: single precision
}

int stepFromAngle(float angle) {
  return stepFromBearing((P - angle) * 180 / P - 90);  // clockwise from north, [-90, 270)
}

int stepFromBearing(double bearing) {
  int v = static_cast<int>(bearing * kSteps / 180);   // cut toward zero
  if (v < 0) {
    v += kSteps;
  } else if (v > kSteps) {
    v -= kSteps;
  }
  return v;
}

int wheelStep(int knobStep, int wheelDelta) {
  int v = wheelDelta > 0 ? knobStep + 1 : knobStep - 1;
  if (v <= 0) {
    v = kSteps;
  } else if (v > kSteps) {
    v -= kSteps;
  }
  return v;
}

float lobeAngle(int knobStep) {
  if (knobStep == 0) return 1.5707964f;
  return static_cast<float>(P - (knobStep * 180 / 232.0 + 90) * P / 180);
}

double nullLineAngle(float phi) { return (P - phi) * 180 / P - 90; }

int gradDegrees(int knobStep) { return knobStep * 200 / 257; }

}  // namespace tomq::knob
