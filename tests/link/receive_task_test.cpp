// The receive task against the simulated KDW on loopback.
#include "link/receive_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "link/retry_schedule.h"
#include "link/wire.h"
#include "sim/kdw_sim.h"
#include "tests/link/ack_frame.h"
#include "tests/support/link_access.h"
#include "tests/support/listener.h"

namespace tomq {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 3s) {
  const auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

using test::ackFrame;

// A link state set up the way the main window sets it up, and a task over it.
struct Link {
  std::shared_ptr<LinkState> state = std::make_shared<LinkState>();
  std::atomic<int> refreshes{0};
  std::atomic<int> currentAtRefresh{-1};  // DriveCurrent as the last refresh saw it
  std::atomic<int> connects{0};
  std::atomic<int> disconnects{0};
  std::unique_ptr<ReceiveTask> task;

  explicit Link(std::uint16_t port, int readTimeoutMs = 1000) {
    state->configure([&](ClientSettings& tcpc) {
      tcpc.Host = "127.0.0.1";
      tcpc.Port = port;
      tcpc.ReadTimeout = readTimeoutMs;
      tcpc.UseNagle = false;
    });
    LinkState* l = state.get();
    state->setNotifications(
        [this, l] {
          ++connects;
          l->send(wire::openLink());
        },
        [this] { ++disconnects; });
  }
  ~Link() { stop(); }

  void start(bool wanted = true) {
    state->setLinkWanted(wanted);
    task = std::make_unique<ReceiveTask>(state, [this] {
      currentAtRefresh = state->driveCurrent();
      ++refreshes;
    });
    task->start();
  }
  bool stop(std::chrono::milliseconds limit = 2s) {
    state->setClosing(true);
    return !task || task->waitFor(limit);
  }
  SocketClient* client() {
    std::lock_guard lock(LinkStateTestAccess::clientLock(*state));
    return LinkStateTestAccess::client(*state);
  }
  // Tags the working client, so that a rebuilt one (configured from TCPC) shows.
  void tagClient() {
    std::lock_guard lock(LinkStateTestAccess::clientLock(*state));
    LinkStateTestAccess::client(*state)->settings().ReuseSocket = true;
  }
  bool clientTagged() {
    std::lock_guard lock(LinkStateTestAccess::clientLock(*state));
    const SocketClient* client = LinkStateTestAccess::client(*state);
    return client && client->settings().ReuseSocket;
  }
};

struct ReceiveTaskTest : ::testing::Test {
  sim::KdwSim kdw{[] {
    sim::Options o;
    o.reportIntervalMs = 0;  // the test decides what is sent
    return o;
  }()};
  std::unique_ptr<Link> link;

