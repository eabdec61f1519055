// Plain loopback listeners for tests and benchmarks: one whose connections the test
// accepts by hand, one that never takes a connection, and a port nothing listens on.
#pragma once

#include <cstdint>
#include <vector>

namespace tomq::test {

class Listener {
 public:
  explicit Listener(int backlog = 4);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::uint16_t port() const { return port_; }
  // The next waiting connection (blocking), or -1.
  int accept() const;

 protected:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A loopback listener that never takes a connection: its accept queue is full of
// connections nobody accepts, so the kernel drops further connection requests and a
// connect attempt just waits, as with a host that never answers.
class SilentListener : public Listener {
 public:
  SilentListener();
  ~SilentListener();

 private:
  std::vector<int> fillers_;
};

// A port on loopback where nothing listens: a connect is refused at once.
std::uint16_t closedPort();

}  // namespace tomq::test
