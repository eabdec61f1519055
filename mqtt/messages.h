// What the MQTT bridge publishes and how it reads the broker's address, without a
// broker: topics, the state and result payloads, the rules a command must pass before
// it reaches the instruments, and the Home Assistant discovery records. Pure
// functions, so every case can be tried in a table.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/commands.h"

namespace tomq::mqtt {

// mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883).
struct BrokerUrl {
  QString host;
  int port = 1883;
  bool tls = false;
};
std::optional<BrokerUrl> parseUrl(std::string_view url);

// A topic prefix of one or more levels without wildcards, empty levels or a leading
// '$' (for example tomq/shack).
bool validPrefix(const QString& prefix);
// tomq/<host name>, the host name's letters other than [A-Za-z0-9_-] as '_'.
QString defaultPrefix(const QString& hostName);

struct Topics {
  explicit Topics(const QString& prefix);
  QString availability, state, cmd, result;
};

inline constexpr char kOnline[] = "online";
inline constexpr char kOffline[] = "offline";

// A command older than this, by its own "at" or by how long it waited here, is refused.
inline constexpr std::chrono::seconds kMaxAge{5};

// The retained state: the shared state object with the link's state.
QByteArray statePayload(const commands::Snapshot& s);

// {"cmd":...,"ok":...,"error":...,"id":...,"value":...}: the answer to one command on
// <prefix>/result ("value" from a command that answers with data).
QByteArray resultPayload(const QString& cmd, bool ok, const QString& error, const QJsonValue& id,
                         const QJsonValue& value = QJsonValue(QJsonValue::Undefined));

// One message from <prefix>/cmd as the bridge judges it before it reaches the
// instruments.
struct Judged {
  bool run = false;                      // passed every rule: perform `command`
  commands::Command command;             // when run
  QString cmd;                           // the command's name, when it had one
  QString error;                         // why it was refused (when not run)
  QJsonValue id{QJsonValue::Undefined};  // the message's "id", echoed in its result
};
// `retained`: the broker's retain flag; `waited`: since the message arrived here;
// `nowUnix`: seconds since 1970, for the message's optional "at"; `now`: the
// instruments as they are (the link's state and the reported set).
Judged judge(QByteArrayView payload, bool retained, std::chrono::steady_clock::duration waited,
             double nowUnix, const commands::Snapshot& now);

// A retained Home Assistant discovery message: its topic and JSON (empty: remove).
struct Discovery {
  QString topic;
  QByteArray payload;
};
// The discovery records of the station whose topics are under `prefix`; with
// `commands` false, the entities that command are removed instead.
std::vector<Discovery> discovery(const QString& prefix, bool commands, const QString& version);
// The same topics with empty payloads: every entity removed.
std::vector<Discovery> discoveryRemoval(const QString& prefix);

}  // namespace tomq::mqtt
