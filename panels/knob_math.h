// Angle arithmetic of the TNX knob on the screen: where the pointer is, which step
// that is, and where the lobes and the null line are drawn. The step counting itself
// (232 steps per half turn) is the KDW's, in link/kdw.h.
#pragma once

#include "link/kdw.h"

namespace tomq::knob {

// Half-turn constant; a double literal slightly larger than pi, used by every formula.
inline constexpr double P = 3.141592654;
// Least pointer movement (rad) that produces a new step.
inline constexpr double kStepThreshold = P / kdw::kStepsPerHalfTurn;

// Pointer angle (rad, counter-clockwise from east, single precision) of the point
// (x, y) in the coordinates of a knob of size w x h.
float pointerAngle(float x, float y, float w, float h);

// Knob step 0..232 from the absolute direction of the pointer (angle from pointerAngle).
int stepFromAngle(float angle);

// Lobe direction (rad, counter-clockwise from east) for a knob step.
float lobeAngle(int knobStep);

// Rotation of the null line in degrees (clockwise positive) for a lobe direction.
double nullLineAngle(float phi);

}  // namespace tomq::knob
