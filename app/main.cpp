// Program entry: the four windows, the main window shown, the event loop. The exit
// status is 0, or 1 when a termination signal ended the program and its settings
// could not be written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "app/error_display.h"
#include "app/term_signals.h"
#include "app/windows.h"
#include "panels/shortcuts.h"

namespace {

const char* const kUsage =
    "Usage: tomq [--help] [--version]\n"
    "Remote-control panel for the KDW network box.\n"
    "The KDW's address is kept in KDW3.CFG in the working directory; the program\n"
    "connects on its own at start-up.\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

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

  try {
    tomq::TermSignalClose::installHandlers();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tomq: %s\n", e.what());
  }
  tomq::TomqApplication app(argc, argv);
  app.setApplicationName("tomq");
  app.setApplicationVersion(TOMQ_VERSION);
  int status = 0;
  tomq::runHandler([&] {
    tomq::TermSignalClose termClose;
    tomq::Windows windows = tomq::createWindows();
    termClose.setClosing([&windows] { return windows.F_TNX->closeForTermination(); });
    windows.F_TNX->show();
    status = QApplication::exec();
  });
  return status;
}
