/*
 * Connects the browser clients to the shared commands and to the arbiter that decides who may
 * command. A client gets its id from join(), then welcome() sends it the state; its text goes
 * through receive(), which closes the connection, refuses with an ack, or passes the request to
 * command() or control(). Everything leaves through the send_ and close_ callbacks. State goes to
 * all clients from changed(), and control news from tellControl().
 */
#include "web/hub.h"

#include <algorithm>
#include <utility>

namespace tomq::web {

Hub::Hub(const commands::Context& context, Send send, Close close,
         std::function<Clock::time_point()> now)
    : context_(context), send_(std::move(send)), close_(std::move(close)), now_(std::move(now)) {}

std::optional<int> Hub::join() {
  if (full()) return std::nullopt;
  const int id = nextId_++;
  clients_.push_back(id);
  buckets_.emplace(id, commands::RateLimit(now_()));
  return id;
}

void Hub::welcome(int client) {
  send_(client, stateMessage(commands::snapshot(context_.instruments)));
  tellControl();
}

void Hub::leave(int client) {
  const auto it = std::find(clients_.begin(), clients_.end(), client);
  if (it == clients_.end()) return;
  clients_.erase(it);
  buckets_.erase(client);
  const auto before = std::pair(arbiter_.holder(), arbiter_.requester());
  arbiter_.leave(client);
  // With nobody left the last state sent is forgotten, so the next client to join gets one from
  // changed() even if nothing moved meanwhile.
  if (clients_.empty()) sent_.reset();
  if (before != std::pair(arbiter_.holder(), arbiter_.requester())) tellControl();
}

void Hub::receive(int client, QByteArrayView text) {
  if (text.size() > kMaxMessage) {
    close_(client, kTooBig, QStringLiteral("message too long"));
    return;
  }
  const Request r = parseRequest(text, context_.instruments.reported().set);
  switch (r.outcome) {
    case Request::Outcome::Junk:
      close_(client, kPolicyViolation, QStringLiteral("not a JSON command"));
      return;
    case Request::Outcome::Unknown:
    case Request::Outcome::BadValue:
    case Request::Outcome::NotInSet:
      send_(client, ackMessage(r.cmd, false, r.error));
      return;
    case Request::Outcome::Ok:
      break;
  }
  if (r.type == Request::Type::Command) {
    command(client, r);
  } else {
    control(client, r);
  }
}

void Hub::receiveBinary(int client) {
  close_(client, kUnsupportedData, QStringLiteral("text messages only"));
}

bool Hub::takeToken(int client) {
  const auto it = buckets_.find(client);
  return it != buckets_.end() && it->second.take(now_());
}

void Hub::command(int client, const Request& r) {
  if (!takeToken(client)) {
    send_(client, ackMessage(r.cmd, false, QStringLiteral("too fast")));
    return;
  }
  if (commands::readsOnly(r.command.kind)) {
    // Reading takes no control: a viewer may list what the controller may recall.
    const Answer a = commands::perform(context_, r.command);
    send_(client, ackMessage(r.cmd, a.ok, a.error, a.value));
    return;
  }
  // Read before mayCommand(), which hands free control to this client. The others are then told of
  // the new holder before the command runs, and control stays taken even if the command fails.
  const bool wasFree = !arbiter_.holder();
  if (!arbiter_.mayCommand(client)) {
    send_(client, ackMessage(r.cmd, false, QStringLiteral("another browser is in control")));
    return;
  }
  if (wasFree) tellControl();
  const Answer a = commands::perform(context_, r.command);
  // ackMessage() drops an empty error, so a failure without a reason gets a general one here.
  send_(client, ackMessage(r.cmd, a.ok,
                           a.ok                ? QString()
                           : a.error.isEmpty() ? QStringLiteral("not carried out")
                                               : a.error,
                           a.value));
}

void Hub::control(int client, const Request& r) {
  bool ok = true;
  switch (r.type) {
    case Request::Type::RequestControl: {
      // Read first, because request() may replace the waiting client. If 3 waits and 5 asks, 3 is
      // told it was displaced; if 3 merely asks again, it is not.
      const auto earlier = arbiter_.requester();
      if (arbiter_.request(client) == ControlArbiter::Asked::Pending && earlier &&
          *earlier != client)
        send_(*earlier, ackMessage(QStringLiteral("requestControl"), false,
                                   QStringLiteral("another browser asked after you")));
      break;
    }
    case Request::Type::ReleaseControl:
      ok = arbiter_.release(client);
      break;
    case Request::Type::KeepControl: {
      const auto refused = arbiter_.requester();
      ok = arbiter_.keep(client);
      if (ok && refused)
        send_(*refused, ackMessage(QStringLiteral("requestControl"), false,
                                   QStringLiteral("the controller keeps control")));
      break;
    }
    case Request::Type::Command:
      break;
  }
  // A request that is only pending is also acknowledged with ok; the control message that follows
  // shows where it stands.
  send_(client, ackMessage(r.cmd, ok, ok ? QString() : QStringLiteral("you do not hold control")));
  tellControl();
}

void Hub::requestTimedOut() {
  arbiter_.requestTimedOut();
  tellControl();
}

bool Hub::changed() {
  if (clients_.empty()) return false;
  const Snapshot s = commands::snapshot(context_.instruments);
  if (sent_ && *sent_ == s) return false;
  sent_ = s;
  const QByteArray text = stateMessage(s);
  // Loops over a copy, so a client leaving during a send cannot invalidate the iteration.
  for (const int id : std::vector<int>(clients_)) send_(id, text);
  return true;
}

void Hub::tellControl() {
  const auto holder = arbiter_.holder();
  const auto requester = arbiter_.requester();
  const int n = clients();
  for (const int id : std::vector<int>(clients_)) {
    const bool mine = holder == id;
    // "requested" depends on who reads it: the holder learns whether anybody waits, the others
    // whether they wait themselves. With holder 3 and requester 5, clients 3 and 5 get true and
    // client 7 gets false.
    send_(id, controlMessage(mine ? Role::Controller : Role::Viewer,
                             !holder ? Holder::Nobody
                             : mine  ? Holder::You
                                     : Holder::Other,
                             mine ? requester.has_value() : requester == id, n));
  }
}

}  // namespace tomq::web
