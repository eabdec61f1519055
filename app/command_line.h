// The program's command line: one table of options, from which the arguments are
// read and the --help text is made (the man page's option list is checked against
// that text). An option is one row of the table and a handler that stores its value
// in CommandLine; an unknown option, a missing value or one its handler refuses ends
// the reading with a message that names the option.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "remote/endpoint.h"

namespace tomq::cli {

// What the arguments ask for; each option's handler fills its part.
struct CommandLine {
  bool help = false;
  bool version = false;
  std::string trace;                         // --trace FILE
  std::optional<std::string> workdir;        // --workdir DIR
  std::optional<remote::Endpoint> rotctld;   // --rotctld [ADDRESS:]PORT
  std::optional<remote::Endpoint> rigctld;   // --rigctld [ADDRESS:]PORT
  std::optional<remote::Endpoint> follow;    // --follow HOST[:PORT]
  std::optional<remote::Endpoint> rotorUdp;  // --rotor-udp [ADDRESS:]PORT
  std::optional<std::string> web;            // --web [ADDRESS:]PORT, as given
  std::optional<std::string> webCert;        // --web-cert FILE
  std::optional<std::string> webKey;         // --web-key FILE
  std::optional<std::string> webOrigin;      // --web-origin URL
  bool setWebPassword = false;
  bool headless = false;                      // --headless
  std::optional<std::string> importMemories;  // --import-memories FILE
  std::optional<std::string> exportMemories;  // --export-memories FILE
  std::optional<std::string> mqtt;            // --mqtt URL, as given
  std::optional<std::string> mqttCa;          // --mqtt-ca FILE
  std::optional<std::string> mqttPrefix;      // --mqtt-prefix PREFIX
  bool mqttPublishOnly = false;
  bool mqttNoDiscovery = false;
  bool setMqttLogin = false;
  bool platform = false;  // the toolkit's -platform NAME was given
};

struct Option {
  const char* name;   // "--rotctld"
  const char* alias;  // a second name ("-h"), or null
  // What follows the option in the usage ("[ADDRESS:]PORT"); null for a switch,
  // which takes no value.
  const char* value;
  // The message's end when the value is missing or refused: "tomq: NAME needs ...".
  const char* needs;
  // The help text's lines, '\n' between them.
  const char* help;
  // Stores the value (empty for a switch); false refuses it.
  bool (*apply)(CommandLine& out, std::string_view value);
};

// Every option, in the order --help lists them.
std::span<const Option> options();

// Reads argv[1..argc). Options of the Qt toolkit (-platform NAME, -style NAME ...)
// are passed over, for the application object to take. Nothing on success; else the
// message (without "tomq: " and newline) for standard error, and the exit status
// is 2.
std::optional<std::string> parse(int argc, const char* const* argv, CommandLine& out);

// The --help text: usage, description and the options (the keys are added by the
// caller).
std::string helpText();

// Makes the folder of --workdir (a leading "~/" is $HOME) with its parents when it is
// missing and changes into it. Nothing on success; else the exit status 2, with the
// reason on standard error.
std::optional<int> enterWorkingFolder(const std::string& folder);

}  // namespace tomq::cli
