/*
 * Translates between the bridge and the texts on the broker, without any connection or stored
 * state of its own. Addresses and prefixes are checked before use, snapshots and answers become
 * compact JSON, and judge() decides from a payload, its age and the current snapshot whether a
 * command may run. The discovery records all come from one table of entities, which is used both
 * to announce them and to remove them, so the two lists of topics agree.
 */
#include "mqtt/messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <charconv>
#include <cmath>

namespace tomq::mqtt {

namespace {

QByteArray compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Letters a Home Assistant node or object id may hold.
QString idOf(const QString& text) {
  QString id = text;
  for (QChar& c : id) {
    // Both tests are needed, as isLetterOrNumber also accepts letters outside ASCII. The prefix
    // tomq/mast 1 becomes tomq_mast_1.
    if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_' && c != u'-') c = u'_';
  }
  return id;
}

}  // namespace

std::optional<BrokerUrl> parseUrl(std::string_view url) {
  BrokerUrl b;
  std::string_view rest;
  if (url.substr(0, 7) == "mqtt://") {
    rest = url.substr(7);
  } else if (url.substr(0, 8) == "mqtts://") {
    rest = url.substr(8);
    b.tls = true;
    b.port = 8883;
  } else {
    return std::nullopt;
  }
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  std::string_view host = rest;
  if (!rest.empty() && rest.front() == '[') {  // [IPv6]:port
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
  } else {
    const auto colon = rest.rfind(':');
    // With no colon rfind gives npos, and the substr then takes the whole text as host. Either
    // branch leaves rest empty or starting with the colon, which the port step relies on.
    host = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
  }
  if (!rest.empty()) {
    const std::string_view digits = rest.substr(1);
    int port = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // from_chars stops quietly at the first character that is not a digit, so the end has to be
    // checked too: 1883x is refused, and so is a colon with nothing after it.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || port < 1 ||
        port > 65535)
      return std::nullopt;
    b.port = port;
  }
  // 253 characters is the longest DNS name. The listed characters would mean a path, a login or a
  // query, none of which is taken from the address.
  if (host.empty() || host.size() > 253 || host.find_first_of("/@?# ") != std::string_view::npos)
    return std::nullopt;
  b.host = QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size()));
  return b;
}

bool validPrefix(const QString& prefix) {
  // Topics that start with $ are reserved for the broker, and + and # are wildcards that cannot be
  // published to. Empty levels are refused as well, so /tomq, tomq/ and tomq//a all fail.
  if (prefix.isEmpty() || prefix.size() > 200 || prefix.startsWith(u'$')) return false;
  if (prefix.contains(u'+') || prefix.contains(u'#') || prefix.contains(QChar(0))) return false;
  const QStringList levels = prefix.split(u'/');
  for (const QString& level : levels) {
    if (level.isEmpty()) return false;
  }
  return true;
}

QString defaultPrefix(const QString& hostName) {
  // The host name mast.local gives tomq/mast_local, and a blank one gives tomq/station.
  const QString station = idOf(hostName.trimmed());
  return QStringLiteral("tomq/") + (station.isEmpty() ? QStringLiteral("station") : station);
}

Topics::Topics(const QString& prefix)
    : availability(prefix + QStringLiteral("/availability")),
      state(prefix + QStringLiteral("/state")),
      cmd(prefix + QStringLiteral("/cmd")),
      result(prefix + QStringLiteral("/result")) {}

QByteArray statePayload(const commands::Snapshot& s) {
  QJsonObject o = commands::stateObject(s);
  o.insert(QStringLiteral("link"), s.connected ? QStringLiteral("up") : QStringLiteral("down"));
  return compact(o);
}

QByteArray resultPayload(const QString& cmd, bool ok, const QString& error, const QJsonValue& id,
                         const QJsonValue& value) {
  QJsonObject o{{QStringLiteral("cmd"), cmd}, {QStringLiteral("ok"), ok}};
  if (!error.isEmpty()) o.insert(QStringLiteral("error"), error);
  // Undefined means absent and leaves the key out, whereas a JSON null is a value and is kept.
  if (!id.isUndefined()) o.insert(QStringLiteral("id"), id);
  if (!value.isUndefined()) o.insert(QStringLiteral("value"), value);
  return compact(o);
}

