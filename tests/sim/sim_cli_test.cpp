/*
 * Checks how command lines turn into CliOptions, without starting a simulator. parseCli takes the
 * arguments without the program name, fills the options passed in and returns an error text only
 * on failure, so ASSERT_FALSE on its result means accepted. The tests cover defaults and accepted
 * options, refused input with the wording of the error, and values right at the edges of their
 * ranges.
 */
#include "sim/sim_cli.h"

#include <gtest/gtest.h>

namespace tomq::sim {
namespace {

TEST(SimCli, DefaultsAndOptions) {
  CliOptions o;
  // An empty command line must be accepted and leave the defaults, which the checks below pin
  // down.
  ASSERT_FALSE(parseCli({}, o));
  EXPECT_EQ(o.sim.port, 55556);
  EXPECT_EQ(o.sim.set, InstrumentSet::TnxVbk);
  EXPECT_EQ(o.update.start, UpdateBehaviour::Start::Ready);

  // A second object, so that values set here cannot be mistaken for defaults.
  CliOptions p;
  ASSERT_FALSE(parseCli({"--port", "0", "--set", "qms", "--version-byte", "0x41", "--report-ms",
                         "50", "--start-answer", "5", "--block-answer", "4", "--late", "100",
                         "--flood", "1.5", "-v", "--stamp"},
                        p));
  EXPECT_TRUE(p.verbose);
  EXPECT_TRUE(p.stamp);
  EXPECT_FALSE(o.stamp);
  EXPECT_EQ(p.sim.port, 0);
  EXPECT_EQ(p.sim.set, InstrumentSet::Qms);
  // The version byte may be written in hex, unlike the port, for which RejectsBadInput expects
  // 0x10 to be refused.
  EXPECT_EQ(p.sim.version, 0x41);
  EXPECT_EQ(p.sim.reportIntervalMs, 50);
  // A number given to --start-answer selects Start::Code and is itself kept in startCode.
  EXPECT_EQ(p.update.start, UpdateBehaviour::Start::Code);
  EXPECT_EQ(p.update.startCode, 5);
  EXPECT_EQ(p.update.blockCode, 4);
  EXPECT_EQ(p.update.failAtBlock, 1);  // --block-answer alone hits the first block
  EXPECT_EQ(p.update.lateMs, 100);
  EXPECT_DOUBLE_EQ(p.floodMBps, 1.5);

  CliOptions q;
  ASSERT_FALSE(parseCli({"--sets", "tnx-vbk,qms,tnx", "--drop-every", "100", "--drops", "1"}, q));
  // The list keeps the order of the command line, and the name "tnx" stands for TnxAlone.
  EXPECT_EQ(q.sim.setPerConnection,
            (std::vector{InstrumentSet::TnxVbk, InstrumentSet::Qms, InstrumentSet::TnxAlone}));
  // --sets fills only the list for each connection; the single set stays at its default.
  EXPECT_EQ(q.sim.set, InstrumentSet::TnxVbk);
  EXPECT_EQ(q.drops, 1);
}

// Each wrong command line is refused with an error that names the fault: an
// unknown option as such (also as the last argument), a missing value, and a value
// that is not a plain decimal number in range (no hex, sign, blank or exponent).
TEST(SimCli, RejectsBadInput) {
  struct Case {
    std::vector<std::string> args;
    // Only the beginning is compared, so a case can stop before the list of allowed values. For
    // the port with 23 digits the text ends after the first 9.
    const char* error;  // the start of the error text
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--port", "1", "--bogus"}, "unknown option --bogus"},
      {{"--bogus", "1"}, "unknown option --bogus"},
      {{"--port"}, "missing value after --port"},
      {{"--bind"}, "missing value after --bind"},
      {{"--set"}, "missing value after --set"},
      {{"--start-answer"}, "missing value after --start-answer"},
      {{"--flood"}, "missing value after --flood"},
      {{"--port", "70000"}, "bad value for --port: 70000 (a whole decimal number from 0 to 65535)"},
      {{"--port", "0x10"}, "bad value for --port: 0x10 (a whole decimal number"},
      {{"--port", "+80"}, "bad value for --port: +80 ("},
      {{"--port", " 80"}, "bad value for --port:  80 ("},
      {{"--port", "1e3"}, "bad value for --port: 1e3 ("},
      {{"--port", "99999999999999999999999"}, "bad value for --port: 9"},
      {{"--late", "-1"}, "bad value for --late: -1 (a whole decimal number from 0 to 600000)"},
      {{"--set", "xyz"}, "bad value for --set: xyz (qms, tnx-vbk or tnx)"},
      {{"--sets"}, "missing value after --sets"},
      {{"--sets", "qms,"}, "bad value for --sets: qms, (qms, tnx-vbk or tnx, separated by commas)"},
      {{"--sets", "qms,,tnx"}, "bad value for --sets: qms,,tnx ("},
      {{"--drops", "0"}, "bad value for --drops: 0 (a whole decimal number from 1"},
      {{"--on-connect", "bogus"}, "bad value for --on-connect: bogus"},
      {{"--on-connect"}, "missing value after --on-connect"},
      {{"--start-answer", "256"}, "bad value for --start-answer: 256 (ready, clearing"},
      {{"--version-byte", "12abc"}, "bad value for --version-byte: 12abc (1 to 255"},
      {{"--version-byte", "0x100"}, "bad value for --version-byte: 0x100 ("},
      {{"--version-byte", "0x"}, "bad value for --version-byte: 0x ("},
      {{"--flood", "1e-300"}, "bad value for --flood: 1e-300 (megabytes per second"},
      {{"--flood", "-1"}, "bad value for --flood: -1 ("},
      {{"--flood", "0"}, "bad value for --flood: 0 ("},
      {{"--flood", "0.0001"}, "bad value for --flood: 0.0001 ("},
      {{"--flood", "10000.5"}, "bad value for --flood: 10000.5 ("},
      {{"--flood", "inf"}, "bad value for --flood: inf ("},
      {{"--flood", "nan"}, "bad value for --flood: nan ("},
      {{"--flood", "0x10"}, "bad value for --flood: 0x10 ("},
      {{"--flood", "1."}, "bad value for --flood: 1. ("},
      {{"--flood", ".5"}, "bad value for --flood: .5 ("},
  };
  for (const auto& c : cases) {
    // Fresh options for each case, so nothing from a refused line carries over to the next.
    CliOptions o;
    const auto error = parseCli(c.args, o);
    // Must be an ASSERT, because the next line dereferences the error. The last argument is
    // printed to show which case failed.
    ASSERT_TRUE(error) << c.args.back();
    // rfind with position 0 can match only at the very start, which makes it a test for a prefix.
    EXPECT_EQ(error->rfind(c.error, 0), 0u) << *error;
  }
}

// The limits themselves are valid: 0.001 and 10000 pass here, while RejectsBadInput has 0.0001 and
// 10000.5 refused.
TEST(SimCli, NumbersAtTheirLimits) {
  CliOptions o;
  ASSERT_FALSE(
      parseCli({"--port", "65535", "--flood", "0.001", "--version-byte", "255", "--late", "0"}, o));
  EXPECT_EQ(o.sim.port, 65535);
  EXPECT_DOUBLE_EQ(o.floodMBps, 0.001);
  EXPECT_EQ(o.sim.version, 255);
  // The same object is parsed into again, so the new values must replace the earlier ones. "080"
  // is read as decimal 80, not as octal, and the hex prefix may have a capital X: 0X0a gives 10.
  ASSERT_FALSE(parseCli({"--port", "080", "--flood", "10000", "--version-byte", "0X0a"}, o));
  EXPECT_EQ(o.sim.port, 80);
  EXPECT_DOUBLE_EQ(o.floodMBps, 10000);
  EXPECT_EQ(o.sim.version, 10);
}

}  // namespace
}  // namespace tomq::sim
