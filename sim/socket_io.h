// Small POSIX socket helpers of the simulated KDW.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tomq::sim {

// One accepted client connection. The descriptor is closed when the last owner
// lets go; shut() ends the connection at once for every owner.
class Connection {
 public:
  Connection(int fd, int id) : fd_(fd), id_(id) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return fd_; }
  int id() const { return id_; }
  bool isShut() const { return shut_.load(); }
  void shut();

 private:
  int fd_;
  int id_;
  std::atomic<bool> shut_{false};
};

// Opens a listening TCP socket on a loopback address (127.0.0.0/8 only).
// port 0 picks a free port. Returns the descriptor and stores the bound port;
// throws std::runtime_error on failure.
int openListener(const std::string& address, std::uint16_t port, std::uint16_t& boundPort);

// Writes all of `data`: as one send call when the socket takes it, else the rest
// in further calls. Waits for room in steps of at most 10 ms and gives up when
// `stop` is set or the connection is shut. Returns false on failure.
bool writeAll(Connection& c, const std::uint8_t* data, std::size_t n,
              const std::atomic<bool>& stop);

}  // namespace tomq::sim
