// The TNX is an axis, not a heading: a bearing and its opposite are the same step.
// These fold true bearings onto the axis and turn them into steps and back with the
// KDW's step arithmetic, allowing for the installation's north offset (the true
// bearing of its step-232 axis).
#pragma once

namespace tomq::geo {

// A bearing in degrees (any finite value) folded onto the axis: [0, 180).
double foldToAxis(double bearing);

// The step that points the axis nearest to a true bearing: 1..232 (the north-south
// axis is step 232; step 0 would switch the TNX off).
int stepForBearing(double trueBearing, double northOffset = 0);

// The true bearing [0, 180) of the axis at a step.
double axisOfStep(int step, double northOffset = 0);

}  // namespace tomq::geo
