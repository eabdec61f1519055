#include "link/socket_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "link/socket_options.h"
#include "link/trace.h"

namespace tomq {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSliceMs = 25;                      // longest single poll: bounds stop latency
constexpr std::size_t kReadChunk = 64 * 1024;     // bytes asked of one recv
constexpr std::size_t kMaxReadPerFill = 1 << 20;  // bytes taken in one fill at most
constexpr int kReceiveBuffer = 2 << 20;           // socket receive buffer asked for

int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

[[noreturn]] void fail(const std::string& what, int err = 0) {
  throw LinkError(err ? what + ": " + std::strerror(err) : what, err);
}

}  // namespace

SocketClient::SocketClient(ClientSettings settings, std::shared_ptr<ProtocolTrace> trace)
    : settings_(std::move(settings)), trace_(std::move(trace)) {
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) fail("eventfd", errno);
}

SocketClient::~SocketClient() {
  closeSocket();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool SocketClient::stopNow() const {
  return interrupted_.load() || (StopRequested && StopRequested());
}

void SocketClient::interrupt() {
  interrupted_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

bool SocketClient::waitReady(int fd, short events, int timeoutMs, Waiter who) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const bool watchChanges = who != Waiter::Writer && Changes != nullptr;
  for (;;) {
    if (stopNow()) fail("interrupted");
    // Without a change signal to watch, look at the stop request now and then.
    const int left = msLeft(deadline);
    const int slice = watchChanges ? left : std::min(left, kSliceMs);
    pollfd fds[3] = {
        {fd, events, 0}, {wakeFd_, POLLIN, 0}, {watchChanges ? Changes->fd() : -1, POLLIN, 0}};
    const int rc = ::poll(fds, 3, slice);
    if (rc < 0 && errno != EINTR) fail("poll", errno);
    if (rc > 0) {
      if (fds[1].revents) fail("interrupted");
      if (fds[0].revents) return true;
      if (fds[2].revents) {
        Changes->consume();
        if (stopNow()) fail("interrupted");
        if (who == Waiter::ReaderData) return false;
      }
    }
    if (msLeft(deadline) == 0) {
      if (stopNow()) fail("interrupted");
      return false;
    }
  }
}

void SocketClient::Connect() { Connect(settings_); }

namespace {

struct AddressListFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListFree>;

// The IPv4 addresses of Host with Port, through the system's resolver.
int lookUp(const std::string& host, const std::string& port, int flags, addrinfo** list) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | flags;
  return ::getaddrinfo(host.c_str(), port.c_str(), &hints, list);
}

// The IPv4 addresses of Host (a name or a dotted address) with Port, found before
// `deadline`; throws LinkError. A dotted address needs no resolver. A name goes to
// the resolver on a thread of its own, which may take far longer than a connect
// (a name server that does not answer): the attempt gives up at its deadline and
// the thread finishes alone.
AddressList resolve(const ClientSettings& s, Clock::time_point deadline) {
  const std::string port = std::to_string(s.Port);
  addrinfo* list = nullptr;
  if (lookUp(s.Host, port, AI_NUMERICHOST, &list) == 0) return AddressList(list);
  struct Lookup {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int rc = 0;
    addrinfo* list = nullptr;
    ~Lookup() {
      if (list) ::freeaddrinfo(list);
    }
  };
  auto job = std::make_shared<Lookup>();
  try {
    std::thread([job, host = s.Host, port] {
      addrinfo* found = nullptr;
      const int rc = lookUp(host, port, 0, &found);
      std::lock_guard lock(job->m);
      job->rc = rc;
      job->list = found;
      job->done = true;
      job->cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    fail("cannot resolve " + s.Host + ": " + e.what());
  }
  std::unique_lock lock(job->m);
  if (!job->cv.wait_until(lock, deadline, [&] { return job->done; }))
    throw LinkError("cannot resolve " + s.Host + ": no answer in time", ETIMEDOUT);
  if (job->rc != 0) fail("cannot resolve " + s.Host + ": " + ::gai_strerror(job->rc));
  return AddressList(std::exchange(job->list, nullptr));
}

// 0.0.0.0 is the "no address set" default, not a KDW: Linux would take it as this
// machine, so it is refused like an address that cannot be reached.
bool isUnset(const addrinfo& a) {
  return reinterpret_cast<const sockaddr_in*>(a.ai_addr)->sin_addr.s_addr == htonl(INADDR_ANY);
}

// A non-blocking TCP socket with the options that must be set before the connect;
// throws LinkError.
int openSocket(const ClientSettings& s) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (sock < 0) fail("socket", errno);
  // Room for a burst that arrives while the reader waits for the display refresh.
  const int rcvbuf = kReceiveBuffer;
  ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  if (s.ReuseSocket) {
    const int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  return sock;
}

// The options of a connected socket.
void setConnectedOptions(int sock, const ClientSettings& s) {
  if (!s.UseNagle) {
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  // A silent KDW keeps its link; a dead path ends it (reader: link failure).
  enablePathProbes(sock);
}

}  // namespace

int SocketClient::connectSocket(int sock, const addrinfo& a, Clock::time_point deadline) const {
  if (::connect(sock, a.ai_addr, a.ai_addrlen) == 0) return 0;
  int err = errno;
  if (err != EINPROGRESS) return err;
  bool ready = false;
  try {
    ready = waitReady(sock, POLLOUT, msLeft(deadline), Waiter::Reader);
  } catch (...) {
    ::close(sock);
    throw;
  }
  if (!ready) return ETIMEDOUT;
  socklen_t len = sizeof err;
  if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return errno;
  return err;
}

int SocketClient::connectFirst(const ClientSettings& s) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(s.ConnectTimeout);
  const AddressList list = resolve(s, deadline);
  std::string error = "connect to " + s.Host + " failed";
  int lastErr = 0;
  for (const addrinfo* a = list.get(); a; a = a->ai_next) {
    if (isUnset(*a)) {
      error += ": no address set";
      continue;
    }
    const int sock = openSocket(s);
    if (const int err = connectSocket(sock, *a, deadline); err != 0) {
      ::close(sock);
      error += std::string(": ") + std::strerror(err);
      lastErr = err;
      continue;
    }
    setConnectedOptions(sock, s);
    return sock;
  }
  throw LinkError(error, lastErr);
}

void SocketClient::adopt(int fd, const ClientSettings& s) {
  Clear();
  eofSeen_ = false;
  emptied_ = false;
  readTimeoutMs_ = s.ReadTimeout;
  writeTimeoutMs_ = std::max(s.ReadTimeout, 100);
  peerClosed_ = false;
  closedGracefully_ = false;
  {
    std::lock_guard lock(fdLock_);
    fd_ = fd;
    ++generation_;
  }
  if (trace_) trace_->connected(s.Host, s.Port);
  if (OnConnected) {
    try {
      OnConnected();
    } catch (...) {
      try {
        Disconnect();
      } catch (...) {
      }
      throw;
    }
  }
}

void SocketClient::Connect(const ClientSettings& s) {
  if (fd_.load() >= 0) Disconnect();  // a socket the peer already closed
  if (stopNow()) fail("interrupted");
  adopt(connectFirst(s), s);
}

bool SocketClient::Connected() const { return fd_.load() >= 0 && !peerClosed_.load(); }

bool SocketClient::closeSocket() {
  std::lock_guard lock(fdLock_);
  const int fd = fd_.exchange(-1);
  if (fd < 0) return false;
  ++generation_;
  ::close(fd);
  return true;
}

void SocketClient::Disconnect() {
  if (!closeSocket()) return;
  // Called from an error handler, the error in hand is the reason.
  if (trace_) trace_->dropped(peerClosed_.load(), std::current_exception());
  if (OnDisconnected) OnDisconnected();
}

std::size_t SocketClient::drain() {
  // Keep the buffer compact: drop consumed bytes when they dominate it.
  if (head_ == buffer_.size()) {
    buffer_.clear();
    head_ = 0;
  } else if (head_ >= 4096 && head_ * 2 >= buffer_.size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  std::size_t total = 0;
  emptied_ = false;
  // recv goes into a scratch area of its own, so that only what arrived is copied
  // into the buffer (growing the buffer by a whole chunk would clear 64 KiB per read).
  if (scratch_.size() < kReadChunk) scratch_.resize(kReadChunk);
  while (total < kMaxReadPerFill && !eofSeen_) {
    ssize_t got;
    int err;
    {
      std::lock_guard lock(fdLock_);
      const int fd = fd_.load();
      if (fd < 0) {
        peerClosed_ = true;
        fail("not connected");
      }
      got = ::recv(fd, scratch_.data(), kReadChunk, MSG_DONTWAIT);
      err = errno;
    }
    if (got > 0) buffer_.insert(buffer_.end(), scratch_.data(), scratch_.data() + got);
    if (got > 0) {
      total += static_cast<std::size_t>(got);
      if (static_cast<std::size_t>(got) < kReadChunk) {
        emptied_ = true;  // a stream socket hands over all it holds, up to the size asked
        break;
      }
      continue;
    }
    if (got == 0) {
      eofSeen_ = true;
      break;
    }
    if (err == EINTR) continue;
    if (err == EAGAIN || err == EWOULDBLOCK) {
      emptied_ = true;
      break;
    }
    peerClosed_ = true;
    fail("receive", err);
  }
  return total;
}

void SocketClient::fill(int timeoutMs, bool returnOnChange) {
  // When the last read emptied the socket, the wait below reports anything that
  // came since at once; asking the socket first would cost a call that finds nothing.
  if (!emptied_ && drain() > 0) return;
  if (eofSeen_) {
    peerClosed_ = true;
    fail("connection closed by the peer");
  }
  const int fd = fd_.load();
  if (fd < 0) fail("not connected");
  if (!waitReady(fd, POLLIN, timeoutMs, returnOnChange ? Waiter::ReaderData : Waiter::Reader))
    return;
  // The peer's end with nothing new fails the call, as when it was found before the wait.
  const std::size_t got = drain();
  if (eofSeen_ && (got == 0 || InputBufferIsEmpty())) {
    peerClosed_ = true;
    fail("connection closed by the peer");
  }
}

void SocketClient::CheckForDataOnSource(int timeoutMs) {
  if (interrupted_.load()) fail("interrupted");
  try {
    fill(timeoutMs, true);
  } catch (const LinkError&) {
    // A stop request only shortens the wait; the caller looks at it itself.
    if (!interrupted_.load() && StopRequested && StopRequested() && fd_.load() >= 0 &&
        !peerClosed_.load())
      return;
    throw;
  }
}

void SocketClient::WaitForBytes(std::size_t n) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(readTimeoutMs_);
  while (inputSize() < n) {
    if (eofSeen_) {
      peerClosed_ = true;
      fail("connection closed by the peer");
    }
    const int left = msLeft(deadline);
    if (left == 0) fail("read timed out");
    fill(left, false);
  }
}

std::uint8_t SocketClient::ReadByte() {
  if (InputBufferIsEmpty()) WaitForBytes(1);
  return buffer_[head_++];
}

void SocketClient::Extract(std::size_t n) {
  if (inputSize() < n) fail("fewer bytes buffered than asked for");
  head_ += n;
}

void SocketClient::Clear() {
  buffer_.clear();
  head_ = 0;
}

void SocketClient::tear(unsigned gen) {
  std::lock_guard lock(fdLock_);
  const int fd = fd_.load();
  if (fd < 0 || gen != generation_.load()) return;  // already closed by the reader
  ::shutdown(fd, SHUT_RDWR);
  ++tornWrites_;
}

void SocketClient::Write(std::span<const std::uint8_t> bytes) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(writeTimeoutMs_.load());
  std::size_t done = 0;
  unsigned gen = 0;
  bool first = true;
  // Whatever ends the write early: after part of the buffer went out, the
  // connection cannot carry another frame.
  auto failWrite = [&](const std::string& what, int err) {
    if (done > 0) tear(gen);
    fail(what, err);
  };
  while (done < bytes.size()) {
    int fd;
    {
      std::lock_guard lock(fdLock_);
      fd = fd_.load();
      if (fd < 0) fail("not connected");
      if (first) {
        gen = generation_.load();
        if (trace_) trace_->sent(bytes);
      } else if (gen != generation_.load())
        fail("connection closed during a write");
      first = false;
      const ssize_t sent =
          ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        done += static_cast<std::size_t>(sent);
        continue;
      }
      const int err = errno;
      if (sent < 0 && err == EINTR) continue;
      if (sent == 0 || (err != EAGAIN && err != EWOULDBLOCK)) {
        if (done > 0) {
          ++tornWrites_;
          ::shutdown(fd, SHUT_RDWR);
        }
        fail("send", sent == 0 ? EPIPE : err);
      }
    }
    // The socket is full: wait for room without holding the lock, so a Disconnect
    // on the reader never waits for a stuck writer.
    const int left = msLeft(deadline);
    bool room = false;
    try {
      room = left > 0 && waitReady(fd, POLLOUT, left, Waiter::Writer);
    } catch (const LinkError&) {
      failWrite("write interrupted", 0);
    }
    if (!room) failWrite("write timed out", 0);
  }
}

}  // namespace tomq