  void SetUp() override { kdw.start(); }
  void TearDown() override {
    if (link) {
      EXPECT_TRUE(link->stop());
    }
    link.reset();
    kdw.stop();
  }
  // Starts a task and waits until the KDW has its OpenLink and has told its identity.
  void connect(int readTimeoutMs = 1000) {
    link = std::make_unique<Link>(kdw.port(), readTimeoutMs);
    link->start();
    ASSERT_TRUE(kdw.waitForOpenLinks(1, 3s));
    ASSERT_TRUE(eventually([&] { return link->state->deviceIdent() != 0; }));
    ASSERT_TRUE(settle());
  }
  // Waits until everything the KDW sent so far (the report that follows the identity
  // included) has been decoded and refreshed: a CurrentReport of a current no
  // instrument draws goes last, and the refresh after it marks the end. Periodic
  // reports are off, so the link is quiet afterwards.
  bool settle() {
    link->currentAtRefresh = -1;
    kdw.sendCurrentReport(kMarker);
    return eventually([&] { return link->currentAtRefresh == kMarker; });
  }
  static constexpr int kMarker = 0xA5;
  LinkState& L() { return *link->state; }
};

TEST_F(ReceiveTaskTest, OpensTheLinkOnceAndStoresReports) {
  connect();
  kdw.sendSettingReport(12345, -2);
  kdw.sendCurrentReport(33);
  kdw.sendPositionReport(17);
  ASSERT_TRUE(eventually([&] { return L().reportedPosition() == 17; }));
  EXPECT_EQ(L().reportedFrequency(), 12345);
  EXPECT_EQ(L().reportedPosition(), 17);
  EXPECT_EQ(L().driveCurrent(), 33);
  EXPECT_EQ(L().reportedLevel(), -2);
  EXPECT_EQ(LinkStateTestAccess::reports(L()).IdentChanged, 1);
  EXPECT_GT(L().aliveCount(), 1);
  EXPECT_GT(link->refreshes, 0);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(kdw.openLinkCount(), 1);
  EXPECT_EQ(kdw.connectionCount(), 1);
  EXPECT_EQ(link->connects, 1);
}

TEST_F(ReceiveTaskTest, ReconnectsAfterTheKdwDropsTheLink) {
  connect();
  kdw.dropConnection();
  ASSERT_TRUE(kdw.waitForOpenLinks(2, 3s));
  EXPECT_EQ(kdw.connectionCount(), 2);
  EXPECT_TRUE(eventually([&] { return link->disconnects == 1 && L().deviceIdent() != 0; }));
  EXPECT_EQ(link->connects, 2);
}

TEST_F(ReceiveTaskTest, DisconnectsWhenNoLongerWantedAndComesBack) {
  connect();
  ASSERT_GT(L().aliveCount(), 0);
  const int refreshes = link->refreshes;
  link->tagClient();
  L().setLinkWanted(false);
  ASSERT_TRUE(eventually([&] { return !kdw.clientConnected(); }));
  EXPECT_TRUE(eventually([&] { return link->disconnects == 1; }));
  EXPECT_EQ(L().deviceIdent(), 0);
  EXPECT_EQ(L().aliveCount(), 0);
  EXPECT_EQ(link->refreshes, refreshes);  // no refresh for a wanted disconnect
  L().setLinkWanted(true);
  ASSERT_TRUE(kdw.waitForOpenLinks(2, 3s));
  EXPECT_TRUE(link->clientTagged());  // the same client, connected again
  EXPECT_EQ(kdw.openLinkCount(), 2);
}

TEST_F(ReceiveTaskTest, OneRefreshPerPassAndNoneAfterAnAck) {
  connect();
  // A burst in one write is one pass: one refresh for all its frames.
  Bytes burst;
  for (int i = 1; i <= 200; ++i)
    burst.insert(burst.end(), {0x0D, 0x09, static_cast<std::uint8_t>(i)});
  int refreshes = link->refreshes;
  const int alive = L().aliveCount();
  kdw.sendRaw(burst);
  ASSERT_TRUE(eventually([&] { return L().aliveCount() == alive + 200; }));
  EXPECT_EQ(L().reportedPosition(), 200);
  ASSERT_TRUE(settle());
  // The burst's passes (loopback may hand it over in a few reads) and the marker's.
  EXPECT_GE(link->refreshes - refreshes, 1);
  EXPECT_LE(link->refreshes - refreshes, 4);
  // A pass that ends on an acknowledgement hands it over and refreshes nothing.
  L().expectAnswer();
  refreshes = link->refreshes;
  Bytes mixed{0x0D, 0x08, 0x2A};
  const Bytes ack = ackFrame(5);
  mixed.insert(mixed.end(), ack.begin(), ack.end());
  kdw.sendRaw(mixed);
  ASSERT_TRUE(L().waitAnswer(2s));
  EXPECT_EQ(L().answerCode(), 5);
  EXPECT_EQ(L().driveCurrent(), 42);
  ASSERT_TRUE(settle());
  EXPECT_EQ(link->refreshes, refreshes + 1);  // the marker's own refresh only
}

TEST_F(ReceiveTaskTest, AckBodyArrivingInTwoPartsIsWaitedFor) {
  connect();
  L().expectAnswer();
  Bytes frame = ackFrame(3);
  frame.insert(frame.end(), {0x0D, 0x08, 0x11});  // the stream stays aligned after it
  kdw.sendRaw(Bytes(frame.begin(), frame.begin() + 700));
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(LinkStateTestAccess::answerWaiting(L()));
  kdw.sendRaw(Bytes(frame.begin() + 700, frame.end()));
  ASSERT_TRUE(L().waitAnswer(2s));
  EXPECT_EQ(L().answerCode(), 3);
  EXPECT_TRUE(eventually([&] { return L().driveCurrent() == 0x11; }));
  EXPECT_EQ(kdw.connectionCount(), 1);
}

TEST_F(ReceiveTaskTest, SplitFramesAndGarbageKeepTheLink) {
  connect();
  kdw.setSplitFrames(true);
  kdw.sendSettingReport(4321, 7);
  kdw.sendPositionReport(99);
  ASSERT_TRUE(eventually([&] { return L().reportedPosition() == 99; }));
  EXPECT_EQ(L().reportedFrequency(), 4321);
  EXPECT_EQ(L().reportedLevel(), 7);
  kdw.setSplitFrames(false);
  kdw.injectGarbage(300);
  kdw.sendCurrentReport(77);
  kdw.sendPositionReport(12);
  ASSERT_TRUE(eventually([&] { return L().reportedPosition() == 12; }));
  EXPECT_EQ(L().driveCurrent(), 77);
  EXPECT_EQ(kdw.connectionCount(), 1);
}

// Three bytes of a SettingReport start a pass, which then waits for the other two.
void sendStalled(sim::KdwSim& kdw, std::chrono::milliseconds pause) {
  kdw.sendRaw({0x0D, 0x0A, 0x39});
  std::this_thread::sleep_for(pause);
  kdw.sendRaw({0x30, 0x02});
}

TEST_F(ReceiveTaskTest, FrameStalledPastTheReadTimeoutDropsTheLink) {
  connect(300);
  // Within the time-out the rest of the frame is waited for.
  sendStalled(kdw, 100ms);
  ASSERT_TRUE(eventually([&] { return L().reportedFrequency() == 0x3039; }));
  EXPECT_EQ(kdw.connectionCount(), 1);
  // Past it: link failure, a new client and a refresh, then a reconnect.
  const int refreshes = link->refreshes;
  link->tagClient();
  std::thread stall([&] { sendStalled(kdw, 900ms); });
  ASSERT_TRUE(kdw.waitForOpenLinks(2, 3s));
  stall.join();
  EXPECT_FALSE(link->clientTagged());
  EXPECT_GT(link->refreshes, refreshes);
  EXPECT_EQ(link->disconnects, 1);
}

TEST_F(ReceiveTaskTest, LinkFailureWhileClosingBuildsNoNewClient) {
  connect(2000);
  link->tagClient();
  // A whole CurrentReport, then the head of a SettingReport: the pass stores the
  // current before it waits for the rest of the frame.
  kdw.sendRaw({0x0D, 0x08, 0x07, 0x0D, 0x0A, 0x39});
  ASSERT_TRUE(eventually([&] { return L().driveCurrent() == 7; }));
  // Closing ends that wait well before the read time-out (2000 ms) would.
  ASSERT_TRUE(link->stop(1000ms));
  EXPECT_TRUE(link->clientTagged());
  EXPECT_FALSE(link->client()->Connected());
  EXPECT_EQ(L().deviceIdent(), 0);  // the failure path ran
  EXPECT_EQ(kdw.connectionCount(), 1);
}

TEST_F(ReceiveTaskTest, RefusingKdwIsFoundSoonAfterItComesBack) {
  kdw.setRefuseConnections(true);
  link = std::make_unique<Link>(kdw.port());
  link->start();
  constexpr auto kLongestPause = 1s;                       // between refused connects
  std::this_thread::sleep_for(2 * kLongestPause + 500ms);  // the pause has grown to its longest
  EXPECT_EQ(link->connects, 0);
  kdw.setRefuseConnections(false);
  const auto t0 = Clock::now();
  ASSERT_TRUE(kdw.waitForOpenLinks(1, 3s));
  // The next attempt after the longest pause finds it; a pause that kept growing
  // would take several times as long.
  EXPECT_LT(Clock::now() - t0, 2 * kLongestPause);
}

// A KDW that ends every connection before it has proved itself (busy with another
// client, a tunnel whose far end is down) gets paused attempts, not a spin; once it
// serves again it is found within about a second.
TEST(ReceiveTaskStorms, FlappingKdwIsRetriedWithPausesAndFoundWhenHealthy) {
  const sim::ConnectFault faults[] = {sim::ConnectFault::Close, sim::ConnectFault::IdentThenClose,
                                      sim::ConnectFault::Reset, sim::ConnectFault::HalfClose};
  std::vector<std::unique_ptr<sim::KdwSim>> kdws;
  std::vector<std::unique_ptr<Link>> links;
  for (auto f : faults) {
    kdws.push_back(std::make_unique<sim::KdwSim>());
    kdws.back()->start();
    kdws.back()->setConnectFault(f);
    links.push_back(std::make_unique<Link>(kdws.back()->port()));
  }
  for (auto& l : links) l->start();
  std::this_thread::sleep_for(3s);
  for (std::size_t i = 0; i < kdws.size(); ++i) {
    SCOPED_TRACE(static_cast<int>(faults[i]));
    const int n = kdws[i]->connectionCount();
    ::testing::Test::RecordProperty(
        "connects_in_3s_fault_" + std::to_string(static_cast<int>(faults[i])), n);
    EXPECT_LE(n, 20);
    EXPECT_GE(n, 3);  // it does keep trying
    kdws[i]->setConnectFault(sim::ConnectFault::None);
  }
  for (auto& k : kdws) EXPECT_TRUE(k->waitForOpenLinks(1, 2500ms));
  for (auto& l : links) EXPECT_TRUE(l->stop());
}

// The schedule itself (which pause follows what) is held by the retry schedule's
// own test; here the task follows it: a link that was up for a moment only is
// tried again after a pause, never sooner, and one that proved itself comes back.
TEST_F(ReceiveTaskTest, OnlyAProvenLinkIsRetriedWithoutAPause) {
  connect();
  kdw.dropConnection();  // up for a moment only: the next attempt waits first
  const auto t0 = Clock::now();
  ASSERT_TRUE(kdw.waitForOpenLinks(2, 3s));
  // Less a margin: the task may see the drop a moment before the clock is read.
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(RetrySchedule::kFirstPauseMs) - 10ms);
  std::this_thread::sleep_for(RetrySchedule::kProvenAfter +
                              200ms);  // now the link has proved itself
  kdw.dropConnection();
  ASSERT_TRUE(kdw.waitForOpenLinks(3, 3s));
}