// The checks run in a fixed order and the first that fails gives the error. run is set only at the
// very end, so an early return can never let a command through.
Judged judge(QByteArrayView payload, bool retained, std::chrono::steady_clock::duration waited,
             double nowUnix, const commands::Snapshot& now) {
  Judged j;
  if (payload.size() > commands::kMaxMessage) {
    j.error = QStringLiteral("message too long");
    return j;
  }
  const commands::Parsed p = commands::parse(payload, now.set);
  // Command and id are filled in before the refusals that follow, so that the sender can match
  // even a refused command to its result.
  j.cmd = p.cmd;
  const QJsonValue id = p.object.value(QLatin1String("id"));
  // The id is echoed back, so only a number or a text of up to 64 characters is accepted; another
  // kind is left out without refusing the command.
  if ((id.isString() && id.toString().size() <= 64) || id.isDouble()) j.id = id;
  // Whatever the command is, a retained or stale one is never carried out: one left on
  // the broker must not move the antenna when the bridge connects.
  if (retained) {
    j.error = QStringLiteral("retained command not executed");
    return j;
  }
  if (waited > kMaxAge) {
    j.error = QStringLiteral("too old");
    return j;
  }
  const QJsonValue at = p.object.value(QLatin1String("at"));
  if (!at.isUndefined()) {
    if (!at.isDouble() || !std::isfinite(at.toDouble())) {
      j.error = QStringLiteral("bad or missing value");
      return j;
    }
    // The sender's stamp is in Unix seconds and optional. The difference counts in both
    // directions, so a sender whose clock runs too far ahead is refused with the same words.
    if (std::fabs(nowUnix - at.toDouble()) > static_cast<double>(kMaxAge.count())) {
      j.error = QStringLiteral("too old");
      return j;
    }
  }
  switch (p.outcome) {
    case commands::Parsed::Outcome::Junk:
      j.error = QStringLiteral("not a JSON command");
      return j;
    case commands::Parsed::Outcome::Unknown:
    case commands::Parsed::Outcome::BadValue:
    case commands::Parsed::Outcome::NotInSet:
      j.error = p.error;
      return j;
    case commands::Parsed::Outcome::Ok:
      break;
  }
  // Tested last, so a malformed command is told its own mistake even while the link is down.
  if (!now.connected) {
    j.error = QStringLiteral("link down");
    return j;
  }
  j.run = true;
  j.command = p.command;
  return j;
}

