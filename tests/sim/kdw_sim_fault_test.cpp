// Fault modes of the simulated KDW.
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "tests/sim/sim_fixture.h"
#include "tests/support/cases.h"

namespace tomq::sim::test {
namespace {

using tomq::test::forEachCase;

// A misaligned or damaged frame that still decodes as some other item fails here, which is why the
// split and flood tests check every item with it.
bool knownTelemetry(const wire::Item& it) {
  return it.kind == wire::Item::Kind::Telemetry &&
         (it.type == wire::kCurrentReport || it.type == wire::kPositionReport ||
          it.type == wire::kSettingReport || it.type == wire::kIdentReport);
}

TEST_F(SimTest, RefusedWhileSetThenServedOnTheSamePort) {
  ASSERT_TRUE(startLinked(simOptions(InstrumentSet::Qms, 0)));
  const auto port = sim->port();
  // Refusing comes first: were the connection dropped before, a client could get back in between
  // the two calls.
  sim->setRefuseConnections(true);
  sim->dropConnection();
  EXPECT_TRUE(client.waitClosed(1s));
  RawClient other;
  EXPECT_FALSE(other.connect(port));
  // errno is read right after the failed connect, before another call can overwrite it.
  EXPECT_EQ(errno, ECONNREFUSED);
  sim->setRefuseConnections(false);
  EXPECT_EQ(sim->port(), port);
  ASSERT_TRUE(other.connect(port));
  other.send(wire::openLink());
  EXPECT_TRUE(readUntil(other, 2s,
                        [](const wire::Item& it) { return isTelemetry(it, wire::kIdentReport); }));
}

TEST_F(SimTest, DroppedClientCanReconnect) {
  ASSERT_TRUE(startLinked(simOptions(InstrumentSet::TnxVbk, 20)));
  sim->dropConnection();
  EXPECT_TRUE(client.waitClosed(1s));
  EXPECT_FALSE(sim->clientConnected());
  ASSERT_TRUE(client.connect(sim->port()));
  client.send(wire::openLink());
  EXPECT_TRUE(readUntil(client, 2s,
                        [](const wire::Item& it) { return isTelemetry(it, wire::kIdentReport); }));
  EXPECT_TRUE(sim->clientConnected());
  // Counts the connection made by startLinked and the second one made here.
  EXPECT_EQ(sim->connectionCount(), 2);
}

TEST_F(SimTest, SilentAcceptNeverAnswersAndEndsWhenTurnedOff) {
  sim = std::make_unique<KdwSim>(simOptions(InstrumentSet::TnxVbk, 10));
  sim->start();
  sim->setAcceptSilently(true);
  ASSERT_TRUE(client.connect(sim->port()));
  client.send(wire::openLink());
  // Waiting for the accept makes the silence below mean something: the connection is there and
  // counted, yet the OpenLink is neither answered nor counted and no client is reported as
  // connected.
  ASSERT_TRUE(sim->waitForConnections(1, 1s));
  EXPECT_TRUE(client.readFor(200ms).empty());
  EXPECT_EQ(sim->openLinkCount(), 0);
  EXPECT_FALSE(sim->clientConnected());
  sim->setAcceptSilently(false);
  EXPECT_TRUE(client.waitClosed(1s));
}

// The ways a flapping KDW ends a connection at once, as a client meets them.
TEST(KdwSimConnectFault, EveryFaultEndsTheConnectionItsOwnWay) {
  struct Case {
    ConnectFault fault;
    std::vector<std::uint8_t> bytes;  // what arrives before the end
    int recvErrno;                    // 0: an orderly end of stream
    bool socketKept;                  // the client may still send
  };
  const Case cases[] = {
      {ConnectFault::Close, {}, 0, false},
      {ConnectFault::IdentThenClose, {wire::kCommandLead, wire::kIdentReport, 0x5A}, 0, false},
      {ConnectFault::Reset, {}, ECONNRESET, false},
      {ConnectFault::HalfClose, {}, 0, true},
  };
  forEachCase(cases, [&](const auto& c) {
    KdwSim sim(simOptions(InstrumentSet::TnxVbk, 20));
    sim.start();
    sim.setConnectFault(c.fault);
    RawClient client;
    ASSERT_TRUE(client.connect(sim.port()));
    ASSERT_TRUE(sim.waitForConnections(1, 1s));
    std::vector<std::uint8_t> got;
    // Cleared so that ECONNRESET, where expected, must come from the reads below.
    errno = 0;
    while (!client.closed()) {
      const auto more = client.recvOnce(1s);
      // Nothing came within the wait and the connection is still open. Leaving the loop lets the
      // closed() check fail instead of waiting forever.
      if (more.empty() && !client.closed()) break;
      got.insert(got.end(), more.begin(), more.end());
    }
    EXPECT_TRUE(client.closed());
    if (c.recvErrno) {
      EXPECT_EQ(errno, c.recvErrno);
    }
    EXPECT_EQ(got, c.bytes);
    EXPECT_FALSE(sim.clientConnected());
    if (c.socketKept) {
      EXPECT_TRUE(client.send(wire::openLink()));
      // A first send to a fully closed peer can still succeed, as it is only the peer's reset that
      // reports the loss. The pause gives such a reset time to arrive, so the second send would
      // then fail.
      std::this_thread::sleep_for(50ms);
      EXPECT_TRUE(client.send(wire::openLink()));  // no reset: the KDW kept its socket
      EXPECT_EQ(sim.openLinkCount(), 0);
    }
  });
}

TEST_F(SimTest, StoppedReadingLeavesCommandsUnreadUntilItReadsAgain) {
  ASSERT_TRUE(startLinked(simOptions(InstrumentSet::TnxVbk, 0)));
  // startLinked leaves its OpenLink in the record, which would satisfy waitForCommands(1) at once.
  sim->clearReceived();
  sim->setStopReading(true);
  ASSERT_TRUE(client.send(wire::setFrequency(1234)));
  EXPECT_FALSE(sim->waitForCommands(1, 200ms));
  sim->setStopReading(false);
  ASSERT_TRUE(sim->waitForCommands(1, 1s));
  EXPECT_EQ(sim->commands()[0].command, wire::kSetFrequency);
}

// Records the stream together with the offsets where reads ended, walks it frame by frame, then
// looks for reads that ended inside a frame. Both halves are needed: whole frames alone would not
// show that splitting took place.
TEST_F(SimTest, SplitFramesArriveInPiecesAndReassembleWellFormed) {
  ASSERT_TRUE(startLinked(simOptions(InstrumentSet::TnxVbk, 10)));
  ASSERT_TRUE(drainToHere());
  sim->setSplitFrames(true);
  client.pending.clear();
  std::vector<std::uint8_t> all;
  std::vector<std::size_t> cuts;  // offsets where one read ended
  const auto end = std::chrono::steady_clock::now() + 400ms;
  while (std::chrono::steady_clock::now() < end) {
    auto got = client.recvOnce(20ms);
    all.insert(all.end(), got.begin(), got.end());
    // Taken after the append, so it is the offset just past the read: reads of 2 and 3 bytes give
    // cuts 2 and 5.
    if (!got.empty()) cuts.push_back(all.size());
  }
  // What is read from here on completes the stream but adds no cuts, so only reads made while
  // splitting was on are judged.
  sim->setSplitFrames(false);
  all = [&] {
    auto rest = client.readFor(100ms);
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  }();
  // Frame boundaries of the reassembled stream: every byte belongs to a known frame.
  std::vector<std::size_t> starts;
  std::size_t pos = 0;
  // The frame length depends on the first two bytes, so a single byte left at the end cannot be
  // measured.
  while (pos + 1 < all.size()) {
    ASSERT_EQ(all[pos], wire::kCommandLead) << "at " << pos;
    const auto len = wire::frameLength(all[pos], all[pos + 1]);
    const auto items =
        decodeAll({all.begin() + static_cast<std::ptrdiff_t>(pos),
                   all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), pos + len))});
    // The recording may end inside a frame. The slice above was clamped to the available bytes,
    // and this last piece is left out of the checks.
    if (pos + len > all.size()) break;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(knownTelemetry(items[0]));
    starts.push_back(pos);
    pos += len;
  }
  EXPECT_GE(starts.size(), 6u);
  // Some reads ended inside a frame: the frames really came in pieces.
  std::size_t inside = 0;
  // With frames of 3 and 5 bytes, starts is 0 and 3 and pos ends at 8. Of the cuts 2, 3 and 8 only
  // 2 counts: 3 is a frame start and 8 is not below pos. The binary search relies on starts being
  // filled in ascending order.
  for (auto cut : cuts)
    inside += !std::binary_search(starts.begin(), starts.end(), cut) && cut < pos;
  EXPECT_GT(inside, 0u);
}

