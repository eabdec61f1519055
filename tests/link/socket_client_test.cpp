// The TCP client on loopback: connect, data wait, reads with time-out, peer close,
// interruption and writes from another thread.
#include "link/socket_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/listener.h"

namespace tomq {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

ClientSettings loopback(std::uint16_t port, int connectMs = 3000, int readMs = 300) {
  ClientSettings s;
  s.Host = "127.0.0.1";
  s.Port = port;
  s.ConnectTimeout = connectMs;
  s.ReadTimeout = readMs;
  s.UseNagle = false;
  return s;
}

void sendAll(int fd, std::vector<std::uint8_t> bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

struct Connected : ::testing::Test {
  test::Listener server;
  SocketClient client{loopback(server.port())};
  int peer = -1;
  int connects = 0, disconnects = 0;

  void SetUp() override {
    client.OnConnected = [this] { ++connects; };
    client.OnDisconnected = [this] { ++disconnects; };
    client.Connect();
    peer = server.accept();
    ASSERT_GE(peer, 0);
  }
  void TearDown() override {
    if (peer >= 0) ::close(peer);
  }
};

TEST_F(Connected, NotifiesOnceAndReadsWhatArrives) {
  EXPECT_TRUE(client.Connected());
  EXPECT_EQ(connects, 1);
  sendAll(peer, {1, 2, 3, 4});
  const auto t0 = Clock::now();
  while (client.inputSize() < 4 && Clock::now() - t0 < 2s) client.CheckForDataOnSource(123);
  ASSERT_EQ(client.inputSize(), 4u);
  EXPECT_EQ(client.ReadByte(), 1);
  client.Extract(2);
  EXPECT_EQ(client.inputBytes()[0], 4);
  EXPECT_THROW(client.Extract(2), LinkError);
  client.Clear();
  EXPECT_TRUE(client.InputBufferIsEmpty());
  client.Disconnect();
  client.Disconnect();  // a closed link is not notified twice
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(disconnects, 1);
}

TEST_F(Connected, ReadsTimeOutAndWaitForMissingBytes) {
  EXPECT_THROW(client.ReadByte(), LinkError);  // nothing within the read time-out
  EXPECT_TRUE(client.Connected());             // a time-out alone leaves the link up
  std::thread late([this] {
    std::this_thread::sleep_for(100ms);
    sendAll(peer, {9, 9, 9});
  });
  client.WaitForBytes(3);
  late.join();
  EXPECT_EQ(client.inputSize(), 3u);
}

TEST_F(Connected, PeerCloseDeliversLastBytesThenFails) {
  sendAll(peer, {7, 8});
  ::close(peer);
  peer = -1;
  std::this_thread::sleep_for(50ms);
  client.CheckForDataOnSource(123);
  EXPECT_EQ(client.inputSize(), 2u);
  EXPECT_THROW(client.CheckForDataOnSource(123), LinkError);
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(disconnects, 0);  // only Disconnect notifies
  client.Disconnect();
  EXPECT_EQ(disconnects, 1);
}

TEST(SocketClient, InterruptEndsADataWaitAtOnce) {
  test::Listener server;
  constexpr int kReadMs = 5000;
  SocketClient client(loopback(server.port(), 3000, kReadMs));
  client.Connect();
  const int peer = server.accept();
  ASSERT_GE(peer, 0);
  std::thread other([&] {
    std::this_thread::sleep_for(50ms);
    client.interrupt();
  });
  const auto t0 = Clock::now();
  EXPECT_THROW(client.WaitForBytes(1), LinkError);
  other.join();
  // Ended by the interrupt, not by the read time-out it would otherwise sit out.
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(kReadMs / 2));
  EXPECT_THROW(client.CheckForDataOnSource(123), LinkError);  // stays interrupted
  ::close(peer);
}

TEST_F(Connected, LargeWriteArrivesWhole) {
  std::vector<std::uint8_t> big(4u << 20);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> got;
  std::thread reader([&] {
    std::uint8_t buf[65536];
    while (got.size() < big.size()) {
      const ssize_t n = ::recv(peer, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
  });
  std::thread writer([&] { EXPECT_NO_THROW(client.Write(big)); });
  writer.join();
  reader.join();
  EXPECT_EQ(got, big);
}

TEST_F(Connected, WriteCutShortEndsTheConnectionAfterTheCut) {
  // The peer does not read: a large write fills both sides and times out part-way.
  std::vector<std::uint8_t> big(32u << 20, 0x5A);
  EXPECT_THROW(client.Write(big), LinkError);
  EXPECT_EQ(client.tornWrites(), 1u);
  const std::uint8_t frame[3] = {0x0D, 0xB2, 1};
  EXPECT_THROW(client.Write(frame), LinkError);  // nothing more goes out on it
  // The reader meets the end of the stream: its link-failure path.
  EXPECT_THROW(client.WaitForBytes(1), LinkError);
  // The peer gets a prefix of the cut buffer and then the end: never the frame after it.
  std::vector<std::uint8_t> got;
  std::uint8_t buf[65536];
  for (ssize_t n; (n = ::recv(peer, buf, sizeof buf, 0)) > 0;) got.insert(got.end(), buf, buf + n);
  ASSERT_GT(got.size(), 0u);
  ASSERT_LT(got.size(), big.size());
  EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](std::uint8_t b) { return b == 0x5A; }));
}

