// Angle and step arithmetic of the TNX knob. The knob turns the instrument in 232
// steps per half turn; opposite pointer directions give the same step.
#pragma once

namespace tomq::knob {

// Half-turn constant; a double literal slightly larger than pi, used by every formula.
inline constexpr double P = 3.141592654;
inline constexpr int kSteps = 232;
// Least pointer movement (rad) that produces a new step.
inline constexpr double kStepThreshold = P / kSteps;

// Pointer angle (rad, counter-clockwise from east, single precision) of the point
// (x, y) in the coordinates of a knob of size w x h.
float pointerAngle(float x, float y, float w, float h);

// Knob step 0..232 from the absolute direction of the pointer (angle from pointerAngle).
int stepFromAngle(float angle);

// Knob step 0..232 for a bearing in degrees clockwise from north, in [-90, 270)
// (the pointer's bearing for stepFromAngle).
int stepFromBearing(double bearing);

// One wheel notch: +1 for a positive delta, otherwise -1, wrapped into 1..232.
int wheelStep(int knobStep, int wheelDelta);

// The step byte that goes on the wire: step 0 would switch the TNX off.
inline int sentStep(int knobStep) { return knobStep == 0 ? 1 : knobStep; }

// Lobe direction (rad, counter-clockwise from east) for a knob step.
float lobeAngle(int knobStep);

// Rotation of the null line in degrees (clockwise positive) for a lobe direction.
double nullLineAngle(float phi);

// Degrees shown for a knob step (integer arithmetic, factor 200/257).
int gradDegrees(int knobStep);

}  // namespace tomq::knob
