// The KDW's vocabulary: instrument sets from identity bytes, acknowledgement texts,
// step counting.
#include "link/kdw.h"

#include <gtest/gtest.h>

#include <string>

namespace tomq::kdw {
namespace {

TEST(Kdw, IdentityByteNamesTheSetByBits4To6) {
  using S = InstrumentSet;
  // Only bits 4 to 6 count: 0x4F and 0xC0 both leave 0x40 under the mask 0x70, and 0xD7 leaves
  // 0x50. 0x80 leaves zero there, yet it is the TNX alone in both functions, because only a byte
  // that is zero as a whole means no identity.
  const std::pair<std::uint8_t, S> cases[] = {
      {0x40, S::Qms},      {0x4F, S::Qms},      {0xC0, S::Qms},      {0x50, S::TnxVbk},
      {0xD7, S::TnxVbk},   {0x60, S::TnxAlone}, {0x01, S::TnxAlone}, {0x30, S::TnxAlone},
      {0xFF, S::TnxAlone}, {0x80, S::TnxAlone},
  };
  for (const auto& [ident, set] : cases) {
    EXPECT_EQ(setOfIdent(ident), set) << int(ident);
    EXPECT_EQ(reportedSet(ident), set) << int(ident);
  }
  // No identity yet: the display treats it as the TNX alone, the station servers as none.
  EXPECT_EQ(setOfIdent(0), S::TnxAlone);
  EXPECT_EQ(reportedSet(0), S::None);
  EXPECT_EQ(setName(S::TnxVbk), "TNX and VBK set");
}

TEST(Kdw, AckTextNamesEachNegativeCodeOnly) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {1, "Could not set new boot partition!"},
      {2, "NACK_TX_Queue"},
      {3, "NACK_TX_Memory"},
      {4, "Error on data sequence!"},
      {5, "NACK_RX_Time"},
      {6, "Error on data read / write!"},
      {0, ""},
      {7, ""},
      {90, ""},
      {255, ""},
      {-1, ""},
  };
  // Wrapping the result in std::string compares the characters, not two pointers. Codes outside 1
  // to 6 give an empty text.
  for (const auto& [code, text] : cases) EXPECT_EQ(std::string(ackText(code)), text) << code;
}

struct WheelCase {
  int from;
  int delta;
  int to;
};

// Only the sign of the delta counts: 960 still moves one step, and 0 moves back like a negative
// one. Steps run from 1 to 232, so going back from 0 or 1 gives 232.
TEST(Kdw, NextStepIsOneStepAndWraps) {
  const WheelCase cases[] = {{232, 120, 1}, {1, -120, 232}, {0, -120, 232}, {0, 120, 1},
                             {5, 0, 4},     {5, 960, 6},    {5, -960, 4},   {231, 1, 232}};
  for (const auto& c : cases) {
    EXPECT_EQ(nextStep(c.from, c.delta), c.to) << c.from << " " << c.delta;
  }
}

TEST(Kdw, StepZeroGoesOutAsOne) {
  EXPECT_EQ(sentStep(0), 1);
  EXPECT_EQ(sentStep(1), 1);
  EXPECT_EQ(sentStep(232), 232);
}

TEST(Kdw, DegreesUseFactor200Over257) {
  // The result is cut, not rounded: 231 * 200 / 257 is 179.8 and gives 179.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {9, 7}, {116, 90}, {232, 180}, {231, 179}};
  for (const auto& [step, degrees] : cases) EXPECT_EQ(stepDegrees(step), degrees) << step;
}

TEST(Kdw, BearingFoldsIntoTheHalfTurn) {
  // 180 itself stays 232, but anything above it loses 180: 269.9 becomes 89.9, and 89.9 * 232 /
  // 180 = 115.9 is cut to 115.
  const std::pair<double, int> cases[] = {{-90, 116}, {-0.5, 0},  {0, 0},   {0.5, 0},    {90, 116},
                                          {180, 232}, {180.9, 1}, {181, 1}, {269.9, 115}};
  for (const auto& [bearing, step] : cases) EXPECT_EQ(stepFromBearing(bearing), step) << bearing;
}

// Between the angle of the axis and its step, exactly and to the nearest step.
TEST(Kdw, AxisAngleAndNearestStep) {
  // Here the step is rounded: 0.38 degrees is 0.49 steps and falls to 0, which is given as 232,
  // while 0.39 is 0.503 and gives 1.
  const std::pair<double, int> nearest[] = {{0, 232},  {0.38, 232},  {0.39, 1},    {45, 58},
                                            {90, 116}, {179.9, 232}, {179.6, 231}, {180, 232},
                                            {200, 26}, {-45, 174},   {359.9, 232}};
  for (const auto& [angle, step] : nearest) EXPECT_EQ(nearestStep(angle), step) << angle;
  EXPECT_DOUBLE_EQ(stepAngle(116), 90);
  EXPECT_DOUBLE_EQ(stepAngle(232), 180);
  // The loop starts at 1 because angle 0 comes back as 232, so step 0 would not survive the round
  // trip.
  for (int step = 1; step <= kStepsPerHalfTurn; ++step)
    EXPECT_EQ(nearestStep(stepAngle(step)), step);
}

}  // namespace
}  // namespace tomq::kdw
