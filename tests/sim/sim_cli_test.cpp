#include "sim/sim_cli.h"

#include <gtest/gtest.h>

namespace tomq::sim {
namespace {

TEST(SimCli, DefaultsAndOptions) {
  CliOptions o;
  ASSERT_FALSE(parseCli({}, o));
  EXPECT_EQ(o.sim.port, 55556);
  EXPECT_EQ(o.sim.set, InstrumentSet::TnxVbk);
  EXPECT_EQ(o.update.start, UpdateBehaviour::Start::Ready);

  CliOptions p;
  ASSERT_FALSE(parseCli({"--port", "0", "--set", "qms", "--version-byte", "0x41", "--report-ms", "50",
                         "--start-answer", "5", "--block-answer", "4", "--late", "100", "--flood", "1.5"},
                        p));
  EXPECT_EQ(p.sim.port, 0);
  EXPECT_EQ(p.sim.set, InstrumentSet::Qms);
  EXPECT_EQ(p.sim.version, 0x41);
  EXPECT_EQ(p.sim.reportIntervalMs, 50);
  EXPECT_EQ(p.update.start, UpdateBehaviour::Start::Code);
  EXPECT_EQ(p.update.startCode, 5);
  EXPECT_EQ(p.update.blockCode, 4);
  EXPECT_EQ(p.update.failAtBlock, 1);  // --block-answer alone hits the first block
  EXPECT_EQ(p.update.lateMs, 100);
  EXPECT_DOUBLE_EQ(p.floodMBps, 1.5);
}

TEST(SimCli, RejectsBadInput) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--port", "70000"}, {"--set", "xyz"}, {"--start-answer", "256"},
        {"--port"}, {"--bogus"}, {"--flood", "-1"}, {"--version-byte", "12abc"}}) {
    CliOptions o;
    EXPECT_TRUE(parseCli(args, o)) << args[0];
  }
}

}  // namespace
}  // namespace tomq::sim