// A KDW that stops reading while the panel keeps sending: a write cut short ends
// the connection, so what the KDW receives is always whole frames up to where the
// connection ended; once it reads again the link is back.
TEST_F(ReceiveTaskTest, CutWritesNeverReachTheKdwFollowedByMoreBytes) {
  connect(200);  // writes give up after 200 ms without room
  const auto bytes = [](const auto& a) { return std::vector<std::uint8_t>(a.begin(), a.end()); };
  const auto start = bytes(wire::startUpdate(64u << 20));
  ASSERT_TRUE(L().send(start));
  kdw.setStopReading(true);
  std::vector<std::vector<std::uint8_t>> sent{bytes(wire::openLink()), start};
  std::array<std::uint8_t, wire::kBlockSize> block{};
  const auto until = Clock::now() + 5s;
  for (int k = 2; Clock::now() < until; ++k) {
    block.fill(static_cast<std::uint8_t>(k));
    block[0] = static_cast<std::uint8_t>(0x80 | (k & 0x7F));
    bool ok;
    {
      std::lock_guard lock(LinkStateTestAccess::clientLock(L()));
      try {
        LinkStateTestAccess::client(L())->Write(block);
        ok = true;
      } catch (const LinkError&) {
        ok = false;
      }
    }
    const auto frame = bytes(wire::setFrequency(1000 + k % 500));
    sent.push_back(frame);
    if (!ok || !L().send(frame)) break;
  }
  const int disconnectsBefore = link->disconnects;
  RecordProperty("link_ended_by_a_cut_write", disconnectsBefore);
  kdw.setStopReading(false);
  if (link->disconnects > 0 || disconnectsBefore > 0) {
    ASSERT_TRUE(kdw.waitForOpenLinks(2, 5s));
  }
  // Whatever happened, the link carries whole frames again.
  const auto probe = bytes(wire::setFrequency(4321));
  ASSERT_TRUE(eventually([&] { return L().send(probe); }, 3s));
  sent.push_back(probe);
  ASSERT_TRUE(eventually([&] {
    const auto c = kdw.commands();
    return !c.empty() && c.back().bytes == probe;
  }));
  EXPECT_EQ(kdw.strayBytes(), 0u);
  for (const auto& c : kdw.commands())
    EXPECT_NE(std::find(sent.begin(), sent.end(), c.bytes), sent.end()) << "a command arrived cut";
  for (const auto& b : kdw.receivedBlocks()) {
    EXPECT_TRUE(std::all_of(b.begin() + 1, b.end(), [&](std::uint8_t x) {
      return (x & 0x7F) == (b[0] & 0x7F);
    })) << "a block arrived mixed with other bytes";
  }
}

// Closing ends the task promptly whatever the link is doing: well before the waits a
// late notice would sit out (the connect time-out of 3000 ms, the read time-out).
TEST(ReceiveTaskClosing, EndsPromptlyInEveryState) {
  sim::Options o;
  o.reportIntervalMs = 20;
  sim::KdwSim kdw(o);
  kdw.start();
  test::SilentListener silent;
  const std::uint16_t refused = test::closedPort();
  struct Case {
    const char* name;
    std::uint16_t port;
    bool wanted;
  };
  const Case cases[] = {
      {"receiving", kdw.port(), true},
      {"not wanted", kdw.port(), false},
      {"KDW refusing", refused, true},
      {"connect to a host that never answers", silent.port(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Link link(c.port);
    link.start(c.wanted);
    std::this_thread::sleep_for(400ms);  // into the state (no verdict rests on it)
    EXPECT_TRUE(link.stop(1000ms));
    EXPECT_FALSE(link.client() && link.client()->Connected());
  }
  kdw.stop();
}

}  // namespace
}  // namespace tomq
