// The simulated KDW's side of a connection: identity, telemetry, commands.
#include <gtest/gtest.h>

#include <thread>

#include "tests/sim/sim_fixture.h"

namespace tomq::sim::test {
namespace {

struct IdentCase {
  const char* name;
  InstrumentSet set;
  // 0 selects the set's own identity, such as 0x46 for Qms. Another value is reported as given, as
  // 0x41 in the last case.
  std::uint8_t version;
  std::uint8_t expected;
};
void PrintTo(const IdentCase& c, std::ostream* os) { *os << c.name; }

class IdentAfterOpenLink : public SimTest, public ::testing::WithParamInterface<IdentCase> {};

TEST_P(IdentAfterOpenLink, NothingBeforeOpenLinkThenIdentFirst) {
  const auto& c = GetParam();
  sim = std::make_unique<KdwSim>(simOptions(c.set, 20, c.version));
  sim->start();
  ASSERT_TRUE(client.connect(sim->port()));
  // The silence is measured from an accepted connection. At an interval of 20 ms, the 100 ms below
  // would hold several reports if telemetry started too early.
  ASSERT_TRUE(sim->waitForConnections(1, 2s));
  EXPECT_TRUE(client.readFor(100ms).empty()) << "telemetry before OpenLink";
  client.send(wire::openLink());
  // Reads exactly the first three bytes, so a periodic report sent ahead of the identity would
  // show up here.
  const auto first = client.readExactly(3, 2s);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first, (std::vector<std::uint8_t>{0x0D, 0xFF, c.expected}));
  EXPECT_TRUE(sim->waitForOpenLinks(1, 1s));
  const auto cmds = sim->commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].command, wire::kOpenLink);
}

INSTANTIATE_TEST_SUITE_P(Sets, IdentAfterOpenLink,
                         ::testing::Values(IdentCase{"qms", InstrumentSet::Qms, 0, 0x46},
                                           IdentCase{"tnx_vbk", InstrumentSet::TnxVbk, 0, 0x5A},
                                           IdentCase{"tnx_alone", InstrumentSet::TnxAlone, 0, 0x30},
                                           IdentCase{"given_version", InstrumentSet::Qms, 0x41,
                                                     0x41}),
                         [](const auto& info) { return std::string(info.param.name); });

// A command gets its report at once, with periodic telemetry switched off.
struct CommandCase {
  const char* name;
  InstrumentSet set;
  std::vector<std::uint8_t> command;
  std::uint8_t reportType;
  // Not used for a current report, where the test checks a range instead of one number.
  int value;  // frequency or step or current
  int level;  // SettingReport only
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandAnswer : public SimTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandAnswer, ReportFollowsCommand) {
  const auto& c = GetParam();
  ASSERT_TRUE(startLinked(simOptions(c.set, 0)));
  // Discards the reports that linking itself caused, so that one of them cannot pass for the
  // answer.
  ASSERT_TRUE(drainToHere());
  client.send(c.command);
  const auto got =
      readUntil(client, 1s, [&](const wire::Item& it) { return isTelemetry(it, c.reportType); });
  ASSERT_TRUE(got);
  // A setting report carries frequency and level together, so a command that changes one of them
  // must leave the other as it was. The simulator's own state has to agree with what it reported.
  if (c.reportType == wire::kSettingReport) {
    EXPECT_EQ(got->frequency(), c.value);
    EXPECT_EQ(got->level, c.level);
    EXPECT_EQ(sim->frequency(), c.value);
    EXPECT_EQ(sim->level(), c.level);
  } else if (c.reportType == wire::kCurrentReport) {
    EXPECT_GE(got->value, 40);  // drive current while turning
    EXPECT_LE(got->value, 60);
  } else {
    EXPECT_EQ(got->value, c.value);
  }
  // The first command is the OpenLink sent by startLinked, the second is the one under test.
  ASSERT_TRUE(sim->waitForCommands(2, 1s));
  EXPECT_EQ(sim->commands().back().bytes, c.command);
}

