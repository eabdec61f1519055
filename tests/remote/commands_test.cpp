// The rotator and receiver commands against a recording stand-in for the instruments:
// what each line answers and what it asks the instruments to do.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "remote/rig_commands.h"
#include "remote/rot_commands.h"

namespace tomq::remote {
namespace {

// Runs single command lines through rotLine and rigLine and checks both the text answered and the
// settings asked of the instruments. The fake holds link state, instrument set, readings and
// limits as plain fields that a test sets directly, and it appends each accepted setting to a
// list. A setting does not change the readings: a step sent goes to directions, while position
// stays as it was until the test moves it. The rotator lines also share a RotState, which carries
// the last target from one line to the next.
struct FakeInstruments : InstrumentControl {
  bool up = true;
  InstrumentSet set = InstrumentSet::TnxVbk;
  int position = 0, frequency = 0, lo = 490, hi = 30010;
  std::vector<int> directions, frequencies;  // what was asked for

  bool connected() override { return up; }
  InstrumentSet instrumentSet() override { return set; }
  bool setDirection(int step) override {
    // With the link down the setter refuses before it records, so the lists hold just the settings
    // that were accepted.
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

// Drops the quit flag, so a test that checks closing has to call rotLine itself. The state belongs
// to the caller and lasts between calls, which lets a p depend on an earlier P.
std::string rot(FakeInstruments& f, RotState& s, std::string_view line) {
  bool quit = false;
  return rotLine(line, f, s, quit);
}

TEST(RotatorCommands, AzimuthToNearestKnobStep) {
  // 232 steps to the half turn (0.78 degrees each), rounded; 0 and 180 are step 232.
  const std::pair<double, int> cases[] = {
      {45, 58},    {0, 232},   {10, 13},   {190, 13},   {100, 129},   {179, 231},
      {180, 232},  {180.5, 1}, {181, 1},   {359, 231},  {359.9, 232}, {-10, 219},
      {-180, 232}, {225, 58},  {450, 116}, {0.38, 232}, {0.4, 1},     {90, 116},
  };
  for (const auto& [az, step] : cases) EXPECT_EQ(stepForAzimuth(az), step) << az;
}

// A step stands for several azimuths 180 degrees apart, and the target picks one; without a target
// the result is step * 180 / 232. Step 116 is 90 degrees, but 450 for the target 440, which lies
// in the half turn from 360 to 540. The upper end belongs to its half turn, so step 232 reads 0
// for the target 0 and 180 for the target 180.
TEST(RotatorCommands, ReportedDirectionOnTheTargetsHalfTurn) {
  struct Case {
    int step;
    std::optional<double> near;
    double want;
  };
  const Case cases[] = {
      {58, std::nullopt, 45},
      {58, 45, 45},
      {58, 225, 225},
      {58, -135, -135},
      {232, 0, 0},
      {232, 180, 180},
      {232, 360, 360},
      {13, 10, 10.086206896551724},
      {116, 440, 450},
      {116, -170, -90},
      {12, std::nullopt, 9.310344827586206},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(azimuthForStep(c.step, c.near), c.want) << c.step;

  // While the TNX turns step by step toward a target, the direction reported moves
  // steadily toward the target azimuth and ends within half a step of it.
  for (const double target : {0.0, 10.0, 90.0, 179.0, 181.0, 260.0, 300.0, 359.0, -170.0}) {
    const int to = stepForAzimuth(target);
    for (const int from : {1, 58, 116, 174, 232}) {
      SCOPED_TRACE(testing::Message() << "from step " << from << " to " << target);
      // The half turn has to stay the same for the whole walk. Toward 10 degrees, step 232 must
      // read 180 and fall to 10.09; if it read 0, the nearer value, the next step would read -0.78
      // and move away from the target.
      double before = azimuthForStep(from, target);
      for (int s = from; s != to; s += s < to ? 1 : -1) {
        const double now = azimuthForStep(s + (s < to ? 1 : -1), target);
        // One step is 180 / 232 = 0.776 degrees, so this bound lets a single step through and
        // catches a jump to another half turn.
        EXPECT_LT(std::abs(now - before), 0.8);
        // The small allowance keeps floating-point rounding from failing a step that does not move
        // away.
        EXPECT_LE(std::abs(now - target), std::abs(before - target) + 1e-9);
        before = now;
      }
      // Rounding to the nearest step leaves at most half a step, 0.388 degrees.
      EXPECT_LE(std::abs(before - target), 0.39);
    }
  }
}

// The lines build on one another through the same RotState, so their order matters. Step 232 reads
// 180.00 after P 180 and 0.00 after K, because the remembered target decides between the two.
TEST(RotatorCommands, SetAndGetPosition) {
  FakeInstruments f;
  RotState s;
  EXPECT_EQ(rot(f, s, "P 225 30"), "RPRT 0\n");
  EXPECT_EQ(f.directions, std::vector<int>{58});
  f.position = 58;
  EXPECT_EQ(rot(f, s, "p"), "225.00\n30.00\n");  // the elevation set is reported back
  EXPECT_EQ(rot(f, s, "+\\get_pos"), "get_pos:\nAzimuth: 225.00\nElevation: 30.00\nRPRT 0\n");
  EXPECT_EQ(rot(f, s, "P 180,00 45,00"), "RPRT 0\n");  // a decimal comma
  EXPECT_EQ(f.directions.back(), 232);
  f.position = 232;
  EXPECT_EQ(rot(f, s, "p"), "180.00\n45.00\n");
  EXPECT_EQ(rot(f, s, "P 10 0"), "RPRT 0\n");
  EXPECT_EQ(f.directions.back(), 13);
  f.position = 13;
  EXPECT_EQ(rot(f, s, "p"), "10.09\n0.00\n");  // two decimals from the step
  f.position = 58;
  EXPECT_EQ(rot(f, s, "S"), "RPRT 0\n");  // hold where it is reported
  EXPECT_EQ(f.directions.back(), 58);
  // Sets an elevation other than 0 first, so that the 0.00 read after K shows that K resets the
  // elevation as well.
  EXPECT_EQ(rot(f, s, "P 90 20"), "RPRT 0\n");
  EXPECT_EQ(rot(f, s, "K"), "RPRT 0\n");  // north, level
  EXPECT_EQ(f.directions.back(), 232);
  f.position = 232;
  EXPECT_EQ(rot(f, s, "p"), "0.00\n0.00\n");
  EXPECT_EQ(rot(f, s, "_"), "TOMQ TNX\n");
  EXPECT_EQ(rot(f, s, "\\get_info"), "TOMQ TNX\n");
  EXPECT_NE(rot(f, s, "\\dump_state").find("min_az=-180.000000\nmax_az=450.000000\n"),
            std::string::npos);
  const std::string caps = rot(f, s, "\\dump_caps");
  EXPECT_TRUE(caps.starts_with("Caps dump for model:")) << caps;
  EXPECT_TRUE(caps.ends_with("Can get Info:\t\tY\nRPRT 0\n")) << caps;
  // The short name 1 and the long name must give the same text.
  EXPECT_EQ(rot(f, s, "1"), caps);
}

// A refused line must leave no trace: no step sent and no target remembered, since a remembered
// target changes which half turn is reported. The codes keep the causes apart: -6 for no link or
// no identity, -11 for a set that cannot take the command, -17 for a number out of range, -1 for a
// missing or unreadable argument, -4 for a command that is not offered. The extended form repeats
// the arguments even when they are refused.
TEST(RotatorCommands, ErrorsSendNothing) {
  struct Case {
    std::string_view line;
    bool up;
    InstrumentSet set;
    std::string want;
  };
  const Case cases[] = {
      {"P 45 0", false, InstrumentSet::TnxVbk, "RPRT -6\n"},  // link down
      {"P 45 0", true, InstrumentSet::None, "RPRT -6\n"},     // no identity yet
      {"P 45 0", true, InstrumentSet::Qms, "RPRT -11\n"},     // 0xB2 is the quality there
      {"p", true, InstrumentSet::Qms, "RPRT -11\n"},
      {"P 451 0", true, InstrumentSet::TnxAlone, "RPRT -17\n"},
      {"P -181 0", true, InstrumentSet::TnxAlone, "RPRT -17\n"},
      {"P 45 91", true, InstrumentSet::TnxAlone, "RPRT -17\n"},
      {"P north 0", true, InstrumentSet::TnxAlone, "RPRT -1\n"},
      {"P 45", true, InstrumentSet::TnxAlone, "RPRT -1\n"},
      {"P 1,000,0 0", true, InstrumentSet::TnxAlone, "RPRT -1\n"},
      {"+P nan 0", true, InstrumentSet::TnxAlone, "set_pos: nan 0\nRPRT -1\n"},
      {"M 8 10", true, InstrumentSet::TnxAlone, "RPRT -4\n"},
      {"K", false, InstrumentSet::TnxAlone, "RPRT -6\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A new fake and a new state for each row, so the checks for emptiness concern this line
    // alone.
    FakeInstruments f;
    f.up = c.up;
    f.set = c.set;
    RotState s;
    EXPECT_EQ(rot(f, s, c.line), c.want);
    EXPECT_TRUE(f.directions.empty());
    EXPECT_FALSE(s.lastAzimuth);
  }
}

// The receiver's q answers RPRT 0, but the rotator's answers nothing and shows the close through
// the flag alone.
TEST(RotatorCommands, QuitClosesSilently) {
  FakeInstruments f;
  RotState s;
  bool quit = false;
  EXPECT_EQ(rotLine("q", f, s, quit), "");
  EXPECT_TRUE(quit);
}

// Hertz are rounded to whole kHz before the range is checked: 489600 becomes 490 and is accepted,
// while 11000500 becomes 11001 and exceeds the limit of 11000. A comma is a decimal point, so 7,1
// is 7.1 Hz, rounds to 0 kHz and is out of range. Zero is out of range too, but a negative number
// is a bad argument, -1.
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
      {"F 7100000,5", InstrumentSet::Qms, true, "RPRT 0\n", {7100}},   // a decimal comma
      {"F  11000000", InstrumentSet::Qms, true, "RPRT 0\n", {11000}},  // the edges
      {"F 130000", InstrumentSet::Qms, true, "RPRT 0\n", {130}},
      {"F 489600", InstrumentSet::TnxVbk, true, "RPRT 0\n", {490}},
      {"+F 3500000", InstrumentSet::Qms, true, "set_freq: 3500000\nRPRT 0\n", {3500}},
      // Outside the active instrument's range: refused, nothing sent.
      {"F 11000500", InstrumentSet::Qms, true, "RPRT -17\n", {}},
      {"F 14074000", InstrumentSet::Qms, true, "RPRT -17\n", {}},
      {"F  145890000", InstrumentSet::TnxVbk, true, "RPRT -17\n", {}},
      {"F 0", InstrumentSet::TnxVbk, true, "RPRT -17\n", {}},
      {"F 100000", InstrumentSet::Qms, true, "RPRT -17\n", {}},
      {"F 489000", InstrumentSet::TnxVbk, true, "RPRT -17\n", {}},
      {"F 1e12", InstrumentSet::Qms, true, "RPRT -17\n", {}},
      {"F 7,1", InstrumentSet::Qms, true, "RPRT -17\n", {}},
      {"+F 0", InstrumentSet::Qms, true, "set_freq: 0\nRPRT -17\n", {}},
      {"F 7100000", InstrumentSet::TnxAlone, true, "RPRT -11\n", {}},
      {"F 7100000", InstrumentSet::Qms, false, "RPRT -6\n", {}},
      {"F 7100000", InstrumentSet::None, true, "RPRT -6\n", {}},
      {"F -1", InstrumentSet::Qms, true, "RPRT -1\n", {}},
      {"F 7.1.1", InstrumentSet::Qms, true, "RPRT -1\n", {}},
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
    // The other rows keep the fake's own limits, 490 to 30010; with those, 130000 Hz would be
    // refused here.
    if (c.set == InstrumentSet::Qms) std::tie(f.lo, f.hi) = std::pair(130, 11000);
    f.frequency = 7100;
    bool quit = false;
    EXPECT_EQ(rigLine(c.line, f, quit), c.want);
    // Also compared for reads and refused lines, which must send nothing.
    EXPECT_EQ(f.frequencies, c.sent);
  }
}

// Reads get a fixed answer even where the matching set command is refused: t answers 0 while T 1
// gives -4, and m answers AM while M USB gives -4. V accepts VFOA, but VFOB is a bad argument, -1.
// The single bytes \x87 and \x88 are command names here and must not be rejected as junk.
TEST(ReceiverCommands, WhatANetworkRigClientAsksWhenItOpens) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"\\chk_vfo", "0\n"},
      {"+\\chk_vfo", "ChkVFO: 0\n"},  // bare in the extended form, too
      {"_", "TOMQ VBK\n"},
      {"+\\get_info", "get_info:\nInfo: TOMQ VBK\nRPRT 0\n"},
      {"\x88", "1\n"},
      {"\x87 1", "RPRT 0\n"},
      {"\\set_powerstat 0", "RPRT -4\n"},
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
    // The flag starts false for each row, so this also fails if a command other than q asks to
    // close.
    EXPECT_EQ(quit, line == "q") << line;
  }
  bool quit = false;
  const std::string caps = rigLine("\\dump_caps", f, quit);
  EXPECT_NE(caps.find("\nCan get VFO:\tY\n"), std::string::npos) << caps;
  EXPECT_TRUE(caps.ends_with("Can send Voice:\tN\nRPRT 0\n")) << caps;
  EXPECT_EQ(rigLine("1", f, quit), caps);
}

// The limits are held in kHz but announced in Hz with six decimals, so 490 becomes 490000.000000.
TEST(ReceiverCommands, DumpStateAnnouncesTheActiveInstrumentsRange) {
  const std::tuple<InstrumentSet, int, int, std::string> cases[] = {
      {InstrumentSet::TnxVbk, 490, 30010, "490000.000000 30010000.000000 "},
      {InstrumentSet::Qms, 130, 11000, "130000.000000 11000000.000000 "},
  };
  for (const auto& [set, lo, hi, range] : cases) {
    FakeInstruments f;
    f.set = set;
    f.lo = lo;
    f.hi = hi;
    bool quit = false;
    const std::string state = rigLine("\\dump_state", f, quit);
    // A backward search from position 0 can match only at the start, so the range must directly
    // follow the three opening lines.
    EXPECT_EQ(state.rfind("1\n2\n0\n" + range, 0), 0u) << state;
    EXPECT_TRUE(state.ends_with("done\n"));
  }
}

}  // namespace
}  // namespace tomq::remote
