// The rotator and receiver commands against a recording stand-in for the instruments:
// what each line answers and what it asks the instruments to do.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>

#include "remote/rig_commands.h"
#include "remote/rot_commands.h"
#include "tests/support/fake_instruments.h"

namespace tomq::remote {
namespace {

// Runs one line and drops the quit flag; tests that care about quit call rigLine themselves. The
// caller owns the fake and the state, so passing the same pair again carries earlier settings into
// the next line, while a new pair starts afresh.
std::string rig(FakeInstruments& f, RigState& s, std::string_view line) {
  bool quit = false;
  return rigLine(line, f, s, quit);
}

// The rotator's counterpart of rig(): the target and elevation that a later "p" or "s" depends on
// live in the caller's RotState.
std::string rot(FakeInstruments& f, RotState& s, std::string_view line) {
  bool quit = false;
  return rotLine(line, f, s, quit);
}

// An axis direction repeats every 180 degrees, so the azimuth is first reduced to a half turn and
// then scaled by 232/180. 190 becomes 10, 10 * 232 / 180 = 12.89, step 13; -10 becomes 170, 219.1,
// step 219. A result that rounds to 0 is given as 232: 0.38 scales to 0.49 and yields 232, while
// 0.4 scales to 0.52 and yields 1.
TEST(RotatorCommands, AzimuthToNearestKnobStep) {
  // 232 steps to the half turn (0.78 degrees each), rounded; 0 and 180 are step 232.
  const std::pair<double, int> cases[] = {
      {45, 58},    {0, 232},   {10, 13},   {190, 13},   {100, 129},   {179, 231},
      {180, 232},  {180.5, 1}, {181, 1},   {359, 231},  {359.9, 232}, {-10, 219},
      {-180, 232}, {225, 58},  {450, 116}, {0.38, 232}, {0.4, 1},     {90, 116},
  };
  for (const auto& [az, step] : cases) EXPECT_EQ(stepForAzimuth(az), step) << az;
}

// One step stands for several azimuths half a turn apart, so the step alone cannot tell 45 from
// 225: both are step 58. The second argument, the commanded azimuth, settles which one is
// reported; without it the plain step * 180 / 232 is expected, 12 giving 9.31.
TEST(RotatorCommands, ReportedDirectionOnTheTargetsHalfTurn) {
  struct Case {
    int step;
    // Empty when no target has been set.
    std::optional<double> near;
    double want;
  };
  const Case cases[] = {
      {58, std::nullopt, 45},
      {58, 45, 45},
      {58, 225, 225},
      {58, -135, 45},
      {232, 0, 0},
      {232, 180, 180},
      {232, 360, 360},
      {13, 10, 10.086206896551724},
      {116, 440, 450},
      {116, -170, 90},  // never below the announced minimum
      {116, 0, 90},     // parked at 0, passing east
      {12, std::nullopt, 9.310344827586206},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(azimuthForStep(c.step, c.near), c.want) << c.step;

  // While the TNX turns step by step toward a target, the direction reported stays in
  // the announced range, moves half a step at a time, and ends within half a step of
  // the target; where the quarter turns either side of the target are in the range it
  // moves steadily toward the target.
  for (const double target : {0.0, 10.0, 90.0, 179.0, 181.0, 260.0, 300.0, 359.0, 440.0}) {
    // Steps run from 1 to 232 and the walk below goes straight through the numbers, never across
    // the join from 232 to 1.
    const int to = stepForAzimuth(target);
    for (const int from : {1, 58, 116, 174, 232}) {
      SCOPED_TRACE(testing::Message() << "from step " << from << " to " << target);
      double before = azimuthForStep(from, target);
      // The body looks one step ahead of s, so the last pass reads the target step itself. When
      // from equals to, the loop does not run and the starting reading is what the final check
      // sees.
      for (int s = from; s != to; s += s < to ? 1 : -1) {
        const double now = azimuthForStep(s + (s < to ? 1 : -1), target);
        EXPECT_GE(now, kMinAzimuth);
        EXPECT_LE(now, kMaxAzimuth);
        // Holds for 90, 179, 181, 260, 300 and 359. For 0, 10 and 440 the range cuts the path
        // short, so a jump is allowed: with target 0, going up from step 116 to 232 starts at 90
        // and must end at 0, which takes a skip of half a turn.
        if (target - 90 >= kMinAzimuth && target + 90 <= kMaxAzimuth) {
          // One step is 180 / 232 = 0.776 degrees, so 0.8 admits a single step and catches a jump
          // to the other half turn.
          EXPECT_LT(std::abs(now - before), 0.8);
          // The 1e-9 absorbs floating-point rounding when two distances are practically equal.
          EXPECT_LE(std::abs(now - target), std::abs(before - target) + 1e-9);
        }
        before = now;
      }
      // Half a step is 0.388 degrees, the most that rounding the target to a step can cost.
      EXPECT_LE(std::abs(before - target), 0.39);
    }
  }
}

// The fake records each requested direction but does not turn by itself, so the test moves
// f.position by hand to play the TNX arriving. Both f and s run through the whole sequence, and
// each reading depends on the commands before it.
TEST(RotatorCommands, SetAndGetPosition) {
  FakeInstruments f;
  RotState s;
  EXPECT_EQ(rot(f, s, "P 225 30"), "RPRT 0\n");
  // 225 is 45 past the half turn, hence step 58, the same step that 45 would give.
  EXPECT_EQ(f.directions, std::vector<int>{58});
  f.position = 58;
  // Step 58 reads as 225 and not 45 because the last set azimuth was 225. The elevation has no
  // instrument behind it here; it comes back from the state.
  EXPECT_EQ(rot(f, s, "p"), "225.00\n30.00\n");  // the elevation set is reported back
  EXPECT_EQ(rot(f, s, "+\\get_pos"), "get_pos:\nAzimuth: 225.00\nElevation: 30.00\nRPRT 0\n");
  EXPECT_EQ(rot(f, s, "P 180,00 45,00"), "RPRT 0\n");  // a decimal comma
  EXPECT_EQ(f.directions.back(), 232);
  f.position = 232;
  EXPECT_EQ(rot(f, s, "p"), "180.00\n45.00\n");
  EXPECT_EQ(rot(f, s, "P 10 0"), "RPRT 0\n");
  EXPECT_EQ(f.directions.back(), 13);
  f.position = 13;
  // 13 * 180 / 232 = 10.086, so the reading differs from the 10 that was asked for.
  EXPECT_EQ(rot(f, s, "p"), "10.09\n0.00\n");  // two decimals from the step
  f.position = 58;
  // The last direction sent was 13 and the position is now 58, so a 58 at the end of the list can
  // only come from the stop command sending the reported step as the new target.
  EXPECT_EQ(rot(f, s, "S"), "RPRT 0\n");  // hold where it is reported
  EXPECT_EQ(f.directions.back(), 58);
  EXPECT_EQ(rot(f, s, "P 90 20"), "RPRT 0\n");
  EXPECT_EQ(rot(f, s, "K"), "RPRT 0\n");  // north, level
  EXPECT_EQ(f.directions.back(), 232);
  f.position = 232;
  // Step 232 is both 0 and 180. It read as 180.00 after "P 180,00 45,00" and reads as 0.00 now,
  // since the park command replaced the target as well as the elevation of 20.
  EXPECT_EQ(rot(f, s, "p"), "0.00\n0.00\n");
  EXPECT_EQ(rot(f, s, "_"), "TOMQ TNX\n");
  EXPECT_EQ(rot(f, s, "\\get_info"), "TOMQ TNX\n");
  // The plain form ends with "done" and no RPRT line; the extended form below adds the name line,
  // labels and a closing RPRT 0.
  EXPECT_EQ(rot(f, s, "\\dump_state"),
            "1\n2\nmin_az=0.000000\nmax_az=450.000000\nmin_el=0.000000\nmax_el=90.000000\n"
            "south_zero=0\nrot_type=AzEl\ndone\n");
  EXPECT_EQ(rot(f, s, "+\\dump_state"),
            "dump_state:\nrotctld Protocol Ver: 1\nRotor Model: 2\nMinimum Azimuth: 0.000000\n"
            "Maximum Azimuth: 450.000000\nMinimum Elevation: 0.000000\n"
            "Maximum Elevation: 90.000000\nSouth Zero: 0\nrot_type=AzEl\ndone\nRPRT 0\n");
  const std::string caps = rot(f, s, "\\dump_caps");
  EXPECT_TRUE(caps.starts_with("Caps dump for model:")) << caps;
  EXPECT_TRUE(caps.ends_with("Can get Info:\t\tY\nRPRT 0\n")) << caps;
  // "1" is the short name of dump_caps, so both must give the same text.
  EXPECT_EQ(rot(f, s, "1"), caps);
}

// Covers three kinds of refusal: the link or instrument cannot serve the command, a number is out
// of range (-17), or the arguments do not parse (-1). A missing elevation, "nan" and a number with
// two commas all count as the last kind.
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
      {"+M 8 10", true, InstrumentSet::TnxAlone, "M: 8 10\nRPRT -4\n"},
      {"K", false, InstrumentSet::TnxAlone, "RPRT -6\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A new fake and state for each line, so that an empty list of directions speaks for this line
    // alone.
    FakeInstruments f;
    f.up = c.up;
    f.set = c.set;
    RotState s;
    EXPECT_EQ(rot(f, s, c.line), c.want);
    EXPECT_TRUE(f.directions.empty());
    // A refused target must not be remembered either, or a later "p" would choose its half turn by
    // a direction the TNX was never sent to.
    EXPECT_FALSE(s.lastAzimuth);
  }
}

// Park turns to the station's park direction; while the TNX turns there the readback
// stays in the announced range; the status tells whether it is turning.
TEST(RotatorCommands, ParkAndStatus) {
  for (const double parkAt : {0.0, 45.0, 270.0}) {
    SCOPED_TRACE(parkAt);
    FakeInstruments f;
    RotState s;
    // Must be set before "K"; left at its default, the park direction is 0, as the previous tests
    // rely on.
    s.park = parkAt;
    f.position = 13;
    EXPECT_EQ(rot(f, s, "P 10 20"), "RPRT 0\n");
    // Step 13 is where 10 degrees rounds to, so the target counts as reached although the reading
    // is 10.09. No flags still gives a line, an empty one.
    EXPECT_EQ(rot(f, s, "\\get_status"), "\n");  // there
    EXPECT_EQ(rot(f, s, "K"), "RPRT 0\n");
    EXPECT_EQ(f.directions.back(), stepForAzimuth(parkAt));
    // Covers every step, not just those between 13 and the park step, so the range holds whichever
    // way the turn goes.
    for (int step = 1; step <= 232; ++step) {  // wherever the turn passes
      f.position = step;
      const double az = std::stod(rot(f, s, "p"));
      EXPECT_GE(az, 0) << step;
      EXPECT_LT(az, 450) << step;
    }
    f.position = stepForAzimuth(parkAt);
    // The three park directions fall exactly on steps 232, 58 and 116, so the reading equals the
    // park direction with no rounding. The elevation of 20 set before has gone to 0.
    EXPECT_EQ(rot(f, s, "p"), fixed(parkAt, 2) + "\n0.00\n");
    EXPECT_EQ(rot(f, s, "+s"), "get_status:\nStatus flags: \nRPRT 0\n");
  }
  FakeInstruments f;
  RotState s;
  f.position = 13;
  EXPECT_EQ(rot(f, s, "P 90 0"), "RPRT 0\n");
  // From step 13 to step 116 the number rises, which is reported as right; the later turn from 200
  // down to 13 is reported as left.
  EXPECT_EQ(rot(f, s, "s"), "MOVING MOVING_AZ MOVING_RIGHT \n");
  EXPECT_EQ(rot(f, s, "+\\get_status"),
            "get_status:\nStatus flags: MOVING MOVING_AZ MOVING_RIGHT \nRPRT 0\n");
  // Holding makes the current step the target, which is why the status right after it is empty.
  EXPECT_EQ(rot(f, s, "S"), "RPRT 0\n");  // held where it is
  EXPECT_EQ(rot(f, s, "s"), "\n");
  f.position = 200;
  EXPECT_EQ(rot(f, s, "P 10 0"), "RPRT 0\n");
  EXPECT_EQ(rot(f, s, "s"), "MOVING MOVING_AZ MOVING_LEFT \n");
  // A set position below the announced range points the axis and reads back half a
  // turn on.
  EXPECT_EQ(rot(f, s, "P -90 0"), "RPRT 0\n");
  // -90 reduces to 90, step 116. The azimuth set is accepted below 0, but the reading is lifted by
  // 180 to stay in the announced range.
  f.position = 116;
  EXPECT_EQ(rot(f, s, "p"), "90.00\n0.00\n");
  // Unknown commands in the extended form carry their name; the line goes on.
  EXPECT_EQ(rot(f, s, "+p +\\nonsense +_"),
            "get_pos:\nAzimuth: 90.00\nElevation: 0.00\nRPRT 0\nnonsense:\nRPRT -4\n"
            "get_info:\nInfo: TOMQ TNX\nRPRT 0\n");
}

// Calls rotLine directly because rot() hides the flag. The rotator answers nothing to "q", whereas
// the receiver answers RPRT 0.
TEST(RotatorCommands, QuitClosesSilently) {
  FakeInstruments f;
  RotState s;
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
    // The fake does not derive its limits from the set, so the QMS range is put in by hand; the
    // other sets keep the fake's own limits.
    if (c.set == InstrumentSet::Qms) std::tie(f.lo, f.hi) = std::pair(130, 11000);
    f.frequency = 7100;
    RigState state;
    bool quit = false;
    EXPECT_EQ(rigLine(c.line, f, state, quit), c.want);
    // Compares the whole list, so an accepted line must send exactly one frequency, even when it
    // equals the 7100 already reported, and a refused or reading line must send none.
    EXPECT_EQ(f.frequencies, c.sent);
  }
}

TEST(ReceiverCommands, WhatNetworkRigClientsAsk) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"\\chk_vfo", "0\n"},
      {"+\\chk_vfo", "ChkVFO: 0\n"},  // bare in the extended form, too
      {"_", "TOMQ VBK\n"},
      {"+\\get_info", "get_info:\nInfo: TOMQ VBK\nRPRT 0\n"},
      {"\x88", "1\n"},
      {"\x87 1", "RPRT 0\n"},
      {"\\set_powerstat 3", "RPRT -1\n"},
      {"\\get_lock_mode", "0\n"},
      {"+\\get_lock_mode", "get_lock_mode:\nLocked: 0\nRPRT 0\n"},
      {"v", "VFOA\n"},
      {";v", "get_vfo:;VFO: VFOA;RPRT 0\n"},
      {"V VFOA", "RPRT 0\n"},
      {"V VFOB", "RPRT 0\n"},  // the one VFO, whatever its name
      {"V Main", "RPRT 0\n"},
      {"V foo", "RPRT -1\n"},
      {"+V VFOA", "set_vfo: VFOA\nRPRT 0\n"},
      {"m", "AM\n0\n"},
      {"M AM 0", "RPRT 0\n"},
      {"+M AM 8000", "set_mode: AM 8000\nRPRT 0\n"},
      {"M USB 2400", "RPRT -1\n"},
      {"M AM wide", "RPRT -1\n"},
      {"R 0", "RPRT 0\n"},
      {"+R +", "set_rptr_shift: +\nRPRT 0\n"},
      {"r", "None\n"},
      {"AOS", "RPRT 0\n"},
      {"LOS", "RPRT 0\n"},
      {"+AOS", "AOS:\nRPRT 0\n"},
      {"AOSX", "RPRT -4\nRPRT -4\nRPRT -4\nRPRT -4\n"},  // short names, none known
      {"t", "0\n"},
      {"T 1", "RPRT -4\n"},
      {"s", "0\nVFOA\n"},
      {"\\get_powerstat", "1\n"},
      {"q", "RPRT 0\n"},
      {"\\nonsense", "RPRT -4\n"},
  };
  // One fake and one state serve the whole table, so a row that sets something can affect the rows
  // after it; keep that in mind when adding or moving rows.
  FakeInstruments f;
  RigState s;
  for (const auto& [line, want] : cases) {
    bool quit = false;
    EXPECT_EQ(rigLine(line, f, s, quit), want) << line;
    // Only "q" may ask for the connection to close. The flag is declared afresh for each line, so
    // an earlier true cannot leak into this check.
    EXPECT_EQ(quit, line == "q") << line;
  }
  const std::string caps = rig(f, s, "\\dump_caps");
  // The newlines on both sides make this match a whole line of the text.
  EXPECT_NE(caps.find("\nCan get VFO:\tY\n"), std::string::npos) << caps;
  EXPECT_TRUE(caps.ends_with("Can send Voice:\tN\nRPRT 0\n")) << caps;
  EXPECT_EQ(rig(f, s, "1"), caps);
}

