// The browsers connected over the WebSocket, without the sockets: who is in, who holds
// control, what each message does and what each client is told. The server hands it
// every text message and sends what it asks to send; tests drive it directly.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "web/api.h"
#include "web/control.h"

namespace tomq::web {

class Hub {
 public:
  static constexpr int kMaxClients = 16;
  // WebSocket close codes the hub uses.
  static constexpr int kPolicyViolation = 1008;
  static constexpr int kTooBig = 1009;
  static constexpr int kUnsupportedData = 1003;

  // Each client's commands keep the shared rate limit.
  static constexpr int kCommandBurst = commands::RateLimit::kBurst;
  static constexpr int kCommandsPerSecond = commands::RateLimit::kPerSecond;

  using Clock = std::chrono::steady_clock;
  using Send = std::function<void(int client, const QByteArray& text)>;
  using Close = std::function<void(int client, int code, const QString& reason)>;

  // `context`'s instruments and memory book must outlive this.
  Hub(const commands::Context& context, Send send, Close close,
      std::function<Clock::time_point()> now = Clock::now);

  bool full() const { return static_cast<int>(clients_.size()) >= kMaxClients; }
  // A new client; its id, or nothing when kMaxClients are in already. welcome() then
  // sends it the state and its part in the control.
  std::optional<int> join();
  void welcome(int client);
  void leave(int client);
  void receive(int client, QByteArrayView text);
  void receiveBinary(int client);
  // The reported values may have changed: every client gets the new state when it
  // differs from the last one sent. Returns whether it went out.
  bool changed();
  // A request for control is waiting for the controller's answer.
  bool requestPending() const { return arbiter_.requester().has_value(); }
  void requestTimedOut();
  int clients() const { return static_cast<int>(clients_.size()); }
  const ControlArbiter& arbiter() const { return arbiter_; }

 private:
  void command(int client, const Request& r);
  void control(int client, const Request& r);
  void tellControl();
  bool takeToken(int client);

  commands::Context context_;
  Send send_;
  Close close_;
  ControlArbiter arbiter_;
  std::vector<int> clients_;
  int nextId_ = 1;
  std::optional<Snapshot> sent_;
  std::function<Clock::time_point()> now_;
  std::map<int, commands::RateLimit> buckets_;
};

}  // namespace tomq::web
