// The MQTT bridge in the program: its options, the command that keeps the broker's
// login, and the bridge wired to the instrument model. Present only with --mqtt.
#pragma once

#include <memory>
#include <optional>

#include "app/command_line.h"
#include "instruments/instrument_model.h"
#include "instruments/model_access.h"
#include "mqtt/bridge.h"

namespace tomq {

struct MqttCompanionOptions {
  std::optional<mqtt::BridgeOptions> bridge;  // with --mqtt
};

// Takes --mqtt URL, --mqtt-ca FILE, --mqtt-prefix PREFIX, --mqtt-publish-only and
// --mqtt-no-discovery and, with --mqtt, the stored login. Returns the exit status 2
// with a message on standard error when they cannot be used. Nothing otherwise.
std::optional<int> readMqttOptions(const cli::CommandLine& line, MqttCompanionOptions& out);
// Reads the broker's user name and password (no echo; or two lines of standard
// input) and keeps them in the settings file, readable by its owner only. An empty
// user name removes the login. The exit status.
int setMqttLogin();

class MqttCompanion {
 public:
  // Throws std::runtime_error naming --mqtt when the bridge cannot start.
  // `memories`, when given, is the book the memory commands use.
  MqttCompanion(InstrumentModel& model, const MqttCompanionOptions& options,
                memories::MemoryBook* memories = nullptr);
  ~MqttCompanion();
  mqtt::Bridge& bridge() { return *bridge_; }

 private:
  ModelAccess instruments_;
  memories::MemoryBook* memories_;
  std::unique_ptr<mqtt::Bridge> bridge_;
};

}  // namespace tomq