TEST_F(SimTest, GarbageLiesBetweenFramesAndHoldsNoLeadByte) {
  ASSERT_TRUE(startLinked(simOptions(InstrumentSet::TnxVbk, 0)));
  ASSERT_TRUE(drainToHere());
  sim->injectGarbage(200);
  sim->sendSettingReport(1234, 5);
  // 200 bytes of garbage and one setting report of 5 bytes. With periodic reports off, nothing
  // else can mix in.
  const auto got = client.readExactly(205, 1s);
  ASSERT_EQ(got.size(), 205u);
  for (std::size_t i = 0; i < 200; ++i) {
    // A lead byte in the garbage could open a false frame and swallow the beginning of the real
    // report.
    EXPECT_NE(got[i], wire::kCommandLead);
    EXPECT_NE(got[i], wire::kAckLead);
  }
  const auto items = decodeAll(got);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].frequency(), 1234);
}

TEST_F(SimTest, StalledFrameArrivesHalfThenRest) {
  ASSERT_TRUE(startLinked(simOptions(InstrumentSet::TnxVbk, 0)));
  ASSERT_TRUE(drainToHere());
  sim->stallMidFrame(300ms);
  sim->sendSettingReport(4321, 1);
  const auto t0 = std::chrono::steady_clock::now();
  const auto head = client.readExactly(2, 1s);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{0x0D, 0x0A}));
  // 150 ms lies well inside the stall of 300 ms, so silence is expected here.
  EXPECT_TRUE(client.readFor(150ms).empty());
  const auto rest = client.readExactly(3, 2s);
  // The clock starts after the report was handed over, when the stall may already be running. The
  // limit is therefore 50 ms below the stall.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 250ms);
  // 4321 is 0x10E1, sent low byte first as 0xE1 0x10, and followed by the level 1.
  EXPECT_EQ(rest, (std::vector<std::uint8_t>{0xE1, 0x10, 0x01}));
}

