/*
 * Reads argv into a CommandLine and prints the same option table as help text. parse goes through
 * the arguments from left to right, looks each name up in kOptions first and in the toolkit's list
 * second, and passes the value to the handler of the row it found. helpText goes through the table
 * twice, for the usage and then for the explanations, so a new row shows up in both.
 * enterWorkingFolder stands apart: it changes the current directory of the whole process, so
 * relative file names opened after it resolve in the new folder.
 */
#include "app/command_line.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tomq::cli {

namespace {

// Stores a parsed address; false when it did not parse.
bool store(std::optional<remote::Endpoint>& target, std::optional<remote::Endpoint> parsed) {
  // The target is replaced even when parsing failed, so a refused address also clears one stored
  // by an earlier use of the option.
  target = std::move(parsed);
  return target.has_value();
}

// Unlike store, this refuses an empty value before it touches the target. An empty text arrives
// here from "--mqtt=" or from an empty quoted argument, and parse then reports what the option
// needs.
bool storeText(std::optional<std::string>& target, std::string_view value) {
  if (value.empty()) return false;
  target = std::string(value);
  return true;
}

// clang-format off
const Option kOptions[] = {
    {"--help", "-h", nullptr, nullptr,
     "show this text and exit",
     [](CommandLine& c, std::string_view) { return c.help = true; }},
    {"--version", nullptr, nullptr, nullptr,
     "show the version and exit",
     [](CommandLine& c, std::string_view) { return c.version = true; }},
    {"--trace", nullptr, "FILE", "a file name",
     "write every frame sent and received, the firmware blocks' answers,\n"
     "connect attempts and their results, waits and drops to FILE\n"
     "(at 10 MB it moves to FILE.1)",
     [](CommandLine& c, std::string_view v) {
       // trace is a plain string, not an optional: empty is its state without --trace, hence an
       // empty name has to be refused here.
       c.trace = std::string(v);
       return !v.empty();
     }},
    {"--workdir", nullptr, "DIR", "a folder",
     "work in DIR, made when missing (a leading ~/ is the home folder):\n"
     "KDW3.CFG and the firmware files are kept there. The menu entry\n"
     "starts the panel with --workdir ~/.local/share/TOMQ",
     [](CommandLine& c, std::string_view v) { return storeText(c.workdir, v); }},
    {"--rotctld", nullptr, "[ADDRESS:]PORT", "[ADDRESS:]PORT, for example 4533",
     "serve the rotator network protocol for the TNX; without ADDRESS only\n"
     "on 127.0.0.1. At most 32 clients: one more closes the client quiet\n"
     "longest. Park (K) turns to [Station] Park of TOMQ.conf, 0 when not\n"
     "set; azimuths 0 to 450. Positions that come faster than\n"
     "100 a second are merged: each is answered RPRT 0 and the latest one\n"
     "is sent. Example: tomq --rotctld 4533, then\n"
     "rotctl -m 2 -r 127.0.0.1:4533 P 45 0",
     [](CommandLine& c, std::string_view v) { return store(c.rotctld, remote::parseListen(v)); }},
    {"--rigctld", nullptr, "[ADDRESS:]PORT", "[ADDRESS:]PORT, for example 4532",
     "serve the receiver network protocol for the QMS, or the VBK beside\n"
     "the TNX; without ADDRESS only on 127.0.0.1. At most 32 clients: one\n"
     "more closes the client quiet longest.\n"
     "Frequencies that come faster than 100 a second are merged likewise;\n"
     "one outside the instrument's range is refused (RPRT -17).\n"
     "Example: tomq --rigctld 4532, then rigctl -m 2 -r 127.0.0.1:4532 F 7100000",
     [](CommandLine& c, std::string_view v) { return store(c.rigctld, remote::parseListen(v)); }},
    {"--follow", nullptr, "HOST[:PORT]", "HOST[:PORT], for example 127.0.0.1:4532",
     "follow the station's receiver served by a rig server at HOST (port\n"
     "4532 when not given): tune the QMS or VBK whenever it moves; the\n"
     "window title shows the state. Example: tomq --follow 127.0.0.1:4532",
     [](CommandLine& c, std::string_view v) { return store(c.follow, remote::parseFollow(v)); }},
    {"--rotor-udp", nullptr, "[ADDRESS:]PORT", "[ADDRESS:]PORT, for example 12040",
     "point the TNX from loggers' UDP rotor datagrams on PORT: N1MM+'s\n"
     "<N1MMRotor> (goazi, stop) and PstRotator's <PST> (AZIMUTH, STOP, PARK,\n"
     "AZ? answered AZ:deg), on one port; without ADDRESS only on 127.0.0.1,\n"
     "and only senders on this machine's own networks are served. Turns are\n"
     "merged as the rotator server's are. Example: tomq --rotor-udp 12040,\n"
     "then echo '<PST><AZIMUTH>85</AZIMUTH></PST>' | nc -u -w1 127.0.0.1 12040",
     [](CommandLine& c, std::string_view v) { return store(c.rotorUdp, remote::parseListen(v)); }},
    {"--web", nullptr, "[ADDRESS:]PORT",
     "[ADDRESS:]PORT with an IP address, for example 8080 or 192.168.1.5:8080",
     "serve the panel to browsers (phone, second screen) and its JSON API\n"
     "on the WebSocket /ws; without ADDRESS only on 127.0.0.1. Any other\n"
     "address needs a password (--set-web-password). Example: tomq --web 8080,\n"
     "then open http://127.0.0.1:8080/",
     [](CommandLine& c, std::string_view v) {
       // The text is kept as typed; parsing it here only checks its form, and the parsed endpoint
       // is dropped.
       c.web = std::string(v);
       return remote::parseListen(v).has_value();
     }},
    {"--web-cert", nullptr, "FILE", "FILE, a PEM certificate (with --web-key FILE)",
     "with --web-key: serve HTTPS and WSS with this PEM certificate",
     [](CommandLine& c, std::string_view v) { return storeText(c.webCert, v); }},
    {"--web-key", nullptr, "FILE", "FILE, the PEM private key of --web-cert",
     "the PEM private key of --web-cert",
     [](CommandLine& c, std::string_view v) { return storeText(c.webKey, v); }},
    {"--web-origin", nullptr, "URL", "URL, for example https://station.example.org",
     "with --web behind a reverse proxy: the address browsers open, so its\n"
     "pages may log in and use the WebSocket",
     [](CommandLine& c, std::string_view v) { return storeText(c.webOrigin, v); }},
    {"--headless", nullptr, nullptr, nullptr,
     "run the station without any window or display, as a service: the KDW's\n"
     "link, the station servers, the follower and the browser companion;\n"
     "SIGTERM or SIGINT ends it. One line per event goes to standard error",
     [](CommandLine& c, std::string_view) { return c.headless = true; }},
    {"--set-web-password", nullptr, nullptr, nullptr,
     "ask for the browsers' password (no echo; or one line of standard\n"
     "input), keep its salted hash in ~/.config/TOMQ/TOMQ.conf and exit",
     [](CommandLine& c, std::string_view) { return c.setWebPassword = true; }},
    {"--import-memories", nullptr, "FILE", "a CSV file name",
     "import the memories of a CSV file into ~/.config/TOMQ/TOMQ.conf,\n"
     "report each line not taken and why, and exit (1: some not taken)",
     [](CommandLine& c, std::string_view v) { return storeText(c.importMemories, v); }},
    {"--export-memories", nullptr, "FILE", "a CSV file name (- for standard output)",
     "write the memories to a CSV file and exit",
     [](CommandLine& c, std::string_view v) { return storeText(c.exportMemories, v); }},
    {"--mqtt", nullptr, "URL", "mqtt://HOST[:PORT] or mqtts://HOST[:PORT]",
     "publish the station on an MQTT broker, mqtt://HOST[:PORT] (1883) or\n"
     "mqtts://HOST[:PORT] (8883, the system's CA certificates): retained\n"
     "PREFIX/availability (online, offline as the last will) and PREFIX/state,\n"
     "the browser API's JSON commands on PREFIX/cmd answered on PREFIX/result\n"
     "(never a retained one or one older than 5 s; only with the link up),\n"
     "and Home Assistant discovery under homeassistant/. Example:\n"
     "tomq --mqtt mqtt://127.0.0.1, then mosquitto_sub -v -t 'tomq/#'",
     [](CommandLine& c, std::string_view v) { return storeText(c.mqtt, v); }},
    {"--mqtt-ca", nullptr, "FILE", "FILE, PEM CA certificates (with an mqtts:// broker)",
     "with mqtts://: trust the broker's certificate by these PEM CA certificates",
     [](CommandLine& c, std::string_view v) { return storeText(c.mqttCa, v); }},
    {"--mqtt-prefix", nullptr, "PREFIX", "a topic prefix, for example tomq/shack",
     "the topics' prefix (default tomq/ and the host name)",
     [](CommandLine& c, std::string_view v) { return storeText(c.mqttPrefix, v); }},
    {"--mqtt-publish-only", nullptr, nullptr, nullptr,
     "take no commands from the broker",
     [](CommandLine& c, std::string_view) { return c.mqttPublishOnly = true; }},
    {"--mqtt-no-discovery", nullptr, nullptr, nullptr,
     "remove the Home Assistant discovery records from the broker",
     [](CommandLine& c, std::string_view) { return c.mqttNoDiscovery = true; }},
    {"--set-mqtt-login", nullptr, nullptr, nullptr,
     "ask for the broker's user name and password (no echo; or two lines of\n"
     "standard input), keep them in ~/.config/TOMQ/TOMQ.conf (owner only) and\n"
     "exit; an empty user name removes them",
     [](CommandLine& c, std::string_view) { return c.setMqttLogin = true; }},
};
// clang-format on

// The toolkit's own options that the application object takes, with whether a value
// follows; given with one dash or two.
struct ToolkitOption {
  // Written without dashes, since parse strips one or two of them before it compares: -style and
  // --style both find "style".
  const char* name;
  // True when the argument after the option belongs to it, unless the value was joined on with
  // '='.
  bool value;
};
constexpr std::array kToolkitOptions{
    ToolkitOption{"platform", true},
    ToolkitOption{"platformpluginpath", true},
    ToolkitOption{"platformtheme", true},
    ToolkitOption{"plugin", true},
    ToolkitOption{"qwindowgeometry", true},
    ToolkitOption{"qwindowicon", true},
    ToolkitOption{"qwindowtitle", true},
    ToolkitOption{"display", true},
    ToolkitOption{"geometry", true},
    ToolkitOption{"style", true},
    ToolkitOption{"stylesheet", true},
    ToolkitOption{"session", true},
    ToolkitOption{"name", true},
    ToolkitOption{"title", true},
    ToolkitOption{"reverse", false},
    ToolkitOption{"widgetcount", false},
    ToolkitOption{"nograb", false},
    ToolkitOption{"dograb", false},
    ToolkitOption{"sync", false},
};

// Exact match only. The pointer leads into the constant table and stays valid for the whole run;
// null means the name is not the toolkit's.
const ToolkitOption* toolkitOption(std::string_view name) {
  for (const ToolkitOption& t : kToolkitOptions) {
    if (name == t.name) return &t;
  }
  return nullptr;
}

// Finds a row by its full name or its alias; shortened names such as "--work" do not match.
const Option* option(std::string_view name) {
  for (const Option& o : kOptions) {
    // The alias is tested for null first, because comparing a string_view with a null pointer is
    // undefined.
    if (name == o.name || (o.alias && name == o.alias)) return &o;
  }
  return nullptr;
}

// Serves both a missing and a refused value, and uses the row's main name: "--workdir needs a
// folder".
std::string needsMessage(const Option& o) { return std::string(o.name) + " needs " + o.needs; }

const char* const kDescription =
    "Remote-control panel for the KDW network box.\n"
    "The KDW's address is kept in KDW3.CFG in the working directory; the program\n"
    "connects on its own at start-up (connect time-out 3 s) and after every loss\n"
    "(at once after a link that held 2 s, else after a pause of 0.1 s doubling up to\n"
    "1 s). A silent link is probed after 10 s without input, then every 3 s; it is\n"
    "dropped when the probes or the data sent stay unanswered for 15 s, so a path\n"
    "that died is given up within about 20 s. Station clients and the followed\n"
    "radio are probed the same way.\n";

// Only the usage list is wrapped at this width. The help texts in kOptions are broken by hand with
// '\n' and have to fit beside kHelpIndent.
constexpr std::size_t kLineWidth = 80;
constexpr std::size_t kHelpIndent = 13;  // where the help lines of an option begin

}  // namespace