// Every command answers with its name in the extended form, known or not, and the
// commands after an unknown one on the same line are answered.
TEST(ReceiverCommands, UnknownCommandsInTheExtendedForm) {
  // The last row shows where arguments end: VFOA is echoed as belonging to the unknown command,
  // while the "f" after it is run as a command. Having no "+" of its own, it gets the plain
  // answer.
  const std::pair<std::string_view, std::string> cases[] = {
      {"+\\get_clock", "get_clock:\nRPRT -4\n"},
      {"+\\get_vfo_info VFOA", "get_vfo_info: VFOA\nRPRT -4\n"},
      {"+\\power2mW 0.5 14000000 USB", "power2mW: 0.5 14000000 USB\nRPRT -4\n"},
      {"+l STRENGTH", "l: STRENGTH\nRPRT -4\n"},
      {"+f +\\nonsense +m",
       "get_freq:\nFrequency: 7100000\nRPRT 0\nnonsense:\nRPRT -4\n"
       "get_mode:\nMode: AM\nPassband: 0\nRPRT 0\n"},
      {"f \\nonsense m", "7100000\nRPRT -4\nAM\n0\n"},
      {"+\\get_vfo_info VFOA f", "get_vfo_info: VFOA\nRPRT -4\n7100000\n"},
  };
  for (const auto& [line, want] : cases) {
    FakeInstruments f;
    f.frequency = 7100;
    RigState s;
    EXPECT_EQ(rig(f, s, line), want) << line;
  }
}

