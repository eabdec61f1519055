// The io thread: accepts clients, reads what they send and decides the answers.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "link/wire.h"
#include "sim/frames.h"
#include "sim/sim_impl.h"

namespace tomq::sim {

namespace {
constexpr std::size_t kMaxHalfClosed = 64;  // half-closed sockets kept at most
}  // namespace

void KdwSim::Impl::ioLoop() {
  while (!stopping) {
    std::shared_ptr<Connection> conn;
    int lfd = -1;
    bool retryListen = false;
    {
      std::lock_guard lk(mu);
      reconcileListener();
      lfd = listenFd;
      if (!stopReading) conn = cur;
      retryListen = listenFd < 0 && !refuse;
    }
    pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = {wakeRead, POLLIN, 0};
    const nfds_t connAt = conn ? n : 99;
    if (conn) fds[n++] = {conn->fd(), POLLIN, 0};
    const nfds_t listenAt = lfd >= 0 ? n : 99;
    if (lfd >= 0) fds[n++] = {lfd, POLLIN, 0};
    const int r = ::poll(fds, n, retryListen ? 50 : 1000);
    if (r <= 0) continue;
    if (fds[0].revents) {
      char drain[64];
      while (::read(wakeRead, drain, sizeof drain) > 0) {
      }
    }
    if (stopping) break;
    if (connAt != 99 && fds[connAt].revents) readFrom(conn);
    if (listenAt != 99 && fds[listenAt].revents) acceptOne();
  }
}

// With `mu` held: closes the listening socket while connects are to be refused,
// and opens it again on the same port afterwards.
void KdwSim::Impl::reconcileListener() {
  if (refuse && listenFd >= 0) {
    ::close(listenFd);
    listenFd = -1;
    cv.notify_all();
  } else if (!refuse && listenFd < 0) {
    try {
      std::uint16_t bound = 0;
      listenFd = openListener(opt.bindAddress, boundPort, bound);
      cv.notify_all();
    } catch (const std::runtime_error&) {
      // port still held elsewhere; tried again shortly
    }
  }
}

void KdwSim::Impl::acceptOne() {
  const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::lock_guard lk(mu);
  if (connectFault != ConnectFault::None) {
    failConnection(fd);
    ++connections;
    cv.notify_all();
    return;
  }
  if (stopReading) {
    const int small = kStoppedReceiveBuffer;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  if (acceptSilently) {
    silent.push_back(std::make_shared<Connection>(fd, ++nextConnId));
    ++connections;
  } else if (cur) {
    ::close(fd);  // one client at a time: a second one is closed at once
    return;
  } else {
    cur = std::make_shared<Connection>(fd, ++nextConnId);
    ++connections;
    linked = false;
    parser.reset();
    if (const auto& sets = opt.setPerConnection; !sets.empty()) {
      instruments.setSet(sets[std::min(served, sets.size() - 1)], opt.version);
    }
    ++served;
  }
  cv.notify_all();
}

void KdwSim::Impl::failConnection(int fd) {
  switch (connectFault) {
    case ConnectFault::IdentThenClose: {
      const auto ident = frames::identReport(instruments.identByte());
      [[maybe_unused]] auto n = ::send(fd, ident.data(), ident.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      ::close(fd);
      break;
    }
    case ConnectFault::Reset: {
      const linger hard{1, 0};  // closing with a zero linger time sends a reset
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      ::close(fd);
      break;
    }
    case ConnectFault::HalfClose:
      ::shutdown(fd, SHUT_WR);
      halfClosed.push_back(std::make_shared<Connection>(fd, ++nextConnId));
      if (halfClosed.size() > kMaxHalfClosed) halfClosed.pop_front();
      break;
    default:
      ::close(fd);
      break;
  }
}

void KdwSim::Impl::readFrom(const std::shared_ptr<Connection>& c) {
  {
    std::lock_guard lk(mu);
    if (stopReading) return;  // turned on while the io thread was waiting
  }
  std::uint8_t buf[16384];
  const ssize_t k = ::recv(c->fd(), buf, sizeof buf, 0);
  const auto at = Clock::now();
  if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  std::lock_guard lk(mu);
  if (c != cur) return;  // dropped meanwhile
  if (k <= 0) {
    closeCurrent();
    return;
  }
  if (opt.keepBytes) received.insert(received.end(), buf, buf + k);
  readAt = at;
  bool drop = false;
  parser.feed({buf, static_cast<std::size_t>(k)},
              [&](const InboundParser::Event& ev) { onEvent(ev, drop); });
  if (drop) closeCurrent();
  cv.notify_all();
}

// With `mu` held: one command frame or data block from the client.
void KdwSim::Impl::onEvent(const InboundParser::Event& ev, bool& drop) {
  if (drop) return;
  if (ev.kind == InboundParser::Event::Kind::Block) {
    const auto out = update.block(ev.bytes);
    parser.expectBlocks(out.keepExpectingBlocks);
    using W = UpdateSession::BlockOutcome::What;
    if (out.what == W::Answer && out.answer.delayMs <= 0)
      answerNow(frames::ackFrame(out.answer.code));
    else if (out.what == W::Answer)
      pushLater(Outgoing::Kind::Ack, frames::ackFrame(out.answer.code), out.answer.delayMs);
    else if (out.what == W::Drop)
      drop = true;
    return;
  }
  commands.push_back(Command{ev.bytes[1], {ev.bytes.begin(), ev.bytes.end()}, readAt});
  switch (ev.bytes[1]) {
    case wire::kOpenLink:
      ++openLinks;
      linked = true;
      push(Outgoing::Kind::Telemetry, frames::identReport(instruments.identByte()));
      pushFrames(instruments.report());
      break;
    case wire::kStartUpdate: {
      const std::uint32_t size = ev.bytes[4] | (ev.bytes[5] << 8) | (ev.bytes[6] << 16) |
                                 (static_cast<std::uint32_t>(ev.bytes[7]) << 24);
      // A new transfer starts afresh: answers still held back for the last one's
      // blocks are dropped, as the KDW forgets a transfer it was told to restart.
      std::erase_if(timed, [](const Timed& t) { return t.out.kind == Outgoing::Kind::Ack; });
      for (const auto& a : update.start(size))
        pushLater(Outgoing::Kind::Ack, frames::ackFrame(a.code), a.delayMs);
      break;
    }
    default:
      pushFrames(instruments.apply(ev.bytes));
      break;
  }
}

}  // namespace tomq::sim