// Frequencies go low byte first: 0xF8 0x2A is 0x2AF8, or 11000, and 0x3A 0x75 is 0x753A, or 30010.
// The attenuator byte is signed, so 0xF6 is -10. The half a command does not touch shows the
// starting state: 4000 and level 50 for Qms, 10000 and level 0 for TnxVbk.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandAnswer,
    ::testing::Values(
        CommandCase{"qms_frequency", InstrumentSet::Qms, {0x0D, 0xB0, 0xF8, 0x2A}, 0x0A, 11000, 50},
        CommandCase{"qms_off", InstrumentSet::Qms, {0x0D, 0xB0, 0x00, 0x00}, 0x0A, 0, 50},
        CommandCase{"qms_quality", InstrumentSet::Qms, {0x0D, 0xB2, 99}, 0x0A, 4000, 99},
        CommandCase{"vbk_bypass", InstrumentSet::TnxVbk, {0x0D, 0xB0, 0x3A, 0x75}, 0x0A, 30010, 0},
        CommandCase{"vbk_attenuator", InstrumentSet::TnxVbk, {0x0D, 0xB4, 0xF6}, 0x0A, 10000, -10},
        CommandCase{"tnx_off", InstrumentSet::TnxAlone, {0x0D, 0xB2, 0x00}, 0x09, 0, 0},
        CommandCase{
            "tnx_turning_draws_current", InstrumentSet::TnxVbk, {0x0D, 0xB2, 200}, 0x08, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows the telemetry of one move from start to rest, then switches off and on again. The loop
// ends at the first zero current after the target was reported, or after 5 s, in which case the
// checks behind it fail.
TEST_F(SimTest, TnxTurnsTowardStepWithCurrentThenRests) {
  ASSERT_TRUE(startLinked(simOptions(InstrumentSet::TnxAlone, 10)));
  const int from = sim->position();
  const int to = from + 20;
  ASSERT_TRUE(drainToHere());
  client.send(wire::setPositionOrQuality(to));
  int last = from;
  bool moved = false;
  bool driving = false;
  bool restedWithZero = false;
  const auto end = std::chrono::steady_clock::now() + 5s;
  std::vector<std::uint8_t> buf;
  while (!restedWithZero && std::chrono::steady_clock::now() < end) {
    auto got = client.recvOnce(50ms);
    buf.insert(buf.end(), got.begin(), got.end());
    const auto r = wire::decodePass(buf, buf.size(), [&](const wire::Item& it) {
      if (isTelemetry(it, wire::kPositionReport)) {
        // The step may stand still between reports but must not go back, jump by more than 3 or
        // pass the target.
        EXPECT_GE(it.value, last);
        EXPECT_LE(it.value - last, 3) << "moves a few steps per tick";
        EXPECT_LE(it.value, to);
        moved |= it.value > from;
        last = it.value;
      } else if (isTelemetry(it, wire::kCurrentReport)) {
        driving |= it.value != 0;  // reports sent before the command show the rest current
        // A zero current counts as rest only once the target has been reported. Before that, and
        // after the first non-zero current, each value must lie within the driving range.
        if (last == to) {
          restedWithZero |= it.value == 0;
        } else if (driving) {
          EXPECT_GE(it.value, 40);
          EXPECT_LE(it.value, 60);
        }
      }
    });
    // Keeps the tail of an unfinished frame for the next read. If 7 bytes hold two frames of 3,
    // one byte stays in the buffer.
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r.consumed));
  }
  EXPECT_TRUE(moved);
  EXPECT_TRUE(driving);
  EXPECT_TRUE(restedWithZero);
  EXPECT_EQ(sim->position(), to);
  EXPECT_EQ(sim->current(), 0);

  // Off reports position 0; on again it resumes where it was left.
  client.send(wire::setPositionOrQuality(0));
  EXPECT_TRUE(readUntil(client, 1s, [](const wire::Item& it) {
    return isTelemetry(it, wire::kPositionReport) && it.value == 0;
  }));
  // The new target differs from the resting place on purpose. Starting from 116, the rest would be
  // at 136 and the target now 130, and the first non-zero report must still say 136. That tells
  // resuming apart from jumping to the target.
  client.send(wire::setPositionOrQuality(to - 6));
  const auto back = readUntil(client, 1s, [](const wire::Item& it) {
    return isTelemetry(it, wire::kPositionReport) && it.value != 0;
  });
  ASSERT_TRUE(back);
  EXPECT_EQ(back->value, to);
  EXPECT_EQ(sim->targetPosition(), to - 6);
}

TEST_F(SimTest, PeriodicReportsOfTheTnxVbkSet) {
  ASSERT_TRUE(startLinked(simOptions(InstrumentSet::TnxVbk, 10)));
  const auto items = decodeAll(client.readFor(300ms));
  int settings = 0, positions = 0, currents = 0;
  for (const auto& it : items) {
    // Each comparison adds 1 or 0, so only reports with the resting values count.
    settings += isTelemetry(it, wire::kSettingReport) && it.frequency() == 10000;
    positions += isTelemetry(it, wire::kPositionReport) && it.value == 116;
    currents += isTelemetry(it, wire::kCurrentReport) && it.value == 0;
  }
  // About 30 intervals of 10 ms fit into the reading time. Asking for 5 leaves room for a slow
  // machine.
  EXPECT_GE(settings, 5);
  EXPECT_GE(positions, 5);
  EXPECT_GE(currents, 5);
}

TEST_F(SimTest, SetChangeSendsNewIdent) {
  ASSERT_TRUE(startLinked(simOptions(InstrumentSet::TnxVbk, 0)));
  // The link stays open and no second OpenLink is sent, so the change itself must cause the
  // identity report. 0x47 differs from the 0x46 of Qms, which shows that the given version is
  // used.
  sim->setInstrumentSet(InstrumentSet::Qms, 0x47);
  const auto id = readUntil(
      client, 1s, [](const wire::Item& it) { return isTelemetry(it, wire::kIdentReport); });
  ASSERT_TRUE(id);
  EXPECT_EQ(id->value, 0x47);
}

