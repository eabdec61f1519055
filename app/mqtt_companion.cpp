/*
 * Turns the MQTT options and the stored login into bridge settings, stores that login, and runs
 * the bridge for as long as its owner object lives. readMqttOptions() comes first: it fills the
 * settings that the MqttCompanion constructor needs. setMqttLogin() writes to the same settings
 * file, so a changed login counts from the next time the options are read.
 */
#include "app/mqtt_companion.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostInfo>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/secret_input.h"
#include "mqtt/credentials.h"
#include "web/password.h"

namespace tomq {

std::optional<int> readMqttOptions(const cli::CommandLine& line, MqttCompanionOptions& out) {
  const auto& url = line.mqtt;
  const auto& ca = line.mqttCa;
  const auto& prefix = line.mqttPrefix;
  const bool publishOnly = line.mqttPublishOnly;
  const bool noDiscovery = line.mqttNoDiscovery;
  if (!url) {
    if (ca || prefix || publishOnly || noDiscovery) {
      std::fputs(
          "tomq: --mqtt-ca, --mqtt-prefix, --mqtt-publish-only and --mqtt-no-discovery "
          "need --mqtt\n",
          stderr);
      return 2;
    }
    return std::nullopt;
  }
  mqtt::BridgeOptions o;
  const auto broker = mqtt::parseUrl(*url);
  if (!broker) {
    std::fputs(
        "tomq: --mqtt needs mqtt://HOST[:PORT] or mqtts://HOST[:PORT], for example "
        "mqtt://127.0.0.1:1883\n",
        stderr);
    return 2;
  }
  o.broker = *broker;
  if (ca) {
    if (ca->empty() || !o.broker.tls) {
      std::fputs("tomq: --mqtt-ca FILE goes with an mqtts:// broker\n", stderr);
      return 2;
    }
    o.caFile = QString::fromStdString(*ca);
    if (!QFileInfo(o.caFile).isReadable()) {
      std::fprintf(stderr, "tomq: --mqtt-ca %s cannot be read\n", ca->c_str());
      return 2;
    }
  }
  o.prefix =
      prefix ? QString::fromStdString(*prefix) : mqtt::defaultPrefix(QHostInfo::localHostName());
  // Checked after the default is filled in, so a prefix made from the host name has to pass too.
  if (!mqtt::validPrefix(o.prefix)) {
    std::fputs(
        "tomq: --mqtt-prefix needs topic levels without +, # or empty levels, for example "
        "tomq/shack\n",
        stderr);
    return 2;
  }
  o.publishOnly = publishOnly;
  o.discovery = !noDiscovery;
  // Without a stored login the user and password keep their defaults.
  if (const auto login = mqtt::loadLogin(web::settingsPath())) {
    o.user = login->user;
    o.password = login->password;
  }
  out.bridge = std::move(o);
  return std::nullopt;
}

int setMqttLogin() {
  const bool tty = isatty(STDIN_FILENO) != 0;
  if (tty) std::fputs("The MQTT broker's user name (empty: no login): ", stderr);
  std::string user;
  if (!std::getline(std::cin, user)) {
    std::fputs("tomq: no user name given\n", stderr);
    return 2;
  }
  // getline() removes only the line feed, so input with CRLF line ends leaves "user\r" here. A
  // line with nothing but the carriage return becomes empty and removes the login.
  if (!user.empty() && user.back() == '\r') user.pop_back();
  std::string password;
  if (!user.empty()) {
    const auto given = readSecret("Its password: ");
    if (!given) {
      std::fputs("tomq: no password given\n", stderr);
      return 2;
    }
    password = *given;
  }
  if (user.size() > 1024 || password.size() > 1024) {
    std::fputs("tomq: the user name and the password take at most 1024 characters\n", stderr);
    return 2;
  }
  const QString path = web::settingsPath();
  if (!mqtt::saveLogin(path, {QString::fromStdString(user), QString::fromStdString(password)})) {
    std::fprintf(stderr, "tomq: cannot write %s\n", qPrintable(path));
    return 1;
  }
  std::fprintf(stderr,
               user.empty() ? "tomq: the MQTT login is removed from %s\n"
                            : "tomq: the MQTT login is kept in %s (owner only)\n",
               qPrintable(path));
  return 0;
}

MqttCompanion::MqttCompanion(InstrumentModel& model, const MqttCompanionOptions& options,
                             memories::MemoryBook* memories)
    : instruments_(model), memories_(memories) {
  // The settings must be present, as they are dereferenced without a test. The copy leaves the
  // caller's options as they were.
  mqtt::BridgeOptions o = *options.bridge;
  o.version = QCoreApplication::applicationVersion();
  bridge_ =
      std::make_unique<mqtt::Bridge>(commands::Context{instruments_, memories_}, std::move(o));
  QString error;
  // When this throws, the destructor does not run, but the members already made, the bridge among
  // them, are still destroyed.
  if (!bridge_->start(&error)) throw std::runtime_error("--mqtt: " + error.toStdString());
}

MqttCompanion::~MqttCompanion() { bridge_.reset(); }

}  // namespace tomq
