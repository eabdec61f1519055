// The TNX is an axis, not a heading: 232 steps turn it half round, and a bearing and
// its opposite are the same step. These turn true bearings into steps and back, with
// the installation's north offset (the true bearing of its step-232 axis).
#pragma once

namespace tomq::geo {

inline constexpr int kAxisSteps = 232;

// A bearing in degrees (any finite value) folded onto the axis: [0, 180).
double foldToAxis(double bearing);

// The step that points the axis nearest to a true bearing: 1..232 (the north-south
// axis is step 232; step 0 would switch the TNX off).
int stepForBearing(double trueBearing, double northOffset = 0);

// The true bearing [0, 180) of the axis at a step.
double axisOfStep(int step, double northOffset = 0);

// `delta` notches of the knob's wheel from a step (positive clockwise), each wrapping
// as the wheel does: below 1 to 232, above 232 round to 1.
int stepBy(int step, int delta);

}  // namespace tomq::geo