// What a client set is what it reads back until the instrument reports it; what was
// refused changes nothing.
TEST(ReceiverCommands, ReadsFollowWhatWasSet) {
  FakeInstruments f;
  f.frequency = 7300;
  RigState s;
  // The instrument still reports 7300, so the 7100000 comes from the state, already within the
  // same line.
  EXPECT_EQ(rig(f, s, "F 7100000 f"), "RPRT 0\n7100000\n");  // not yet reported
  EXPECT_EQ(rig(f, s, "f"), "7100000\n");
  EXPECT_EQ(rig(f, s, "F 129999"), "RPRT -17\n");
  EXPECT_EQ(rig(f, s, "f"), "7100000\n");  // refused: unchanged
  f.frequency = 7100;                      // reported
  EXPECT_EQ(rig(f, s, "f"), "7100000\n");
  // The report of 7100 above ended the hold, so from here the instrument's own value counts again.
  // Without that, a change made on the panel would stay hidden until the hold ran out.
  f.frequency = 7050;  // tuned on the panel afterwards
  EXPECT_EQ(rig(f, s, "f"), "7050000\n");
  // A setting the instrument never reports gives way after the hold.
  EXPECT_EQ(rig(f, s, "F 7200000"), "RPRT 0\n");
  EXPECT_EQ(rig(f, s, "f"), "7200000\n");
  // Moves the end of the hold to the present instead of sleeping through it. The instrument still
  // says 7050, so the unconfirmed 7200 is dropped.
  s.frequencyUntil = RigState::Clock::now();
  EXPECT_EQ(rig(f, s, "f"), "7050000\n");

  EXPECT_EQ(rig(f, s, "\\set_powerstat 0"), "RPRT 0\n");
  EXPECT_EQ(f.powers, std::vector<bool>{false});
  EXPECT_EQ(rig(f, s, "\\get_powerstat"), "0\n");
  f.power = false;
  EXPECT_EQ(rig(f, s, "+\\get_powerstat"), "get_powerstat:\nPower Status: 0\nRPRT 0\n");
  EXPECT_EQ(rig(f, s, "\\set_powerstat 1"), "RPRT 0\n");
  // The test never puts f.power back to true, yet 1 is read: power follows the last setting in the
  // same way as the frequency.
  EXPECT_EQ(rig(f, s, "\\get_powerstat"), "1\n");
  f.up = false;
  EXPECT_EQ(rig(f, s, "\\set_powerstat 0"), "RPRT -6\n");
  // Still the two earlier requests; the one refused with the link down added nothing.
  EXPECT_EQ(f.powers, (std::vector<bool>{false, true}));
}

