// Every TCP connection the program keeps carries the dead-path probes: the link to the
// KDW, each client of a station server and the follower's connection to the radio.
// Looked up among the process's own sockets by their ports and read back from the
// kernel, so that what is checked is what the connection really has.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <string>
#include <vector>

#include "../panels/window_rig.h"
#include "app/station.h"
#include "link/socket_options.h"

namespace tomq::test {
namespace {

struct Ends {
  int fd;
  quint16 local;
  quint16 peer;
};

// The process's connected IPv4 TCP sockets with their ports.
std::vector<Ends> connectedSockets() {
  std::vector<Ends> out;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return out;
  while (const dirent* e = ::readdir(dir)) {
    const int fd = std::atoi(e->d_name);
    struct stat st {};
    if (e->d_name[0] == '.' || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_in local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    int type = 0;
    socklen_t tl = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &tl) != 0 || type != SOCK_STREAM) continue;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0 ||
        local.sin_family != AF_INET)
      continue;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;  // a listener
    out.push_back({fd, ntohs(local.sin_port), ntohs(peer.sin_port)});
  }
  ::closedir(dir);
  return out;
}

// What the kernel reports for one socket, in the order of the expectation below.
std::vector<int> probesOf(int fd) {
  auto get = [fd](int level, int name) {
    int v = -1;
    socklen_t len = sizeof v;
    return ::getsockopt(fd, level, name, &v, &len) == 0 ? v : -1;
  };
  return {get(SOL_SOCKET, SO_KEEPALIVE), get(IPPROTO_TCP, TCP_KEEPIDLE),
          get(IPPROTO_TCP, TCP_KEEPINTVL), get(IPPROTO_TCP, TCP_KEEPCNT),
          get(IPPROTO_TCP, TCP_USER_TIMEOUT)};
}

const std::vector<int> kProbes = {1, PathProbes::kIdleS, PathProbes::kIntervalS, PathProbes::kCount,
                                  PathProbes::kUnackedMs};

TEST(PathProbes, EveryConnectionOfTheProgramHasThem) {
  WindowRig rig(sim::InstrumentSet::Qms);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.connected(); }, 5000));
  QTcpServer radio;  // the follower's peer; it never answers, which is no matter here
  ASSERT_TRUE(radio.listen(QHostAddress::LocalHost, 0));
  StationOptions o;
  o.rigctld = remote::Endpoint{"127.0.0.1", 0};
  o.follow = remote::Endpoint{"127.0.0.1", radio.serverPort()};
  Station station(rig.main().instruments(), o, followInTitle(rig.main()));
  const quint16 server = station.receiver()->port();
  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, server);
  ASSERT_TRUE(client.waitForConnected(5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return station.receiver()->clientCount() == 1; }, 5000));
  struct Case {
    const char* what;
    bool (*ours)(const Ends&, quint16);
    quint16 port;
  };
  const Case cases[] = {
      {"link to the KDW", [](const Ends& e, quint16 p) { return e.peer == p; }, rig.sim().port()},
      {"station server's client", [](const Ends& e, quint16 p) { return e.local == p; }, server},
      {"follower", [](const Ends& e, quint16 p) { return e.peer == p; }, radio.serverPort()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The follower sets them when its connect completes, in a turn of the event loop.
    std::vector<std::vector<int>> seen;
    const bool ok = QTest::qWaitFor(
        [&] {
          seen.clear();
          for (const Ends& e : connectedSockets())
            if (c.ours(e, c.port)) seen.push_back(probesOf(e.fd));
          return seen.size() == 1 && seen[0] == kProbes;
        },
        5000);
    EXPECT_TRUE(ok) << "sockets found: " << seen.size()
                    << (seen.empty() ? ""
                                     : ", keepalive/idle/interval/count/unacked: " +
                                           ::testing::PrintToString(seen[0]));
  }
  // The test's own client shows the check can tell: it has none of them.
  EXPECT_NE(probesOf(static_cast<int>(client.socketDescriptor())), kProbes);
}

}  // namespace
}  // namespace tomq::test
