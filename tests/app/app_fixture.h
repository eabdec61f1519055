// Shared fixture of the window tests: a private working directory, a simulated KDW
// on loopback with the main window's port pointed at it, the four windows, and the
// errors that reached the standard error display.
#pragma once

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
#include "tests/app/file_helpers.h"
#include "tests/support/link_access.h"
#include "tests/support/listener.h"
#include "tests/support/qtest_main.h"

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
