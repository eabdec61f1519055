// Knob arithmetic: pointer direction to step, drawing angles.
#include "panels/knob_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tomq::knob {
namespace {

// Checks the knob's arithmetic both ways: a bearing becomes a point, the point an angle and the
// angle a step from 0 to 232, while the last test turns steps back into drawing angles. The scale
// fills half a turn, so opposite directions share a step: bearings 10 and 190 both give 12.
constexpr float kSize = 360.0f;

// Pointer angle of a point at `bearing` degrees clockwise from north, `radius` from
// the centre of a 360 x 360 knob.
float angleAtBearing(double bearing, double radius = 150) {
  const double rad = bearing * M_PI / 180;
  const float x = static_cast<float>(kSize / 2 + radius * std::sin(rad));
  // Screen y grows downward, hence the minus: bearing 90 gives the point (330, 180), due east.
  const float y = static_cast<float>(kSize / 2 - radius * std::cos(rad));
  return pointerAngle(x, y, kSize, kSize);
}

struct BearingCase {
  double bearing;
  int step;
};

class BearingTable : public ::testing::TestWithParam<BearingCase> {};

TEST_P(BearingTable, PointerDirectionGivesStep) {
  EXPECT_EQ(stepFromAngle(angleAtBearing(GetParam().bearing)), GetParam().step)
      << "bearing " << GetParam().bearing;
}

// The cases close to vertical pin the ends of the scale: 359 gives 231 but 359.5 gives 0, and
// 180.5 gives 232 but 181 gives 1.
INSTANTIATE_TEST_SUITE_P(
    Examples, BearingTable,
    ::testing::Values(BearingCase{0.5, 0}, BearingCase{359.5, 0}, BearingCase{10, 12},
                      BearingCase{30, 38}, BearingCase{100, 128}, BearingCase{179, 230},
                      BearingCase{179.5, 231}, BearingCase{180.5, 232}, BearingCase{181, 1},
                      BearingCase{190, 12}, BearingCase{200, 25}, BearingCase{300, 155},
                      BearingCase{330, 194}, BearingCase{359, 231}, BearingCase{90, 116},
                      BearingCase{90.5, 116}, BearingCase{270.5, 117}));

TEST(KnobMath, AngleIsCounterClockwiseFromEast) {
  EXPECT_FLOAT_EQ(pointerAngle(300, 180, kSize, kSize), 0.0f);
  EXPECT_FLOAT_EQ(pointerAngle(180, 60, kSize, kSize), static_cast<float>(M_PI / 2));
  // Due west has to come out as +pi, not -pi.
  EXPECT_FLOAT_EQ(pointerAngle(60, 180, kSize, kSize), static_cast<float>(M_PI));
}

TEST(KnobMath, StepThresholdIsOneStepOfTheHalfTurnConstant) {
  // The value is 3.141592654 / 232; M_PI / 232 differs by more than this comparison allows.
  EXPECT_DOUBLE_EQ(kStepThreshold, 0.013541347646551724);
}

TEST(KnobMath, LobeAndNullLineAngles) {
  EXPECT_FLOAT_EQ(lobeAngle(0), 1.5707964f);
  EXPECT_NEAR(lobeAngle(116), 0.0f, 1e-6);
  EXPECT_NEAR(lobeAngle(232), static_cast<float>(-M_PI / 2), 1e-6);
  for (int step : {1, 58, 116, 200, 232}) {
    // Step 58 is a quarter of the scale, so its line stands at 45 degrees.
    EXPECT_NEAR(nullLineAngle(lobeAngle(step)), step * 180.0 / 232, 1e-4) << step;
  }
  EXPECT_NEAR(nullLineAngle(lobeAngle(0)), 0.0, 1e-4);
}

}  // namespace
}  // namespace tomq::knob
