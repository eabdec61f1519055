/*
 * Wake-ups rest on an eventfd counter that each signal raises and one read clears, so signals sent
 * before the waiter looks merge into one.
 */
#include "link/link_wake.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace tomq {

LinkWake::LinkWake() {
  fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("eventfd failed");
}

LinkWake::~LinkWake() { ::close(fd_); }

void LinkWake::signal() const {
  const std::uint64_t one = 1;
  // Fails only when the counter is near overflow, which still leaves it readable.
  [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}

void LinkWake::consume() const {
  std::uint64_t count = 0;
  // After three signals this single read takes 3 and leaves 0; with none pending it fails at once
  // instead of blocking.
  [[maybe_unused]] auto n = ::read(fd_, &count, sizeof count);
}

bool LinkWake::wait(std::chrono::milliseconds limit) const {
  pollfd p{fd_, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, static_cast<int>(limit.count()));
  } while (rc < 0 && errno == EINTR);
  // A time-out (0) and a poll error (negative) both count as no change.
  if (rc <= 0) return false;
  consume();
  return true;
}

}  // namespace tomq
