// Program entry: the four windows, the main window shown, the event loop. The exit
// status is 0, or 1 when a termination signal ended the program and its settings
// could not be written.
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "app/command_line.h"
#include "app/error_display.h"
#include "app/headless.h"
#include "app/identity.h"
#include "app/mqtt_companion.h"
#include "app/shortcuts.h"
#include "app/station.h"
#include "app/term_signals.h"
#include "app/web_companion.h"
#include "app/windows.h"
#include "link/trace.h"
#include "memories/memory_cli.h"

namespace {

// A variable that is set but empty counts as not set.
bool isSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

int main(int argc, char** argv) {
  tomq::cli::CommandLine line;
  if (const auto error = tomq::cli::parse(argc, argv, line)) {
    std::fprintf(stderr, "tomq: %s\n", error->c_str());
    return 2;
  }
  if (line.help) {
    std::fputs(tomq::cli::helpText().c_str(), stdout);
    std::fputs(tomq::keys::kHelp, stdout);
    return 0;
  }
  if (line.version) {
    std::printf("tomq %s\n", TOMQ_VERSION);
    return 0;
  }
  if (line.workdir) {
    if (const auto status = tomq::cli::enterWorkingFolder(*line.workdir)) return *status;
  }
  if (line.setWebPassword) return tomq::setWebPassword();
  if (line.setMqttLogin) return tomq::setMqttLogin();
  if (line.importMemories || line.exportMemories) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    int status = 0;
    if (line.importMemories)
      status =
          tomq::memories::importMemories(QString::fromStdString(*line.importMemories), out, err);
    if (line.exportMemories && status != 2) {
      const int exported =
          tomq::memories::exportMemories(QString::fromStdString(*line.exportMemories), out, err);
      status = std::max(status, exported);
    }
    return status;
  }
  const tomq::StationOptions station{line.rotctld, line.rigctld, line.follow, line.rotorUdp};
  tomq::WebCompanionOptions web;
  if (const auto status = tomq::readWebOptions(line, web)) return *status;
  tomq::MqttCompanionOptions mqtt;
  if (const auto status = tomq::readMqttOptions(line, mqtt)) return *status;
  if (!line.headless && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") &&
      !isSet("QT_QPA_PLATFORM") && !line.platform) {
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
  if (!line.trace.empty()) {
    try {
      trace = std::make_shared<tomq::ProtocolTrace>(line.trace);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tomq: %s\n", e.what());
      return 2;
    }
  }

  if (line.headless) {
    const int status = tomq::runHeadless(argc, argv, trace, station, web, mqtt);
    if (trace) trace->flush();
    return status;
  }

  tomq::TomqApplication app(argc, argv);
  tomq::applyIdentity(app, TOMQ_VERSION);
  int status = 0;
  tomq::runHandler([&] {
    tomq::TermSignalClose termClose;
    tomq::Windows windows = tomq::createWindows(trace);
    termClose.setClosing([&windows] { return windows.F_TNX->closeForTermination(); });
    tomq::Session& session = *windows.session;
    try {
      session.attach(std::make_unique<tomq::Station>(session.instruments(), station,
                                                     tomq::followInTitle(*windows.F_TNX)));
      if (web.listen) {
        session.attach(
            std::make_unique<tomq::WebCompanion>(session.instruments(), web, &session.memories()));
      }
      if (mqtt.bridge) {
        session.attach(std::make_unique<tomq::MqttCompanion>(session.instruments(), mqtt,
                                                             &session.memories()));
      }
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