// Each served connection takes the next set of the list; the last one stays.
TEST_F(SimTest, SetPerConnectionComesBackAsTheNextSet) {
  Options o = simOptions(InstrumentSet::TnxVbk, 0);
  o.setPerConnection = {InstrumentSet::TnxVbk, InstrumentSet::Qms};
  sim = std::make_unique<KdwSim>(o);
  sim->start();
  // The third connection is past the end of the list of two and gets Qms again.
  for (const std::uint8_t expected : {0x5A, 0x46, 0x46}) {
    RawClient c;
    ASSERT_TRUE(c.connect(sim->port()));
    c.send(wire::openLink());
    const auto id =
        readUntil(c, 1s, [](const wire::Item& it) { return isTelemetry(it, wire::kIdentReport); });
    ASSERT_TRUE(id);
    EXPECT_EQ(id->value, expected);
    c.close();
    // The next client is served once the KDW has seen this one go.
    const auto end = std::chrono::steady_clock::now() + 2s;
    // The simulator notices the close in its own time, hence the polling. A client that connects
    // too early would be turned away as a second one.
    while (sim->clientConnected() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(sim->clientConnected());
  }
}

TEST_F(SimTest, RecordsEveryByteAndCommandUntilCleared) {
  ASSERT_TRUE(startLinked(simOptions(InstrumentSet::TnxVbk, 0)));
  // 0x55 is a stray byte, 0x0D 0x77 is no command, 0x0D 0xB4 0x02 is one, and the final 0x00
  // belongs to nothing. The parser skips the rest, but the byte record must keep all seven.
  const std::vector<std::uint8_t> noise{0x55, 0x0D, 0x77, 0x0D, 0xB4, 0x02, 0x00};
  client.send(noise);
  ASSERT_TRUE(sim->waitForCommands(2, 1s));
  const auto bytes = sim->receivedBytes();
  // The 3 bytes in front are the OpenLink from startLinked.
  ASSERT_EQ(bytes.size(), 3 + noise.size());
  EXPECT_TRUE(std::equal(noise.begin(), noise.end(), bytes.begin() + 3));
  EXPECT_EQ(sim->commands()[1].bytes, (std::vector<std::uint8_t>{0x0D, 0xB4, 0x02}));
  sim->clearReceived();
  EXPECT_TRUE(sim->commands().empty());
  EXPECT_TRUE(sim->receivedBytes().empty());
}

TEST_F(SimTest, SecondClientIsClosedWhileOneIsServed) {
  ASSERT_TRUE(startLinked(simOptions(InstrumentSet::TnxAlone, 0)));
  RawClient second;
  ASSERT_TRUE(second.connect(sim->port()));
  EXPECT_TRUE(second.waitClosed(1s));
  // A client that is turned away does not count as a connection.
  EXPECT_EQ(sim->connectionCount(), 1);
  client.close();
  // Once the first has gone, a new client is served from the start.
  const auto end = std::chrono::steady_clock::now() + 2s;
  bool served = false;
  // Tries with a new socket each round, because an attempt made before the simulator has seen the
  // first client go is closed and cannot be used again.
  while (!served && std::chrono::steady_clock::now() < end) {
    RawClient third;
    if (!third.connect(sim->port())) continue;
    third.send(wire::openLink());
    served = readUntil(third, 300ms, [](const wire::Item& it) {
               return isTelemetry(it, wire::kIdentReport);
             }).has_value();
  }
  EXPECT_TRUE(served);
  // One from startLinked and one from the attempt that was served. The OpenLink of an attempt that
  // was turned away must not be counted.
  EXPECT_EQ(sim->openLinkCount(), 2);
}

TEST_F(SimTest, RawFramesGoOutInOrder) {
  ASSERT_TRUE(startLinked(simOptions(InstrumentSet::TnxVbk, 0)));
  ASSERT_TRUE(drainToHere());
  // A position report written out by hand, so raw bytes and built reports share one order of
  // sending.
  sim->sendRaw({0x0D, 0x09, 0x21});
  sim->sendSettingReport(777, -3);
  sim->sendCurrentReport(55);
  sim->sendPositionReport(9);
  const auto items = decodeAll(client.readExactly(3 + 5 + 3 + 3, 1s));
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].value, 0x21);
  EXPECT_EQ(items[1].frequency(), 777);
  // The negative level has to survive the trip through its single signed byte.
  EXPECT_EQ(items[1].level, -3);
  EXPECT_EQ(items[2].value, 55);
  EXPECT_EQ(items[3].value, 9);
}

}  // namespace
}  // namespace tomq::sim::test
