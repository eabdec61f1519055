#include "tests/support/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tomq::test {

namespace {

sockaddr_in loopbackAddress(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

}  // namespace

Listener::Listener(int backlog) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopbackAddress(0);
  socklen_t len = sizeof a;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
      ::listen(fd_, backlog) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("loopback listener");
  }
  port_ = ntohs(a.sin_port);
}

Listener::~Listener() { ::close(fd_); }

int Listener::accept() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

// Backlog 0 admits one connection to the accept queue; the fillers after it stay in
// their handshake and keep the queue full however the kernel retries them.
SilentListener::SilentListener() : Listener(0) {
  const sockaddr_in a = loopbackAddress(port_);
  for (int i = 0; i < 4; ++i) {
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(c, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    fillers_.push_back(c);
  }
  // The queue is full once the first filler is connected.
  pollfd p{fillers_.front(), POLLOUT, 0};
  if (::poll(&p, 1, 5000) != 1) throw std::runtime_error("silent listener: queue not filled");
}

SilentListener::~SilentListener() {
  for (int c : fillers_) ::close(c);
}

std::uint16_t closedPort() {
  const Listener l;
  return l.port();  // nothing listens there once l is gone
}

}  // namespace tomq::test
