// Shared control among the browsers: any number of viewers, at most one controller.
// While nobody holds control, the first client that commands takes it. A viewer asks
// for control; the controller sees the request and hands over (release) or keeps it
// (keep); a request nobody answers is granted when it times out, so a controller who
// walked away does not lock the station. The desktop window is not a client here: it
// is always in control.
#pragma once

#include <optional>

namespace tomq::web {

class ControlArbiter {
 public:
  // A command from the client: allowed when it holds control, or when nobody does
  // (it takes control then).
  bool mayCommand(int client);

  enum class Asked { Granted, Pending, AlreadyHeld };
  Asked request(int client);
  // The controller hands control to the waiting client, or lets it go when none waits.
  // False when the client was not the controller.
  bool release(int client);
  // The controller turns the waiting request down. False when there was nothing to refuse.
  bool keep(int client);
  // The client went away.
  void leave(int client);
  // The request waited too long for an answer: the requester gets control.
  void requestTimedOut();

  std::optional<int> holder() const { return holder_; }
  std::optional<int> requester() const { return requester_; }

 private:
  std::optional<int> holder_;
  std::optional<int> requester_;
};

}  // namespace tomq::web
