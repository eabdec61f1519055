// The panels' way to send: a handler that changes values only while the link is up
// holds ClientLock from its connected test to the end of its write (sendFrame takes
// the same recursive lock again and writes the frame whole). Errors are dropped.
#pragma once

#include <QString>
#include <mutex>
#include <optional>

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

// The Up/Down keys of an edit box: runs the arrow's step when the link is up and
// returns the text of the value it stepped to, for the box to show.
template <class Step, class Text>
std::optional<QString> steppedText(LinkState& link, Step&& step, Text&& text) {
  std::optional<QString> shown;
  whenConnected(link, [&] {
    step();
    shown = text();
  });
  return shown;
}

}  // namespace tomq