TEST_F(Connected, WriterRacingADisconnectFailsCleanly) {
  const std::uint8_t frame[3] = {0x0D, 0xB2, 1};
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::thread writer([&] {
    while (!stop) {
      try {
        if (client.Connected()) {
          client.Write(frame);
          ++written;
        }
      } catch (const LinkError&) {
      }
    }
  });
  // The peer reads everything until the client's close.
  std::vector<std::uint8_t> got;
  std::thread reader([&] {
    std::uint8_t buf[4096];
    for (;;) {
      const ssize_t n = ::recv(peer, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
  });
  while (written < 100) std::this_thread::yield();
  client.Disconnect();
  stop = true;
  writer.join();
  reader.join();
  EXPECT_FALSE(client.Connected());
  EXPECT_THROW(client.Write(frame), LinkError);
  // Every frame the peer got is whole: no write was cut by the disconnect.
  ASSERT_EQ(got.size() % 3, 0u) << got.size() << " bytes";
  for (std::size_t i = 0; i < got.size(); i += 3)
    ASSERT_TRUE(std::equal(frame, frame + 3, got.begin() + static_cast<std::ptrdiff_t>(i)))
        << "at " << i;
  EXPECT_GE(got.size() / 3, 100u);
}

TEST(SocketClient, RefusedConnectFailsWithoutNotifying) {
  SocketClient client(loopback(test::closedPort()));
  bool notified = false;
  client.OnConnected = [&] { notified = true; };
  EXPECT_THROW(client.Connect(), LinkError);
  EXPECT_FALSE(client.Connected());
  EXPECT_FALSE(notified);
}

// A name goes through the resolver (on a thread of its own, within the connect
// time-out); one that names nothing fails as a resolve, with the error's reason.
TEST(SocketClient, NamesAreResolvedWithinTheConnectTimeout) {
  test::Listener local;
  ClientSettings s = loopback(local.port());
  s.Host = "localhost";
  SocketClient named(s);
  named.Connect();
  EXPECT_TRUE(named.Connected());
  s.Host = "no-such-kdw.invalid";
  SocketClient unknown(s);
  try {
    unknown.Connect();
    ADD_FAILURE() << "an unknown name connected";
  } catch (const LinkError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot resolve no-such-kdw.invalid"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(unknown.Connected());
}

TEST(SocketClient, UnsetAddressIsNeverConnected) {
  // 0.0.0.0, the address of a panel that has none configured, would reach this
  // machine's own listener on Linux; it must fail like an unreachable address.
  test::Listener local;
  ClientSettings s = loopback(local.port());
  s.Host = "0.0.0.0";
  SocketClient client(s);
  bool notified = false;
  client.OnConnected = [&] { notified = true; };
  EXPECT_THROW(client.Connect(), LinkError);
  EXPECT_FALSE(client.Connected());
  EXPECT_FALSE(notified);
}

TEST(SocketClient, SilentHostTimesOutOrIsInterrupted) {
  test::SilentListener silent;
  {
    SocketClient client(loopback(silent.port(), 200));
    const auto t0 = Clock::now();
    EXPECT_THROW(client.Connect(), LinkError);
    EXPECT_GE(Clock::now() - t0, 150ms);
  }
  {
    SocketClient client(loopback(silent.port(), 3000));
    std::atomic<bool> stop{false};
    client.StopRequested = [&] { return stop.load(); };
    std::thread other([&] {
      std::this_thread::sleep_for(50ms);
      stop = true;
    });
    const auto t0 = Clock::now();
    EXPECT_THROW(client.Connect(), LinkError);
    other.join();
    EXPECT_LT(Clock::now() - t0, 1500ms);  // well before the connect time-out (3000 ms)
  }
}

TEST(SocketClient, ConnectedHandlerErrorUndoesTheConnect) {
  test::Listener server;
  SocketClient client(loopback(server.port()));
  int disconnects = 0;
  client.OnConnected = [] { throw std::runtime_error("cannot write"); };
  client.OnDisconnected = [&] { ++disconnects; };
  EXPECT_THROW(client.Connect(), std::runtime_error);
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(disconnects, 1);
}

}  // namespace
}  // namespace tomq
