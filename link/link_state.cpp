/*
 * Guards two independent things: the socket client with its settings template, under ClientLock,
 * and the pending acknowledgement code, under AckLock with AckEvent to wake the waiter.
 * rebuildClient makes the client from the template and the stored notifications, and the other
 * methods cope with there being none yet. An exchange that waits for an answer starts with
 * expectAnswer, and answered or wakeAnswerWait ends the wait.
 */
#include "link/link_state.h"

#include <stdexcept>

namespace tomq {

void LinkState::rebuildClient() {
  std::lock_guard lock(ClientLock);
  // The old client is destroyed before its successor is constructed; the lock keeps the other
  // methods from seeing the gap.
  TcpClient.reset();
  auto client = std::make_unique<SocketClient>(TCPC, Trace);
  client->OnConnected = onConnected;
  client->OnDisconnected = onDisconnected;
  // Captures this, so the client must not outlive the LinkState.
  client->StopRequested = [this] { return Closing.load(); };
  client->Changes = &Wake;
  TcpClient = std::move(client);
}

// Takes no lock, so the caller must hold ClientLock, as connected() does. An exception counts as
// not connected.
bool LinkState::clientUp() {
  try {
    return TcpClient && TcpClient->Connected();
  } catch (...) {
    return false;
  }
}

bool LinkState::connected() {
  std::lock_guard lock(ClientLock);
  return clientUp();
}

bool LinkState::send(std::span<const std::uint8_t> frame, bool requireConnected) {
  std::lock_guard lock(ClientLock);
  try {
    if (!TcpClient) return false;
    // With requireConnected false the write is tried on any existing client, and a failure ends in
    // the catch below.
    if (requireConnected && !TcpClient->Connected()) return false;
    TcpClient->Write(frame);
    return true;
  } catch (...) {
    return false;  // a failed send is dropped; the next operator action sends again
  }
}

void LinkState::write(std::span<const std::uint8_t> frame) {
  std::lock_guard lock(ClientLock);
  // Unlike send, failures reach the caller as exceptions.
  if (!TcpClient) throw std::runtime_error("no client");
  TcpClient->Write(frame);
}

bool LinkState::usableForTransfer() {
  std::lock_guard lock(ClientLock);
  return TcpClient && TcpClient->Connected() && !TcpClient->ClosedGracefully();
}

void LinkState::setHost(const std::string& host) {
  std::lock_guard lock(ClientLock);
  TCPC.Host = host;
  // The live client has settings of its own, so both places are updated.
  if (TcpClient) TcpClient->settings().Host = TCPC.Host;
}

std::string LinkState::host() {
  std::lock_guard lock(ClientLock);
  return TCPC.Host;
}

int LinkState::connectTimeout() {
  std::lock_guard lock(ClientLock);
  return TcpClient ? TcpClient->settings().ConnectTimeout : TCPC.ConnectTimeout;
}

void LinkState::configure(const std::function<void(ClientSettings&)>& change) {
  std::lock_guard lock(ClientLock);
  // Runs the callback with ClientLock held and hands it only the template.
  change(TCPC);
}

void LinkState::setNotifications(std::function<void()> connected,
                                 std::function<void()> disconnected) {
  std::lock_guard lock(ClientLock);
  // Only stored here; rebuildClient hands them to the client, so they belong before it.
  onConnected = std::move(connected);
  onDisconnected = std::move(disconnected);
}

void LinkState::interrupt() {
  std::lock_guard lock(ClientLock);
  if (TcpClient) TcpClient->interrupt();
}

void LinkState::closeLink() {
  std::lock_guard lock(ClientLock);
  if (TcpClient && TcpClient->Connected()) {
    TcpClient->Clear();
    TcpClient->CloseGracefully();
    TcpClient->Disconnect();
  }
}

// Must come before the frame is sent: an answer arriving earlier would be wiped.
void LinkState::expectAnswer() {
  forgetCode();
  AckEvent.reset();
}

void LinkState::forgetCode() {
  std::lock_guard lock(AckLock);
  AckCode = -1;
}

void LinkState::wakeAnswerWait() {
  std::lock_guard lock(AckLock);
  // The code is left as it is, so a waiter woken without an answer still finds -1.
  AckEvent.set();
}

void LinkState::answered(std::int32_t code) {
  std::lock_guard lock(AckLock);
  // Stored before the event is set, so the woken waiter finds the new code.
  AckCode = code;
  AckEvent.set();
}

void LinkState::forgetDevice() {
  // 0 makes reportedSet return None until an identity is reported again.
  Reports.DeviceIdent = 0;
  Reports.AliveCount = 0;
}

}  // namespace tomq
