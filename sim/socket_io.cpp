/*
 * Opens the simulator's listening socket and pushes bytes to a client without blocking in send. A
 * connection ends in two steps, shut() and later the destructor's close, so a writeAll still
 * running on another thread sees the flag and gives up while its descriptor number is still valid.
 */
#include "sim/socket_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tomq::sim {

Connection::~Connection() { ::close(fd_); }

void Connection::shut() {
  // The exchange lets only the first caller shut the socket down; repeated calls do nothing.
  if (!shut_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
}

int openListener(const std::string& address, std::uint16_t port, std::uint16_t& boundPort) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
    throw std::runtime_error("kdw-sim: not an IPv4 address: " + address);
  if ((ntohl(sa.sin_addr.s_addr) >> 24) != 127)
    throw std::runtime_error("kdw-sim: binds to loopback only, not " + address);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw std::runtime_error(std::string("kdw-sim: socket: ") + std::strerror(errno));
  // Lets the same port be bound again while old connections linger in TIME_WAIT.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 8) != 0) {
    // Taken before close(), which may overwrite errno.
    const std::string err = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("kdw-sim: cannot listen on " + address + ":" + std::to_string(port) +
                             ": " + err);
  }
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  boundPort = ntohs(sa.sin_port);
  return fd;
}

bool writeAll(Connection& c, const std::uint8_t* data, std::size_t n,
              const std::atomic<bool>& stop) {
  while (n > 0) {
    if (stop.load() || c.isShut()) return false;
    // With MSG_NOSIGNAL a vanished client gives an error here instead of a SIGPIPE that would end
    // the process.
    const ssize_t k = ::send(c.fd(), data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k > 0) {
      data += k;
      n -= static_cast<std::size_t>(k);
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{c.fd(), POLLOUT, 0};
      ::poll(&p, 1, 10);
      continue;
    }
    // Part of the data may already have gone out.
    return false;
  }
  return true;
}

}  // namespace tomq::sim