std::span<const Option> options() { return kOptions; }

// Stops at the first error, and by then the handlers of the earlier arguments have already written
// to out, so out is complete only when nothing is returned. An option given twice runs its handler
// twice, and the later value replaces the earlier one.
std::optional<std::string> parse(int argc, const char* const* argv, CommandLine& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // There are no positional arguments; an empty argument and a lone "-" are refused here as
    // well.
    if (arg.size() < 2 || arg[0] != '-') return "unexpected argument " + std::string(arg);
    // Only the first '=' separates name and value, so a value may contain more of them.
    // "--rotctld=4533" splits into "--rotctld" and "4533"; without '=' the substr below yields the
    // whole argument.
    const std::size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    const Option* o = option(name);
    if (!o) {
      const std::string_view bare = name.substr(name[1] == '-' ? 2 : 1);
      if (const ToolkitOption* t = toolkitOption(bare)) {
        // The value of a toolkit option has to be stepped over, or the next round would take
        // "offscreen" in "-platform offscreen" for an unexpected argument. With '=' the value is
        // part of this argument and nothing is skipped.
        if (t->value && eq == std::string_view::npos) {
          if (i + 1 >= argc) return std::string(name) + " needs a value";
          ++i;
        }
        // Only the fact is noted; the platform's name stays in argv for the application object.
        if (bare == "platform") out.platform = true;
        continue;
      }
      return "unknown option " + std::string(name) + " (tomq --help lists them)";
    }
    // Stays empty for a switch, whose handler ignores it. Otherwise it is a view into argv, which
    // is why the handlers store a copy.
    std::string_view value;
    if (eq != std::string_view::npos) {
      // A switch refuses even an empty value: both "--help=1" and "--help=" end here.
      if (!o->value) return std::string(o->name) + " takes no value";
      value = arg.substr(eq + 1);
    } else if (o->value) {
      // The next argument is the value, unless it is another option.
      if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0) return needsMessage(*o);
      // Only a leading double dash counts as another option, so "--export-memories -" keeps "-" as
      // its value. A value that itself begins with two dashes can still be given with '=', as in
      // "--trace=--x". The increment keeps the loop from reading the value again as an option.
      value = argv[++i];
    }
    // Switch handlers return the true they assign, so only options with a value can fail here.
    if (!o->apply(out, value)) return needsMessage(*o);
  }
  return std::nullopt;
}

