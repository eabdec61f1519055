// Probes that let a TCP connection notice a dead path. Silence is no failure: the
// KDW may send nothing for minutes and a station client may sit idle. But a path
// that stopped carrying anything (a pulled cable, a VPN or NAT that forgot the flow)
// gives no sign of its own: nothing ever arrives to say so, and written data waits
// the kernel's retransmission time (about 15 minutes) before it fails.
//
// With the probes on, the peer's TCP stack is asked after kIdleS seconds without
// anything received, then every kIntervalS seconds; a live peer answers even when
// its program is silent. Data or probes left unanswered for kUnackedMs end the
// connection with ETIMEDOUT, so a dead path is noticed within about 20 s whether
// the connection is idle or being written to.
#pragma once

namespace tomq {

struct PathProbes {
  static constexpr int kIdleS = 10;         // first probe after this long without input
  static constexpr int kIntervalS = 3;      // then one every this long
  static constexpr int kCount = 3;          // unanswered probes that end the connection
  static constexpr int kUnackedMs = 15000;  // longest wait for the peer's acknowledgement
};

// Turns the probes on for a connected (or connecting) TCP socket. False when the
// socket refused one of them; the connection then works as before, but a dead path
// is only noticed when the kernel gives up on its own.
bool enablePathProbes(int fd);

}  // namespace tomq