TEST_F(SimTest, FloodFramesAreCountedAndWellFormed) {
  // Interval 0 makes the flood the only source of frames after the drain. Periodic reports would
  // be counted below but are not flood frames.
  ASSERT_TRUE(startLinked(simOptions(InstrumentSet::TnxVbk, 0)));
  ASSERT_TRUE(drainToHere());
  sim->setFlood(true, 2'000'000);
  auto bytes = client.readFor(300ms);
  sim->setFlood(false);
  // Collects what was still on its way when the flood ended. Without it the last frame could be
  // cut short, and the frame count would fall behind the simulator's own.
  const auto rest = client.readFor(200ms);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  std::uint64_t frames = 0;
  const auto r = wire::decodePass(bytes, bytes.size(), [&](const wire::Item& it) {
    EXPECT_TRUE(knownTelemetry(it));
    ++frames;
  });
  // Equal sizes mean that no partial frame is left at the end.
  EXPECT_EQ(r.consumed, bytes.size());
  EXPECT_GT(frames, 1000u);
  EXPECT_EQ(frames, sim->floodFramesSent());
}

// The client reads nothing during the pause, so stop is called while the simulator has more to
// send than the connection will take.
TEST_F(SimTest, StopEndsWhileFloodingAClientThatDoesNotRead) {
  ASSERT_TRUE(startLinked(simOptions(InstrumentSet::TnxVbk, 5)));
  sim->setSplitFrames(false);
  sim->setFlood(true, 100'000'000);
  ASSERT_TRUE(sim->waitForOpenLinks(1, 1s));
  std::this_thread::sleep_for(200ms);  // the socket buffers fill up
  sim->stop();                         // returns; a hang fails the test by its time-out
  EXPECT_FALSE(sim->clientConnected());
  EXPECT_TRUE(client.waitClosed(1s));
}

TEST(KdwSimBind, OnlyLoopbackAddresses) {
  Options o;
  o.bindAddress = "0.0.0.0";
  KdwSim sim(o);
  // The constructor accepts the wildcard address and it is start that throws. The second address
  // shows that loopback is not limited to 127.0.0.1.
  EXPECT_THROW(sim.start(), std::runtime_error);
  o.bindAddress = "127.0.0.2";
  KdwSim other(o);
  EXPECT_NO_THROW(other.start());
}

}  // namespace
}  // namespace tomq::sim::test
