// The protocol trace: its lines, its faithfulness to what went over the wire
// (checked against what the simulated KDW saw) and its roll-over.
#include "link/trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/receive_task.h"
#include "link/trace_format.h"
#include "link/wire.h"
#include "sim/kdw_sim.h"
#include "tests/link/ack_frame.h"
#include "tests/support/link_access.h"
#include "tests/support/listener.h"
#include "tests/support/work_dir.h"

namespace tomq {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty list, so callers check what they got or poll again.
std::vector<std::string> lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

struct Line {
  long long us = -1;
  std::string dir;
  Bytes bytes;
  std::string meaning;
};

// "<us> <dir> <hex bytes>  <meaning>"
Line parse(const std::string& text) {
  Line l;
  const auto split = text.find("  ");
  std::istringstream head(text.substr(0, split));
  head >> l.us >> l.dir;
  // std::stoul throws on text that is not hex, so a malformed head fails the test instead of
  // passing as fewer bytes.
  for (std::string h; head >> h;)
    l.bytes.push_back(static_cast<std::uint8_t>(std::stoul(h, nullptr, 16)));
  if (split != std::string::npos) l.meaning = text.substr(split + 2);
  return l;
}

using test::ackFrame;

// Each call gets a fresh formatter, so a block or an update size from one case cannot leak into
// the next. The events come as a plain function pointer, which only lambdas without captures
// convert to.
std::string formatted(void (*events)(TraceFormatter&, std::string&)) {
  TraceFormatter f;
  std::string out;
  events(f, out);
  return out;
}

TEST(TraceFormat, NamesEveryFrameAndAnswer) {
  struct Case {
    const char* what;
    void (*events)(TraceFormatter&, std::string&);
    const char* expected;
  };
  static const Bytes block = [] {
    Bytes b(wire::kBlockSize, 0xFF);
    b[0] = 0x82;
    return b;
  }();
  const Case cases[] = {
      {"position",
       [](TraceFormatter& f, std::string& o) {
         f.received(12, Bytes{0x0D, 0x09, 0x74}, o);
       },
       "12 rx 0D 09 74  PositionReport step 116 (90\xC2\xB0)\n"},
      {"knob step",
       [](TraceFormatter& f, std::string& o) {
         f.sent(7, Bytes{0x0D, 0xB2, 0x75}, o);
       },
       "7 tx 0D B2 75  SetPositionOrQuality 117\n"},
      {"frequency",
       [](TraceFormatter& f, std::string& o) { f.sent(1, wire::setFrequency(11000), o); },
       "1 tx 0D B0 F8 2A  SetFrequency 11000\n"},
      {"attenuator",
       [](TraceFormatter& f, std::string& o) { f.sent(1, wire::setAttenuator(-10), o); },
       "1 tx 0D B4 F6  SetAttenuator -10\n"},
      {"stray bytes, then two reports in one pass",
       [](TraceFormatter& f, std::string& o) {
         f.received(3, Bytes{0x55, 0x33, 0x0D, 0x0A, 0x10, 0x27, 0xFE, 0x0D, 0xFF, 0x54}, o);
       },
       "3 rx 55 33  2 stray bytes\n3 rx 0D 0A 10 27 FE  SettingReport value 10000 level -2\n"
       "3 rx 0D FF 54  IdentReport 54 (TNX and VBK set)\n"},
      {"unknown report",
       [](TraceFormatter& f, std::string& o) {
         f.received(0, Bytes{0x0D, 0x07, 0x01}, o);
       },
       "0 rx 0D 07 01  report type 07 (ignored)\n"},
      {"a block and its answer",
       [](TraceFormatter& f, std::string& o) {
         f.sent(100, wire::startUpdate(2000), o);
         o.clear();
         f.sent(200, block, o);
         o.clear();
         f.blockAnswered(1450, 0, o);
       },
       "1450 blk  82 size 1435 ack 0 (accepted) wait 1250 \xC2\xB5s\n"},
      {"a block without answer",
       [](TraceFormatter& f, std::string& o) {
         f.sent(0, wire::startUpdate(100), o);
         f.sent(10, block, o);
         o.clear();
         f.blockAnswered(6000010, -1, o);
       },
       "6000010 blk  82 size 100 no answer wait 6000000 \xC2\xB5s\n"},
      {"connect and drop",
       [](TraceFormatter& f, std::string& o) {
         f.attempt(4, "127.0.0.1:55556", o);
         f.connected(5, "127.0.0.1:55556", o);
         f.dropped(9, "read timed out", o);
       },
       "4 try  127.0.0.1:55556\n5 con  127.0.0.1:55556\n9 drop  read timed out\n"},
      {"failed attempt and a wait",
       [](TraceFormatter& f, std::string& o) {
         f.attemptFailed(5, "refused (connect failed)", o);
         f.waiting(6, "pause of 100 ms", o);
       },
       "5 fail  refused (connect failed)\n6 wait  pause of 100 ms\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatted(c.events), c.expected) << c.what;
}

TEST(TraceFormat, AckFrameShowsItsCodeAndWholeBody) {
  TraceFormatter f;
  std::string out;
  f.received(0, ackFrame(4, 0x00), out);
  // The final newline is cut off because parse would keep it in the meaning. A second line in the
  // output would end up there too and fail the comparison.
  const Line l = parse(out.substr(0, out.size() - 1));
  EXPECT_EQ(l.dir, "rx");
  EXPECT_EQ(l.bytes, ackFrame(4, 0x00));
  EXPECT_EQ(l.meaning, "AckFrame code 4 (Error on data sequence!)");
}

TEST(Trace, RefusesAFileItCannotWrite) {
  // The error has to come from the constructor, before anything is traced.
  EXPECT_THROW(ProtocolTrace("/nonexistent-dir/trace.txt"), std::runtime_error);
}

// Many frames through a trace with a small limit: no file passes the limit, no line
// is cut, and the older file followed by the current one ends with the newest frames
// in order.
TEST(Trace, RollsOverAtItsLimit) {
  test::TempDir dir("tomq-trace");
  const fs::path file = dir.path() / "t.trace";
  constexpr std::uint64_t kLimit = 4096;
  {
    // The inner scope destroys the trace before its files are measured and read.
    ProtocolTrace trace(file.string(), kLimit);
    for (int i = 0; i < 1000; ++i) trace.sent(wire::setFrequency(i));
    trace.flush();
  }
  ASSERT_TRUE(fs::exists(fs::path(file.string() + ".1")));
  EXPECT_LE(fs::file_size(file), kLimit);
  EXPECT_LE(fs::file_size(file.string() + ".1"), kLimit);
  // A roll-over happens only when the next line no longer fits. The lines here are shorter than 64
  // bytes, so the older file must end within that distance of the limit.
  EXPECT_GT(fs::file_size(file.string() + ".1"), kLimit - 64);
  auto all = lines(file.string() + ".1");
  for (auto& l : lines(file)) all.push_back(l);
  ASSERT_GT(all.size(), 100u);
  // Earlier roll-overs have discarded the oldest frames, so the start is counted back from the
  // end: with 200 lines left, the first must be frame 800 and the last 999. A lost, repeated or
  // swapped line breaks the match.
  int expected = 1000 - static_cast<int>(all.size());
  for (const auto& text : all) {
    const Line l = parse(text);
    const auto frame = wire::setFrequency(expected);
    ASSERT_EQ(l.bytes, Bytes(frame.begin(), frame.end())) << text;
    ++expected;
  }
}

// A scripted session against the simulated KDW: commands, reports with stray bytes
// and split frames, an acknowledgement, a firmware block, a drop by the KDW and the
// reconnect. Every byte the trace shows going out is what the KDW received, and
// every byte it shows coming in is what the KDW sent, in order.
TEST(Trace, ShowsWhatTheKdwSawByteForByte) {
  test::TempDir dir("tomq-trace");
  const fs::path file = dir.path() / "session.trace";
  sim::Options o;
  o.set = sim::InstrumentSet::Qms;  // nothing moves on its own: the test decides what is sent
  o.reportIntervalMs = 0;
  sim::KdwSim kdw(o);
  kdw.start();

  auto link = std::make_shared<LinkState>();
  // Set before the task starts, so that the first connection and its OpenLink are in the trace as
  // well.
  link->setTrace(std::make_shared<ProtocolTrace>(file.string()));
  link->configure([&](ClientSettings& tcpc) {
    tcpc.Host = "127.0.0.1";
    tcpc.Port = kdw.port();
    tcpc.UseNagle = false;
  });
  LinkState* l = link.get();
  // OpenLink goes out on every connect, which is what lets the test wait for a second one after
  // the drop. The raw pointer keeps the state from owning itself through its own callback.
  link->setNotifications([l] { l->send(wire::openLink()); }, nullptr);
  link->setLinkWanted(true);
  ReceiveTask task(link, [] {});
  task.start();

  ASSERT_TRUE(kdw.waitForOpenLinks(1, 3s));
  // The task stores reports on its own thread, so results are polled, for 3 s at most.
  const auto wait = [&](auto pred) {
    for (auto end = std::chrono::steady_clock::now() + 3s; !pred();) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  };
  ASSERT_TRUE(wait([&] { return link->deviceIdent() != 0; }));
  link->send(wire::setPositionOrQuality(117));
  link->send(wire::setFrequency(11000));
  link->send(wire::setAttenuator(-10));
  kdw.injectGarbage(3);
  // Only the SettingReport is sent in pieces; the trace must still show it as one frame, which is
  // checked at the end.
  kdw.setSplitFrames(true);
  kdw.sendSettingReport(12345, -2);
  kdw.setSplitFrames(false);
  kdw.sendAck(5);
  ASSERT_TRUE(wait([&] { return link->answerCode() == 5; }));
  // One firmware exchange: the start command, then a block the KDW answers.
  link->send(wire::startUpdate(100));
  // The code was 5 until now, so a 0 can only be the answer to the start command.
  ASSERT_TRUE(wait([&] { return link->answerCode() == 0; }));
  // Without this the 0 just received would satisfy the next wait before the block was answered.
  link->forgetCode();
  std::array<std::uint8_t, wire::kBlockSize> block{};
  const Bytes image(100, 0xA5);
  wire::buildBlock(block, 2, image);
  link->send(block);
  ASSERT_TRUE(wait([&] { return link->answerCode() == 0; }));
  // The test, as the sender of the block, reports the answer itself; that call is what writes the
  // blk line.
  link->trace()->blockAnswered(link->answerCode());
  kdw.sendPositionReport(116);
  // Waiting here makes sure that everything sent on the first connection is decoded before it is
  // dropped.
  ASSERT_TRUE(wait([&] { return link->reportedPosition() == 116; }));
  kdw.dropConnection();
  ASSERT_TRUE(kdw.waitForOpenLinks(2, 3s));
  kdw.sendCurrentReport(42);
  ASSERT_TRUE(wait([&] { return link->driveCurrent() == 42; }));

  // Everything the KDW sent has been decoded; compare.
  Bytes tx, rx;
  std::vector<std::string> dirs;
  // Each round flushes and reads the whole file again, hence the clearing: otherwise bytes from
  // earlier rounds would be counted twice.
  ASSERT_TRUE(wait([&] {
    link->trace()->flush();
    tx.clear();
    rx.clear();
    dirs.clear();
    for (const auto& text : lines(file)) {
      const Line line = parse(text);
      // The con, drop and blk lines carry no bytes in their head, so letting them fall to the rx
      // side adds nothing.
      dirs.push_back(line.dir);
      (line.dir == "tx" ? tx : rx)
          .insert((line.dir == "tx" ? tx : rx).end(), line.bytes.begin(), line.bytes.end());
    }
    // With >= instead of ==, surplus bytes also end the wait and show up in the comparison below.
    return rx.size() >= kdw.sentBytes().size();
  }));
  // Both comparisons span the two connections, so the second OpenLink and the reports after the
  // reconnect count too.
  EXPECT_EQ(tx, kdw.receivedBytes());
  EXPECT_EQ(rx, kdw.sentBytes());

  const auto all = lines(file);
  auto has = [&](const std::string& dir, const std::string& meaning) {
    for (const auto& text : all) {
      const Line line = parse(text);
      if (line.dir == dir && line.meaning.find(meaning) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_EQ(std::count(dirs.begin(), dirs.end(), "con"), 2);
  EXPECT_TRUE(has("drop", "closed by the peer")) << "the drop names its reason";
  EXPECT_TRUE(has("tx", "SetPositionOrQuality 117"));
  std::size_t stray = 0;  // the garbage may be taken in more than one pass
  for (const auto& text : all) {
    const Line line = parse(text);
    // The singular form matches both "1 stray byte" and "2 stray bytes". Bytes are added up, not
    // lines, because the three may be spread over several.
    if (line.dir == "rx" && line.meaning.find("stray byte") != std::string::npos)
      stray += line.bytes.size();
  }
  EXPECT_EQ(stray, 3u);
  EXPECT_TRUE(has("rx", "SettingReport value 12345 level -2"));
  EXPECT_TRUE(has("rx", "AckFrame code 5"));
  // The text stops at "wait" because the measured time differs from run to run.
  EXPECT_TRUE(has("blk", "82 size 100 ack 0 (accepted) wait"));
  EXPECT_TRUE(has("rx", "PositionReport step 116 (90"));
  // Commands are sent from this thread while the task receives on another, yet the times in the
  // file must not run backwards; equal times are allowed.
  long long last = -1;
  for (const auto& text : all) {
    const Line line = parse(text);
    EXPECT_GE(line.us, last) << text;
    last = line.us;
  }

  // The task keeps serving the link until closing is set, so this has to come before the wait.
  link->setClosing(true);
  EXPECT_TRUE(task.waitFor(2s));
}

}  // namespace
}  // namespace tomq

namespace tomq {
namespace {

// Every connect attempt of the receive task is in the trace with its result, and so
// is every wait with its reason: a link that does not come back explains itself.
TEST(Trace, ExplainsEveryConnectAttemptAndWait) {
  test::TempDir dir("tomq-trace");
  const fs::path file = dir.path() / "attempts.trace";
  test::SilentListener silent;  // a connect there times out
  const std::uint16_t refused = test::closedPort();
  sim::Options o;
  o.reportIntervalMs = 0;
  sim::KdwSim kdw(o);
  kdw.start();
  kdw.setConnectFault(sim::ConnectFault::Reset);

  auto link = std::make_shared<LinkState>();
  link->setTrace(std::make_shared<ProtocolTrace>(file.string()));
  link->configure([&](ClientSettings& tcpc) {
    tcpc.Host = "127.0.0.1";
    tcpc.ConnectTimeout = 150;
  });
  // The working client's port, which the receive task reads at each attempt.
  auto portIs = [&](std::uint16_t port) {
    link->configure([&](ClientSettings& tcpc) { tcpc.Port = port; });
    std::lock_guard lock(LinkStateTestAccess::clientLock(*link));
    if (SocketClient* c = LinkStateTestAccess::client(*link)) c->settings().Port = port;
  };
  portIs(refused);
  LinkState* l = link.get();
  link->setNotifications([l] { l->write(wire::openLink()); }, nullptr);
  link->setLinkWanted(true);
  ReceiveTask task(link, [] {});
  task.start();
  auto attempts = [&] { return link->connectRecord().started; };
  auto waitAttempts = [&](std::uint64_t n) {
    for (auto end = std::chrono::steady_clock::now() + 5s; attempts() < n;) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  };
  // A refused port, then one that never answers, then a KDW that resets.
  ASSERT_TRUE(waitAttempts(2));
  portIs(silent.port());
  ASSERT_TRUE(waitAttempts(attempts() + 2));
  portIs(kdw.port());
  ASSERT_TRUE(kdw.waitForConnections(2, 5s));
  kdw.setConnectFault(sim::ConnectFault::None);
  ASSERT_TRUE(kdw.waitForOpenLinks(1, 5s));
  link->setLinkWanted(false);
  for (auto end = std::chrono::steady_clock::now() + 3s;
       link->connected() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(50ms);
  link->setClosing(true);
  ASSERT_TRUE(task.waitFor(3s));
  link->trace()->flush();

  std::vector<Line> all;
  for (const auto& text : lines(file)) all.push_back(parse(text));
  auto count = [&](const std::string& dir, const std::string& meaning) {
    return std::count_if(all.begin(), all.end(), [&](const Line& x) {
      return x.dir == dir && x.meaning.find(meaning) != std::string::npos;
    });
  };
  EXPECT_EQ(count("try", "127.0.0.1:"), static_cast<long>(link->connectRecord().started))
      << "every attempt is traced";
  EXPECT_GE(count("fail", "refused"), 1);
  EXPECT_GE(count("fail", "timed out"), 1);
  EXPECT_GE(count("drop", "reset"), 1) << "a KDW that resets at once";
  EXPECT_GE(count("con", ""), 2);
  EXPECT_GE(count("wait", "pause of"), 1) << "the pause before a retry names its length";
  EXPECT_GE(count("wait", "not wanted"), 1) << "the idle wait names its reason";
  // Every attempt ends before the next one begins: in a link, or in a failure with its
  // reason (or both, when the link dies in its first write).
  bool open = false;
  for (const Line& x : all) {
    if (x.dir == "try") {
      EXPECT_FALSE(open) << "an attempt without its end";
      open = true;
    } else if (x.dir == "con" || x.dir == "fail") {
      open = false;
    }
  }
}

}  // namespace
}  // namespace tomq