// Builds the usage, the description and one block for each option, in table order.
std::string helpText() {
  std::string text = "Usage: tomq";
  // "Usage: tomq" has 11 characters and each item starts with a space, so 12 columns put the
  // wrapped lines under the first bracket.
  const std::string indent(12, ' ');
  // Length of the usage line being filled, not of the whole text.
  std::size_t column = text.size();
  for (const Option& o : kOptions) {
    std::string item =
        std::string(" [") + o.name + (o.value ? std::string(" ") + o.value : "") + "]";
    // After --workdir the first line is 63 columns long; " [--rotctld [ADDRESS:]PORT]" adds 27,
    // which makes 90, so it moves to the next line.
    if (column + item.size() > kLineWidth) {
      text += "\n" + indent;
      column = indent.size();
      // The indent already ends where the bracket belongs, so the item's leading space is dropped.
      item.erase(0, 1);
    }
    text += item;
    column += item.size();
  }
  text += "\n";
  text += kDescription;
  for (const Option& o : kOptions) {
    std::string names = "  ";
    if (o.alias) names += std::string(o.alias) + ", ";
    names += o.name;
    if (o.value) names += std::string(" ") + o.value;
    const std::string_view help = o.help;
    std::size_t start = 0;
    bool first = true;
    text += names;
    // Names of up to 11 characters, the two leading spaces included, share a line with their help.
    // "  --version" has exactly 11 and stays; "  -h, --help" has 12 and gets a line of its own.
    if (names.size() + 2 > kHelpIndent) text += "\n";
    // The last line ends at help.size(), which sets start one past it and ends the loop.
    while (start <= help.size()) {
      // find gives npos on the last line, and min turns that into the end of the text.
      const std::size_t end = std::min(help.find('\n', start), help.size());
      // Only a first line that follows its names is padded by the difference, 13 - 11 = 2 spaces
      // for --version; the others get the full indent.
      const std::size_t pad =
          first && names.size() + 2 <= kHelpIndent ? kHelpIndent - names.size() : kHelpIndent;
      text += std::string(pad, ' ');
      text += help.substr(start, end - start);
      text += "\n";
      first = false;
      start = end + 1;
    }
  }
  return text;
}

