// Program entry: the four windows, the main window shown, the event loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "app/error_display.h"
#include "app/identity.h"
#include "app/term_signals.h"
#include "app/windows.h"
#include "link/trace.h"

namespace {

const char* const kUsage =
    "Usage: tomq [--help] [--version] [--trace FILE]\n"
    "Remote-control panel for the KDW network box.\n"
    "The KDW's address is kept in KDW3.CFG in the working directory; the program\n"
    "connects on its own at start-up.\n"
    "  -h, --help    show this text and exit\n"
    "  --version     show the version and exit\n"
    "  --trace FILE  write every frame sent and received, the firmware blocks' answers,\n"
    "                connects and drops to FILE (at 10 MB it moves to FILE.1)\n";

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
  if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("QT_QPA_PLATFORM") &&
      !platformGiven(argc, argv)) {
    std::fputs(
        "tomq: no graphical display found (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are "
        "not set).\nStart it from a desktop session, or set QT_QPA_PLATFORM (for example "
        "offscreen).\n",
        stderr);
    return 2;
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

  try {
    tomq::TermSignalClose::installHandlers();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tomq: %s\n", e.what());
  }
  tomq::TomqApplication app(argc, argv);
  tomq::applyIdentity(app, TOMQ_VERSION);
  tomq::runHandler([&] {
    tomq::TermSignalClose termClose;
    tomq::Windows windows = tomq::createWindows(trace);
    termClose.setWindow(windows.F_TNX.get());
    windows.F_TNX->show();
    QApplication::exec();
  });
  // The link may still hold the trace (a receive task that did not end in time):
  // what it has queued goes into the file now.
  if (trace) trace->flush();
  return 0;
}
