#include "link/link_state.h"

namespace tomq {

void LinkState::rebuildClient() {
  std::lock_guard lock(ClientLock);
  TcpClient.reset();
  auto client = std::make_unique<SocketClient>(TCPC, Trace);
  client->OnConnected = onConnected;
  client->OnDisconnected = onDisconnected;
  client->StopRequested = [this] { return Closing.load(); };
  client->Changes = &Wake;
  TcpClient = std::move(client);
}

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
  return sendFrame(*this, frame, requireConnected);
}

bool sendFrame(LinkState& link, std::span<const std::uint8_t> frame, bool requireConnected) {
  std::lock_guard lock(link.ClientLock);
  try {
    if (!link.TcpClient) return false;
    if (requireConnected && !link.TcpClient->Connected()) return false;
    link.TcpClient->Write(frame);
    return true;
  } catch (...) {
    return false;  // a failed send is dropped; the next operator action sends again
  }
}

}  // namespace tomq