namespace {

struct Entity {
  const char* component;  // sensor, binary_sensor, number, switch
  const char* object;     // its object id
  const char* name;
  bool commands;       // it sends commands
  QJsonObject fields;  // what it adds to the common fields
};

// The component and object names form the topics and ids. After a change of either, the record
// already retained under the former topic is no longer reached by discoveryRemoval().
std::vector<Entity> entities(const Topics& t) {
  const QString state = t.state;
  const QString cmd = t.cmd;
  auto sensor = [&](const char* value, const char* unit) {
    QJsonObject o{{QStringLiteral("state_topic"), state},
                  {QStringLiteral("value_template"),
                   QStringLiteral("{{ value_json.%1 }}").arg(QLatin1String(value))}};
    if (*unit) o.insert(QStringLiteral("unit_of_measurement"), QString::fromUtf8(unit));
    o.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
    return o;
  };
  auto flag = [&](const char* value) {
    // The template tests for truth, so the value must be a real true or false. The text "down"
    // under link would count as true, which is why the link entity reads connected instead.
    return QJsonObject{
        {QStringLiteral("state_topic"), state},
        {QStringLiteral("value_template"),
         QStringLiteral("{{ 'ON' if value_json.%1 else 'OFF' }}").arg(QLatin1String(value))}};
  };
  QJsonObject link = flag("connected");
  link.insert(QStringLiteral("device_class"), QStringLiteral("connectivity"));
  QJsonObject frequency = sensor("kHz", "kHz");
  frequency.insert(QStringLiteral("device_class"), QStringLiteral("frequency"));
  QJsonObject bearing = sensor("degrees", "°");
  QJsonObject turnTo{{QStringLiteral("command_topic"), cmd},
                     {QStringLiteral("command_template"),
                      QStringLiteral("{\"cmd\":\"turnTo\",\"degrees\":{{ value }}}")},
                     {QStringLiteral("state_topic"), state},
                     {QStringLiteral("value_template"), QStringLiteral("{{ value_json.degrees }}")},
                     {QStringLiteral("min"), 0},
                     {QStringLiteral("max"), 359},
                     {QStringLiteral("step"), 1},
                     {QStringLiteral("unit_of_measurement"), QStringLiteral("°")}};
  // The range spans both instruments, 130..11000 and 490..30010 kHz. Home Assistant may hand over
  // 4996.0, and the int filter turns it into 4996 for the command.
  QJsonObject tune{{QStringLiteral("command_topic"), cmd},
                   {QStringLiteral("command_template"),
                    QStringLiteral("{\"cmd\":\"setFrequency\",\"kHz\":{{ value | int }}}")},
                   {QStringLiteral("state_topic"), state},
                   {QStringLiteral("value_template"), QStringLiteral("{{ value_json.kHz }}")},
                   {QStringLiteral("min"), 0},
                   {QStringLiteral("max"), 30010},
                   {QStringLiteral("step"), 1},
                   {QStringLiteral("mode"), QStringLiteral("box")},
                   {QStringLiteral("unit_of_measurement"), QStringLiteral("kHz")}};
  QJsonObject power = flag("on");
  power.insert(QStringLiteral("command_topic"), cmd);
  power.insert(QStringLiteral("payload_on"), QStringLiteral("{\"cmd\":\"power\",\"on\":true}"));
  power.insert(QStringLiteral("payload_off"), QStringLiteral("{\"cmd\":\"power\",\"on\":false}"));
  // Without state_on and state_off Home Assistant would compare the state with the two command
  // payloads, and the ON or OFF from the template would match neither.
  power.insert(QStringLiteral("state_on"), QStringLiteral("ON"));
  power.insert(QStringLiteral("state_off"), QStringLiteral("OFF"));
  return {
      {"binary_sensor", "link", "KDW link", false, link},
      {"sensor", "direction", "Direction", false, bearing},
      {"sensor", "drive_current", "Drive current", false, sensor("currentMa", "mA")},
      {"sensor", "frequency", "Frequency", false, frequency},
      {"binary_sensor", "bypass", "Bypass", false, flag("bypass")},
      {"number", "turn_to", "Turn to", true, turnTo},
      {"number", "tune", "Tune", true, tune},
      {"switch", "power", "Power", true, power},
  };
}

QString topicOf(const QString& node, const Entity& e) {
  // The switch under node tomq_mast gets homeassistant/switch/tomq_mast/power/config.
  return QStringLiteral("homeassistant/%1/%2/%3/config")
      .arg(QLatin1String(e.component), node, QLatin1String(e.object));
}

}  // namespace

std::vector<Discovery> discovery(const QString& prefix, bool commands, const QString& version) {
  const Topics t(prefix);
  const QString node = idOf(prefix);
  // Each record carries the same identifier, which makes Home Assistant show the entities as one
  // device.
  const QJsonObject device{{QStringLiteral("identifiers"), QJsonArray{node}},
                           {QStringLiteral("name"), QStringLiteral("TOMQ ") + prefix},
                           {QStringLiteral("manufacturer"), QStringLiteral("TOMQ")},
                           {QStringLiteral("model"), QStringLiteral("KDW remote panel")},
                           {QStringLiteral("sw_version"), version}};
  std::vector<Discovery> out;
  for (const Entity& e : entities(t)) {
    if (e.commands && !commands) {
      // An empty retained message deletes the record, so controls announced by an earlier run that
      // took commands disappear when the bridge only publishes.
      out.push_back({topicOf(node, e), {}});
      continue;
    }
    QJsonObject o = e.fields;
    o.insert(QStringLiteral("name"), QLatin1String(e.name));
    // Home Assistant recognises an entity by its unique_id, and the node in it keeps stations with
    // different nodes apart.
    o.insert(QStringLiteral("unique_id"), node + u'_' + QLatin1String(e.object));
    o.insert(QStringLiteral("object_id"), node + u'_' + QLatin1String(e.object));
    o.insert(QStringLiteral("availability_topic"), t.availability);
    o.insert(QStringLiteral("payload_available"), QLatin1String(kOnline));
    o.insert(QStringLiteral("payload_not_available"), QLatin1String(kOffline));
    o.insert(QStringLiteral("device"), device);
    out.push_back({topicOf(node, e), compact(o)});
  }
  return out;
}

std::vector<Discovery> discoveryRemoval(const QString& prefix) {
  std::vector<Discovery> out;
  const QString node = idOf(prefix);
  // Topics depend on the prefix and the table alone, so the removal works without knowing with
  // which options the records were announced.
  for (const Entity& e : entities(Topics(prefix))) out.push_back({topicOf(node, e), {}});
  return out;
}

}  // namespace tomq::mqtt
