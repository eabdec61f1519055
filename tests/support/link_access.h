// The one way a test reaches inside a LinkState: to install or drive the working
// client itself, to hold the client's lock while it proves that a writer waits, or to
// set a reported value or an answer as a report from the KDW would.
#pragma once

#include <mutex>

#include "link/link_state.h"

namespace tomq {

struct LinkStateTestAccess {
  // The client's lock (ClientLock); hold it around every use of client().
  static std::recursive_mutex& clientLock(LinkState& l) { return l.ClientLock; }
  // The working client (TcpClient), null before the first is built.
  static SocketClient* client(LinkState& l) { return l.TcpClient.get(); }
  // The reported values as the receive task writes them.
  static LinkState::Reported& reports(LinkState& l) { return l.Reports; }
  // An acknowledgement from the KDW, handed over as the receive task does.
  static void answer(LinkState& l, std::int32_t code) { l.answered(code); }
  // Whether an answer is waiting to be taken (AckEvent set).
  static bool answerWaiting(LinkState& l) { return l.AckEvent.isSet(); }
};

}  // namespace tomq
