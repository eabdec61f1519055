// Shared fixture of the window tests: a private working directory, a simulated KDW
// on loopback with the main window's port pointed at it, the four windows, and the
// errors that reached the standard error display.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QStringList>
#include <QtTest>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/error_display.h"
#include "app/main_window.h"
#include "app/settings_file.h"
#include "app/windows.h"
#include "sim/kdw_sim.h"
#include "tests/app/work_dir.h"
#include "tests/support/link_access.h"

namespace tomq::test {

class ErrorCapture {
 public:
  ErrorCapture() {
    old_ = setErrorDisplay([this](const QString& m) { messages.append(m); });
  }
  ~ErrorCapture() { setErrorDisplay(std::move(old_)); }
  QStringList messages;

 private:
  ErrorDisplay old_;
};

// A loopback listener that takes no connection: its backlog is full, so the
// kernel drops further connection requests and a connect attempt just waits.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Fill the backlog with connections that are never accepted.
    for (int i = 0; i < 4; ++i) {
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(c);
    }
    ::usleep(50 * 1000);
  }
  ~SilentListener() {
    for (int c : fillers_) ::close(c);
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> fillers_;
};

// A loopback port that nothing listens on: connects are refused at once.
inline std::uint16_t closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

inline void usePort(std::uint16_t port) { qputenv("TOMQ_KDW_PORT", QByteArray::number(port)); }

// Everything one window test needs; build it in init(), drop it in cleanup().
struct AppFixture {
  WorkDir dir;
  ErrorCapture errors;
  sim::KdwSim sim;
  Windows w;

  AppFixture() { sim.start(); }
  ~AppFixture() {
    if (w.F_TNX) {
      w.F_TNX->close();
      w.F_TNX.reset();
    }
  }

  // Writes the settings file and creates the windows; the link goes to `port`
  // (the simulated KDW when not given).
  void start(std::optional<std::string> settingsFile = "127.0.0.1\r\n0\r\n0\r\n",
             std::optional<std::uint16_t> port = std::nullopt) {
    if (settingsFile) writeFile(settings::kFileName, *settingsFile);
    usePort(port ? *port : sim.port());
    w = createWindows();
    w.F_TNX->show();
  }

  LinkState& link() { return *w.F_TNX->link_; }
  std::string tcpcHost() { return link().host(); }
  std::string clientHost() {
    std::lock_guard lock(LinkStateTestAccess::clientLock(link()));
    const SocketClient* client = LinkStateTestAccess::client(link());
    return client ? client->settings().Host : std::string();
  }
  bool clientConnected() { return link().connected(); }
};

}  // namespace tomq::test

// Runs a Qt Test object inside the application object of the program.
#define TOMQ_TEST_MAIN(TestObject)         \
  int main(int argc, char** argv) {        \
    tomq::TomqApplication app(argc, argv); \
    TestObject tc;                         \
    return QTest::qExec(&tc, argc, argv);  \
  }
