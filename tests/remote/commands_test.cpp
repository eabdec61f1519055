// The rotator and receiver commands against a recording stand-in for the instruments:
// what each line answers and what it asks the instruments to do.
#include <gtest/gtest.h>

#include "remote/rig_commands.h"
#include "remote/rot_commands.h"

namespace tomq::remote {
namespace {

struct FakeInstruments : InstrumentControl {
  bool up = true;
  InstrumentSet set = InstrumentSet::TnxVbk;
  int position = 0, frequency = 0, lo = 490, hi = 30010;
  std::vector<int> directions, frequencies;  // what was asked for

  bool connected() override { return up; }
  InstrumentSet instrumentSet() override { return set; }
  bool setDirection(int step) override {
    if (!up) return false;
    directions.push_back(step);
    return true;
  }
  int readDirection() override { return position; }
  bool setFrequency(int kHz) override {
    if (!up) return false;
    frequencies.push_back(kHz);
    return true;
  }
  int readFrequency() override { return frequency; }
  std::pair<int, int> frequencyLimits() override { return {lo, hi}; }
};

std::string rot(FakeInstruments& f, RotSession& s, std::string_view line) {
  bool quit = false;
  return rotLine(line, f, s, quit);
}

TEST(RotatorCommands, AzimuthToKnobStep) {
  // The knob's own direction model: the axis in 232 steps, cut toward zero.
  const std::pair<double, int> cases[] = {
      {45, 58},   {0, 0},     {10, 12},   {190, 12}, {100, 128}, {179, 230}, {180, 232},
      {180.5, 232}, {181, 1}, {359, 231}, {-10, 220}, {-180, 232}, {225, 58}, {450, 116},
  };
  for (const auto& [az, step] : cases) EXPECT_EQ(stepForAzimuth(az), step) << az;
}

TEST(RotatorCommands, ReportedDirectionOnTheClientsHalfTurn) {
  // Degrees as the readout shows them (step * 200 / 257), moved next to the last azimuth.
  struct Case {
    int step;
    std::optional<double> near;
    double want;
  };
  const Case cases[] = {
      {58, std::nullopt, 45}, {58, 45, 45},  {58, 225, 225}, {58, -135, -135},
      {232, 180.5, 180},      {232, 0, 0},   {116, 440, 450}, {9, std::nullopt, 7},
      {116, -170, -90},
  };
  for (const Case& c : cases) EXPECT_EQ(azimuthForStep(c.step, c.near), c.want) << c.step;
}

TEST(RotatorCommands, SetAndGetPosition) {
  FakeInstruments f;
  RotSession s;
  EXPECT_EQ(rot(f, s, "P 225 0"), "RPRT 0\n");
  EXPECT_EQ(f.directions, std::vector<int>{58});
  f.position = 58;
  EXPECT_EQ(rot(f, s, "p"), "225.00\n0.00\n");
  EXPECT_EQ(rot(f, s, "+\\get_pos"), "get_pos:\nAzimuth: 225.00\nElevation: 0.00\nRPRT 0\n");
  EXPECT_EQ(rot(f, s, "\\set_pos 0 45"), "RPRT 0\n");  // north: step 0, sent as 1 by the knob path
  EXPECT_EQ(f.directions.back(), 0);
  EXPECT_EQ(rot(f, s, "S"), "RPRT 0\n");  // hold where it is reported
  EXPECT_EQ(f.directions.back(), 58);
  EXPECT_EQ(rot(f, s, "K"), "RPRT 0\n");
  EXPECT_EQ(f.directions.back(), 0);
  EXPECT_EQ(rot(f, s, "_"), "TOMQ TNX\n");
  EXPECT_NE(rot(f, s, "\\dump_state").find("min_az=-180.000000\nmax_az=450.000000\n"), std::string::npos);
}

TEST(RotatorCommands, ErrorsSendNothing) {
  struct Case {
    std::string_view line;
    bool up;
    InstrumentSet set;
    std::string want;
  };
  const Case cases[] = {
      {"P 45 0", false, InstrumentSet::TnxVbk, "RPRT -6\n"},          // link down
      {"P 45 0", true, InstrumentSet::None, "RPRT -6\n"},             // no identity yet
      {"P 45 0", true, InstrumentSet::Qms, "RPRT -11\n"},             // 0xB2 is the quality there
      {"p", true, InstrumentSet::Qms, "RPRT -11\n"},
      {"P 451 0", true, InstrumentSet::TnxAlone, "RPRT -17\n"},
      {"P -181 0", true, InstrumentSet::TnxAlone, "RPRT -17\n"},
      {"P 45 91", true, InstrumentSet::TnxAlone, "RPRT -17\n"},
      {"P north 0", true, InstrumentSet::TnxAlone, "RPRT -1\n"},
      {"P 45", true, InstrumentSet::TnxAlone, "RPRT -1\n"},
      {"+P nan 0", true, InstrumentSet::TnxAlone, "set_pos: nan 0\nRPRT -1\n"},
      {"M 8 10", true, InstrumentSet::TnxAlone, "RPRT -4\n"},
      {"K", false, InstrumentSet::TnxAlone, "RPRT -6\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FakeInstruments f;
    f.up = c.up;
    f.set = c.set;
    RotSession s;
    EXPECT_EQ(rot(f, s, c.line), c.want);
    EXPECT_TRUE(f.directions.empty());
  }
}

TEST(RotatorCommands, QuitClosesSilently) {
  FakeInstruments f;
  RotSession s;
  bool quit = false;
  EXPECT_EQ(rotLine("q", f, s, quit), "");
  EXPECT_TRUE(quit);
}

TEST(ReceiverCommands, FrequencyOfTheActiveSet) {
  struct Case {
    std::string_view line;
    InstrumentSet set;
    bool up;
    std::string want;
    std::vector<int> sent;  // kHz
  };
  const Case cases[] = {
      {"F 7100000", InstrumentSet::Qms, true, "RPRT 0\n", {7100}},
      {"\\set_freq 7100000.000000", InstrumentSet::TnxVbk, true, "RPRT 0\n", {7100}},
      {"F 7100499", InstrumentSet::Qms, true, "RPRT 0\n", {7100}},
      {"F 7100500", InstrumentSet::Qms, true, "RPRT 0\n", {7101}},
      {"F 1e12", InstrumentSet::Qms, true, "RPRT 0\n", {1000000000}},  // clamped by the set
      {"+F 3500000", InstrumentSet::Qms, true, "set_freq: 3500000\nRPRT 0\n", {3500}},
      {"F 7100000", InstrumentSet::TnxAlone, true, "RPRT -11\n", {}},
      {"F 7100000", InstrumentSet::Qms, false, "RPRT -6\n", {}},
      {"F 7100000", InstrumentSet::None, true, "RPRT -6\n", {}},
      {"F -1", InstrumentSet::Qms, true, "RPRT -1\n", {}},
      {"F 7,1", InstrumentSet::Qms, true, "RPRT -1\n", {}},
      {"F", InstrumentSet::Qms, true, "RPRT -1\n", {}},
      {"f", InstrumentSet::Qms, true, "7100000\n", {}},
      {"+f", InstrumentSet::Qms, true, "get_freq:\nFrequency: 7100000\nRPRT 0\n", {}},
      {"f", InstrumentSet::TnxAlone, true, "RPRT -11\n", {}},
      {"f", InstrumentSet::Qms, false, "RPRT -6\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FakeInstruments f;
    f.set = c.set;
    f.up = c.up;
    f.frequency = 7100;
    bool quit = false;
    EXPECT_EQ(rigLine(c.line, f, quit), c.want);
    EXPECT_EQ(f.frequencies, c.sent);
  }
}

TEST(ReceiverCommands, WhatANetworkRigClientAsksWhenItOpens) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"\\chk_vfo", "0\n"},
      {"v", "VFOA\n"},
      {";v", "get_vfo:;VFO: VFOA;RPRT 0\n"},
      {"V VFOA", "RPRT 0\n"},
      {"V VFOB", "RPRT -1\n"},
      {"m", "AM\n0\n"},
      {"M USB 2400", "RPRT -4\n"},
      {"t", "0\n"},
      {"T 1", "RPRT -4\n"},
      {"s", "0\nVFOA\n"},
      {"\\get_powerstat", "1\n"},
      {"q", "RPRT 0\n"},
      {"\\nonsense", "RPRT -4\n"},
  };
  FakeInstruments f;
  for (const auto& [line, want] : cases) {
    bool quit = false;
    EXPECT_EQ(rigLine(line, f, quit), want) << line;
    EXPECT_EQ(quit, line == "q") << line;
  }
  bool quit = false;
  const std::string state = rigLine("\\dump_state", f, quit);
  EXPECT_EQ(state.rfind("1\n2\n0\n130000.000000 30010000.000000 ", 0), 0u) << state;
  EXPECT_TRUE(state.ends_with("done\n"));
}

}  // namespace
}  // namespace tomq::remote
