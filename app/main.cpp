// Program entry: the four windows, the main window shown, the event loop. The exit
// status is 0, or 1 when a termination signal ended the program and its settings
// could not be written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include "app/error_display.h"
#include "app/identity.h"
#include "app/shortcuts.h"
#include "app/station.h"
#include "app/term_signals.h"
#include "app/web_companion.h"
#include "app/windows.h"
#include "link/trace.h"

namespace {

const char* const kUsage =
    "Usage: tomq [--help] [--version] [--trace FILE] [--rotctld [ADDRESS:]PORT]\n"
    "            [--rigctld [ADDRESS:]PORT] [--follow HOST[:PORT]]\n"
    "            [--web [ADDRESS:]PORT [--web-cert FILE --web-key FILE]] [--set-web-password]\n"
    "Remote-control panel for the KDW network box.\n"
    "The KDW's address is kept in KDW3.CFG in the working directory; the program\n"
    "connects on its own at start-up (connect time-out 3 s) and after every loss\n"
    "(at once after a link that held 2 s, else after a pause of 0.1 s doubling up to\n"
    "1 s). A silent link is probed after 10 s without input, then every 3 s; it is\n"
    "dropped when the probes or the data sent stay unanswered for 15 s, so a path\n"
    "that died is given up within about 20 s. Station clients and the followed\n"
    "radio are probed the same way.\n"
    "  -h, --help    show this text and exit\n"
    "  --version     show the version and exit\n"
    "  --trace FILE  write every frame sent and received, the firmware blocks' answers,\n"
    "                connect attempts and their results, waits and drops to FILE\n"
    "                (at 10 MB it moves to FILE.1)\n"
    "  --rotctld [ADDRESS:]PORT\n"
    "             serve the rotator network protocol for the TNX (at most 32 clients);\n"
    "             without ADDRESS only on 127.0.0.1. Positions that come faster than\n"
    "             100 a second are merged: each is answered RPRT 0 and the latest one\n"
    "             is sent. Example: tomq --rotctld 4533, then\n"
    "             rotctl -m 2 -r 127.0.0.1:4533 P 45 0\n"
    "  --rigctld [ADDRESS:]PORT\n"
    "             serve the receiver network protocol for the QMS, or the VBK beside\n"
    "             the TNX (at most 32 clients); without ADDRESS only on 127.0.0.1.\n"
    "             Frequencies that come faster than 100 a second are merged likewise;\n"
    "             one outside the instrument's range is refused (RPRT -17).\n"
    "             Example: tomq --rigctld 4532, then rigctl -m 2 -r 127.0.0.1:4532 F 7100000\n"
    "  --follow HOST[:PORT]\n"
    "             follow the station's receiver served by a rig server at HOST (port\n"
    "             4532 when not given): tune the QMS or VBK whenever it moves; the\n"
    "             window title shows the state. Example: tomq --follow 127.0.0.1:4532\n"
    "  --web [ADDRESS:]PORT\n"
    "             serve the panel to browsers (phone, second screen) and its JSON API\n"
    "             on the WebSocket /ws; without ADDRESS only on 127.0.0.1. Any other\n"
    "             address needs a password (--set-web-password). Example: tomq --web 8080,\n"
    "             then open http://127.0.0.1:8080/\n"
    "  --web-cert FILE\n"
    "             with --web-key: serve HTTPS and WSS with this PEM certificate\n"
    "  --web-key FILE\n"
    "             the PEM private key of --web-cert\n"
    "  --set-web-password\n"
    "             ask for the browsers' password (no echo; or one line of standard\n"
    "             input), keep its salted hash in ~/.config/TOMQ/TOMQ.conf and exit\n";

// Reads the station options; false (with a message) when one is malformed.
bool stationOptions(int argc, char** argv, tomq::StationOptions& out) {
  struct Option {
    const char* name;
    std::optional<tomq::remote::Endpoint> (*parse)(std::string_view);
    std::optional<tomq::remote::Endpoint>* target;
    const char* form;
  };
  const Option options[] = {
      {"--rotctld", tomq::remote::parseListen, &out.rotctld, "[ADDRESS:]PORT, for example 4533"},
      {"--rigctld", tomq::remote::parseListen, &out.rigctld, "[ADDRESS:]PORT, for example 4532"},
      {"--follow", tomq::remote::parseFollow, &out.follow,
       "HOST[:PORT], for example 127.0.0.1:4532"},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    for (const Option& o : options) {
      const std::string_view name = o.name;
      std::optional<std::string_view> value;
      if (arg == name) {
        value = i + 1 < argc ? std::optional<std::string_view>(argv[++i]) : std::nullopt;
      } else if (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                 arg[name.size()] == '=') {
        value = arg.substr(name.size() + 1);
      } else {
        continue;
      }
      *o.target = value ? o.parse(*value) : std::nullopt;
      if (!*o.target) {
        std::fprintf(stderr, "tomq: %s needs %s\n", o.name, o.form);
        return false;
      }
      break;
    }
  }
  return true;
}

bool isSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

bool platformGiven(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0 ||
        std::strncmp(argv[i], "-platform=", 10) == 0)
      return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* tracePath = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      std::fputs(tomq::keys::kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("tomq %s\n", TOMQ_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--trace") == 0) {
      if (i + 1 >= argc || !*argv[i + 1]) {
        std::fprintf(stderr, "tomq: --trace needs a file name\n\n%s", kUsage);
        return 2;
      }
      tracePath = argv[++i];
    }
  }
  if (tomq::setWebPasswordAsked(argc, argv)) return tomq::setWebPassword();
  tomq::StationOptions station;
  if (!stationOptions(argc, argv, station)) return 2;
  tomq::WebCompanionOptions web;
  if (const auto status = tomq::readWebOptions(argc, argv, web)) return *status;
  if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("QT_QPA_PLATFORM") &&
      !platformGiven(argc, argv)) {
    std::fputs(
        "tomq: no graphical display found (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are "
        "not set).\nStart it from a desktop session, or set QT_QPA_PLATFORM (for example "
        "offscreen).\n",
        stderr);
    return 2;
  }
  // Before the first thread starts (the trace's writer is one): every thread keeps
  // the termination signals blocked, and the main thread reads them.
  try {
    tomq::TermSignalClose::takeOverSignals();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tomq: %s\n", e.what());
  }
  std::shared_ptr<tomq::ProtocolTrace> trace;
  if (tracePath) {
    try {
      trace = std::make_shared<tomq::ProtocolTrace>(tracePath);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tomq: %s\n", e.what());
      return 2;
    }
  }

  tomq::TomqApplication app(argc, argv);
  tomq::applyIdentity(app, TOMQ_VERSION);
  int status = 0;
  tomq::runHandler([&] {
    tomq::TermSignalClose termClose;
    tomq::Windows windows = tomq::createWindows(trace);
    termClose.setClosing([&windows] { return windows.F_TNX->closeForTermination(); });
    std::unique_ptr<tomq::Station> servers;
    std::unique_ptr<tomq::WebCompanion> companion;
    try {
      servers = std::make_unique<tomq::Station>(*windows.F_TNX, station);
      if (web.listen) companion = std::make_unique<tomq::WebCompanion>(*windows.F_TNX, web);
    } catch (const std::runtime_error& e) {
      std::fprintf(stderr, "tomq: %s\n", e.what());
      status = 2;
      return;
    }
    windows.F_TNX->show();
    // The window takes the keyboard as it appears: a window manager gives it that
    // anyway, and without one the keys and a screen reader would otherwise follow the
    // pointer, which a blind operator does not steer.
    windows.F_TNX->activateWindow();
    status = QApplication::exec();
  });
  // The link may still hold the trace (a receive task that did not end in time):
  // what it has queued goes into the file now.
  if (trace) trace->flush();
  return status;
}
