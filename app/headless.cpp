/*
 * Runs the station on a Qt event loop without a window and logs its events to standard error.
 * runHeadless creates the application, then the session, connects the logging and attaches the
 * servers that were asked for; only then does it start the session and enter the loop. A runtime
 * error while attaching ends it with status 2 before the session starts.
 */
#include "app/headless.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "app/kdw_port.h"
#include "app/session.h"
#include "app/settings_file.h"
#include "app/term_signals.h"
#include "link/kdw.h"

namespace tomq {

namespace {

void logLine(const std::string& line) {
  std::fprintf(stderr, "tomq: %s\n", line.c_str());
  std::fflush(stderr);
}

// Every event is delivered inside a guard: an error that escapes a handler is logged
// and the service goes on.
class ServiceApplication : public QCoreApplication {
 public:
  // Qt keeps the reference to argc, so the caller's variable has to outlive the application
  // object.
  ServiceApplication(int& argc, char** argv) : QCoreApplication(argc, argv) {}
  // The catch has to sit here, around each delivery, because Qt does not support exceptions
  // passing through its event loop.
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QCoreApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      logLine(std::string("error: ") + e.what());
    } catch (...) {
      logLine("error: unknown");
    }
    return false;
  }
};

std::string endpointText(const remote::Endpoint& e) {
  return e.host + ":" + std::to_string(e.port);
}

}  // namespace

// app is declared first because the Qt objects after it rely on an application object, and it is
// destroyed last.
int runHeadless(int& argc, char** argv, std::shared_ptr<ProtocolTrace> trace,
                const StationOptions& station, const WebCompanionOptions& web,
                const MqttCompanionOptions& mqtt) {
  ServiceApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("TOMQ"));
  TermSignalClose termClose;

  Session session(std::move(trace));
  const settings::StartupValues values = settings::startupRead();
  if (values.host) session.link().setHost(*values.host);
  // Built after setHost, so the text names the address in use; the link handlers below keep their
  // own copies.
  const std::string kdw = session.link().host() + ":" + std::to_string(kdwPort());
  const std::string dir = QDir::currentPath().toStdString();
  logLine(values.host ? "KDW at " + kdw + " (" + settings::kFileName + " in " + dir + ")"
                      : std::string("no readable ") + settings::kFileName + " in " + dir +
                            ": the KDW is looked for at " + kdw);

  QObject::connect(&session, &Session::linkConnected,
                   [kdw] { logLine("KDW " + kdw + " connected"); });
  QObject::connect(&session, &Session::linkDisconnected,
                   [kdw] { logLine("KDW " + kdw + " link lost"); });
  // Shared, so that the handler can change it between calls: a value captured by copy would be
  // const in the lambda.
  auto lastSet = std::make_shared<kdw::InstrumentSet>(kdw::InstrumentSet::None);
  InstrumentModel& model = session.instruments();
  QObject::connect(&model, &InstrumentModel::changed, [lastSet, &model] {
    const InstrumentSnapshot& s = model.snapshot();
    // changed can arrive without a new set, so repeats are dropped. None is remembered though not
    // logged: a set that goes away and comes back is logged again.
    if (s.set == *lastSet) return;
    *lastSet = s.set;
    if (s.set != kdw::InstrumentSet::None)
      logLine("KDW reports the " + std::string(kdw::setName(s.set)));
  });

  try {
    auto lastFollow = std::make_shared<QString>();
    Station& servers = session.attach(std::make_unique<Station>(
        session.instruments(), station, [lastFollow](const remote::FollowStatus& s) {
          // The title text without the program's name:
          // "following 7.100 MHz".
          QString text = followTitle(s);
          // The + 2 steps over the dash and the space behind it, so this cut depends on how
          // followTitle separates the program's name.
          text = text.mid(text.indexOf(QChar(0x2014)) + 2);
          if (text == *lastFollow) return;
          *lastFollow = text;
          logLine("radio: " + text.toStdString());
        }));
    const auto noteClients = [](remote::LineServer* server, const std::string& kind) {
      // A null server is accepted, so the two calls below need no test of their own.
      if (!server) return;
      server->setClientNote([kind](const QString& peer, bool connected) {
        logLine(kind + " client " + peer.toStdString() + (connected ? " connected" : " gone"));
      });
    };
    noteClients(servers.rotator(), "rotator");
    noteClients(servers.receiver(), "receiver");
    // Reached only when the Station was built without throwing.
    if (station.rotctld) logLine("rotator server on " + endpointText(*station.rotctld));
    if (station.rigctld) logLine("receiver server on " + endpointText(*station.rigctld));
    if (web.listen) {
      WebCompanion& companion = session.attach(
          std::make_unique<WebCompanion>(session.instruments(), web, &session.memories()));
      companion.server().setClientNote([](const QString& peer, bool connected) {
        logLine("browser client " + peer.toStdString() + (connected ? " connected" : " gone"));
      });
      logLine("browser companion on " + endpointText(*web.listen) +
              (web.certFile.isEmpty() ? " (HTTP)" : " (HTTPS)"));
    }
    if (mqtt.bridge) {
      session.attach(
          std::make_unique<MqttCompanion>(session.instruments(), mqtt, &session.memories()));
      logLine("MQTT bridge started");
    }
  } catch (const std::runtime_error& e) {
    // Catches runtime errors and types derived from them; any other exception leaves the function.
    logLine(e.what());
    return 2;
  }

  // Set before the session starts, so the handler is in place when the event loop begins. It
  // refers to the local session.
  termClose.setClosing([&session] {
    logLine("stopping");
    session.stop();
    return std::string();
  });
  // Comes after every attach, so the session starts with its servers in place.
  session.start();
  return QCoreApplication::exec();
}

}  // namespace tomq
