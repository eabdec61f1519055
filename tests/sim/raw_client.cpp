/*
 * Gives tests a blocking loopback socket whose reads are all bounded by a time limit. Received
 * bytes can wait in `pending`: readExactly and readFor take those first, while recvOnce goes
 * straight to the socket. A read that finds the stream ended or broken sets closed_, after which
 * the read methods leave the socket alone until connect() starts afresh. Sending does not touch
 * that flag.
 */
#include "tests/sim/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tomq::sim::test {

RawClient::~RawClient() { close(); }

bool RawClient::connect(std::uint16_t port) {
  close();
  closed_ = false;
  // Bytes left from an earlier connection would otherwise be decoded as the start of the new
  // stream.
  pending.clear();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close();
    return false;
  }
  // Without Nagle's algorithm a small command leaves at once, which tests that measure time rely
  // on.
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return true;
}

void RawClient::close() {
  if (fd_ >= 0) ::close(fd_);
  // Marks the socket as gone, so a second close(), such as the one in the destructor, does
  // nothing.
  fd_ = -1;
}

bool RawClient::send(const std::vector<std::uint8_t>& bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    // The kernel may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed peer into a false result instead of a SIGPIPE that would end the test program.
    const ssize_t k = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (k <= 0) return false;
    off += static_cast<std::size_t>(k);
  }
  return true;
}

std::vector<std::uint8_t> RawClient::recvOnce(std::chrono::milliseconds limit) {
  if (fd_ < 0 || closed_) return {};
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return {};
  // Room for 1 MiB, so that a single recv shows how much had arrived together and is not cut short
  // by the buffer.
  std::vector<std::uint8_t> buf(1 << 20);
  const ssize_t k = ::recv(fd_, buf.data(), buf.size(), 0);
  // 0 is an orderly close and a negative result an error; both count as closed.
  if (k <= 0) {
    closed_ = true;
    return {};
  }
  buf.resize(static_cast<std::size_t>(k));
  return buf;
}

std::vector<std::uint8_t> RawClient::readExactly(std::size_t n, std::chrono::milliseconds limit) {
  std::vector<std::uint8_t> out;
  const std::size_t fromPending = std::min(n, pending.size());
  out.assign(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(fromPending));
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(fromPending));
  const auto end = std::chrono::steady_clock::now() + limit;
  while (out.size() < n && !closed_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    // Asks only for the missing bytes, so anything after the first `n` stays in the socket for the
    // next read.
    std::vector<std::uint8_t> buf(n - out.size());
    const ssize_t k = ::recv(fd_, buf.data(), buf.size(), 0);
    if (k <= 0) {
      closed_ = true;
      break;
    }
    out.insert(out.end(), buf.begin(), buf.begin() + k);
  }
  // May be shorter than `n` after a time-out or a close, so callers check the size.
  return out;
}

std::vector<std::uint8_t> RawClient::readFor(std::chrono::milliseconds d) {
  std::vector<std::uint8_t> out = std::move(pending);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  pending.clear();
  const auto end = std::chrono::steady_clock::now() + d;
  while (!closed_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    auto got = recvOnce(left);
    out.insert(out.end(), got.begin(), got.end());
  }
  return out;
}

bool RawClient::waitClosed(std::chrono::milliseconds limit) {
  // Data that still arrives is read and thrown away, because the close becomes visible only after
  // the bytes queued before it.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!closed_ && std::chrono::steady_clock::now() < end) recvOnce(20ms);
  return closed_;
}

std::vector<wire::Item> decodeAll(const std::vector<std::uint8_t>& bytes) {
  std::vector<wire::Item> items;
  wire::decodePass(bytes, bytes.size(), [&](const wire::Item& it) { items.push_back(it); });
  return items;
}

}  // namespace tomq::sim::test
