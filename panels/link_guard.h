// The panels' way to send: a handler that changes values only while the link is up
// holds ClientLock from its connected test to the end of its write (sendFrame takes
// the same recursive lock again and writes the frame whole). Errors are dropped.
#pragma once

#include <mutex>

#include "link/link_state.h"

namespace tomq {

// True when the working client exists and reports itself connected. Callers hold
// ClientLock.
inline bool linkUp(LinkState& link) {
  try {
    return link.TcpClient && link.TcpClient->Connected();
  } catch (...) {
    return false;
  }
}

// Runs body() holding ClientLock when the link is up; returns whether it ran.
// An error inside body() is dropped; what it changed before the error stays.
template <class Body>
bool whenConnected(LinkState& link, Body&& body) {
  std::lock_guard lock(link.ClientLock);
  if (!linkUp(link)) return false;
  try {
    body();
  } catch (...) {
  }
  return true;
}

}  // namespace tomq