// A returned status means the caller should exit with it. The steps depend on their order: the
// home folder is put in first, then the folder is made, then entered.
std::optional<int> enterWorkingFolder(const std::string& folder) {
  std::string path = folder;
  // Only "~" alone or before a slash is replaced; "~name/x" is taken literally as a relative path.
  if (path == "~" || path.rfind("~/", 0) == 0) {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, otherwise "~/data" would turn into "/data" at the root.
    if (!home || !*home) {
      std::fprintf(stderr, "tomq: --workdir %s: HOME is not set\n", folder.c_str());
      return 2;
    }
    // Dropping just the "~" keeps the slash: with HOME=/home/op, "~/data" becomes "/home/op/data".
    path = home + path.substr(1);
  }
  std::error_code error;
  std::filesystem::create_directories(path, error);
  // The error code is tested and not the returned bool, which is also false when the folder
  // already exists.
  if (error) {
    std::fprintf(stderr, "tomq: --workdir: cannot make %s: %s\n", path.c_str(),
                 error.message().c_str());
    return 2;
  }
  // An existing folder can still fail here, for example without permission to enter it.
  if (::chdir(path.c_str()) != 0) {
    std::fprintf(stderr, "tomq: --workdir: cannot work in %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return 2;
  }
  return std::nullopt;
}

}  // namespace tomq::cli
