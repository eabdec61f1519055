#include "link/socket_options.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace tomq {

bool enablePathProbes(int fd) {
  if (fd < 0) return false;
  const int on = 1;
  const int idle = PathProbes::kIdleS;
  const int interval = PathProbes::kIntervalS;
  const int count = PathProbes::kCount;
  const unsigned unacked = PathProbes::kUnackedMs;
  bool ok = ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
  ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 && ok;
  ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 && ok;
  ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) == 0 && ok;
  // Also bounds the probes: with it set, the kernel ends a connection whose probes
  // go unanswered once this long has passed since anything was received.
  ok = ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacked, sizeof unacked) == 0 && ok;
  return ok;
}

}  // namespace tomq