// The limits are held in kHz and announced in Hz with six decimals, so 490 appears as
// 490000.000000.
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
    RigState s;
    const std::string state = rig(f, s, "\\dump_state");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test that needs no search through the rest.
    EXPECT_EQ(state.rfind("1\n2\n0\n" + range, 0), 0u) << state;
    EXPECT_TRUE(state.ends_with("done\n"));
  }
}

// Lines put together at random from the protocols' words: whatever they hold, the
// instruments are only asked for what they can take, and every answer is whole lines.
TEST(StationCommands, RandomLinesAskOnlyWhatTheInstrumentsTake) {
  const std::vector<std::string> words = {"F",
                                          "f",
                                          "P",
                                          "p",
                                          "S",
                                          "K",
                                          "M",
                                          "m",
                                          "V",
                                          "v",
                                          "R",
                                          "s",
                                          "q",
                                          "AOS",
                                          "LOS",
                                          "+",
                                          ";",
                                          "\\set_freq",
                                          "\\get_freq",
                                          "\\set_pos",
                                          "\\set_powerstat",
                                          "\\get_powerstat",
                                          "\\get_lock_mode",
                                          "\\dump_state",
                                          "\\get_status",
                                          "\\nonsense",
                                          "+f",
                                          "+\\get_clock",
                                          "0",
                                          "1",
                                          "-1",
                                          "45",
                                          "7100000",
                                          "1e12",
                                          "nan",
                                          "-180",
                                          "450",
                                          "451",
                                          "180,5",
                                          "AM",
                                          "USB",
                                          "VFOA",
                                          "#",
                                          "\t",
                                          "\x87",
                                          "\x88",
                                          "x"};
  // A new seed on each run; the trace prints it on failure, and putting that number here repeats
  // the sequence with the same standard library.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  FakeInstruments f;
  // Both states live through all the lines, so targets and held values from earlier lines,
  // including those after a "q", meet whatever comes next.
  RigState rigState;
  RotState rotState;
  for (int i = 0; i < 20000; ++i) {
    std::string line;
    const int n = std::uniform_int_distribution<int>(1, 8)(random);
    for (int k = 0; k < n; ++k) {
      line += words[std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(random)];
      // One word in four is joined to the next, which yields run-together input such as "F-1" or
      // "P45" besides well-spaced lines.
      if (random() % 4) line += ' ';
    }
    f.set = random() % 2 ? InstrumentSet::TnxVbk : InstrumentSet::Qms;
    // Draws 0 to 232, so it includes 0, which is not a valid direction to send. A stop command on
    // such a report must still keep within the 1 to 232 checked at the end.
    f.position = static_cast<int>(random() % 233);
    bool quit = false;
    const std::string a =
        random() % 2 ? rigLine(line, f, rigState, quit) : rotLine(line, f, rotState, quit);
    // An empty answer is allowed, as for the rotator's "q"; otherwise the last line must be
    // complete. ASSERT stops at the first bad line, so its text is not buried under later ones.
    ASSERT_TRUE(a.empty() || a.back() == '\n') << line;
  }
  // The fake has gathered the requests of all 20000 lines, so these checks run once at the end and
  // report the value, not the line that caused it.
  for (const int kHz : f.frequencies) {
    EXPECT_GE(kHz, f.lo);
    EXPECT_LE(kHz, f.hi);
  }
  for (const int step : f.directions) {
    EXPECT_GE(step, 1);
    EXPECT_LE(step, 232);
  }
}

}  // namespace
}  // namespace tomq::remote
