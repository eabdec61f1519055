/*
 * Decides which client holds control and which one waits for it. A requester exists only while
 * another client holds control, and every handover moves it into holder_ and clears it, so the two
 * never name the same client.
 */
#include "web/control.h"

namespace tomq::web {

bool ControlArbiter::mayCommand(int client) {
  if (!holder_) {
    holder_ = client;
    if (requester_ == client) requester_.reset();
    return true;
  }
  return *holder_ == client;
}

ControlArbiter::Asked ControlArbiter::request(int client) {
  if (holder_ == client) return Asked::AlreadyHeld;
  if (!holder_) {
    holder_ = client;
    requester_.reset();
    return Asked::Granted;
  }
  requester_ = client;  // the latest asker waits; an earlier one is told by the caller
  return Asked::Pending;
}

bool ControlArbiter::release(int client) {
  if (holder_ != client) return false;
  // With nobody waiting this copies an empty optional, which leaves control free for the next
  // command.
  holder_ = requester_;
  requester_.reset();
  return true;
}

bool ControlArbiter::keep(int client) {
  if (holder_ != client || !requester_) return false;
  requester_.reset();
  return true;
}

void ControlArbiter::leave(int client) {
  if (requester_ == client) requester_.reset();
  if (holder_ == client) {
    holder_ = requester_;
    requester_.reset();
  }
}

void ControlArbiter::requestTimedOut() {
  if (!requester_) return;
  holder_ = requester_;
  requester_.reset();
}

}  // namespace tomq::web
