/*
 * Builds the parts that the options ask for and connects them all to one PacedInstruments, so
 * every client works under the same pacing and reaches the same model. The constructor goes
 * through the options in turn and throws at the first server that cannot listen. The title
 * functions stand apart: they turn a follower status into text and can be passed in as the
 * constructor's callback.
 */
#include "app/station.h"

#include <QHostAddress>
#include <QPointer>
#include <QWidget>
#include <cstdlib>

#include "instruments/instrument_model.h"
#include "map/station_settings.h"
#include "remote/rig_commands.h"
#include "remote/rot_commands.h"

namespace tomq {

namespace {

// Least time between two frames of one kind from the station's clients: 100 a second,
// as often as a fast knob drag sends.
constexpr std::chrono::milliseconds kFrameInterval{10};

// QHostAddress parses numeric addresses only and looks up no names, so "localhost" is translated
// by hand. Any other name gives a null address, which callers must check.
QHostAddress addressOf(const remote::Endpoint& at) {
  const QString host = QString::fromStdString(at.host);
  return QHostAddress(host == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : host);
}

// Returns a server that is already listening, or throws. `option` serves only the message, as in
// "--rigctld shack:4532: not an IP address".
std::unique_ptr<remote::LineServer> listenOn(const remote::Endpoint& at, const char* option,
                                             remote::LineServer::SessionFactory sessions) {
  auto server = std::make_unique<remote::LineServer>(std::move(sessions));
  const QHostAddress address = addressOf(at);
  if (address.isNull() || !server->listen(address, at.port)) {
    const QString why =
        address.isNull() ? QStringLiteral("not an IP address") : server->errorString();
    throw std::runtime_error(std::string(option) + " " + at.host + ":" + std::to_string(at.port) +
                             ": " + why.toStdString());
  }
  return server;
}

}  // namespace

QString followTitle(const remote::FollowStatus& s) {
  // The kHz the follower tunes to, by the same rounding, shown in MHz.
  const int kHz = remote::kHzForHz(static_cast<double>(s.hz));
  // The sign is written separately because integer division drops it below 1 MHz: -5 kHz gives 0
  // and 5, shown as "-0.005". The padding to three digits keeps 7005 kHz as "7.005", not "7.5".
  const QString mhz = QStringLiteral("%1%2.%3")
                          .arg(kHz < 0 ? QStringLiteral("-") : QString())
                          .arg(std::abs(kHz) / 1000)
                          .arg(std::abs(kHz) % 1000, 3, 10, QLatin1Char('0'));
  switch (s.kind) {
    case remote::FollowStatus::Kind::Following:
      return QStringLiteral("TOMQ — following %1 MHz").arg(mhz);
    case remote::FollowStatus::Kind::OutOfRange:
      return QStringLiteral("TOMQ — radio at %1 MHz, out of range").arg(mhz);
    case remote::FollowStatus::Kind::Unreachable:
      return QStringLiteral("TOMQ — radio not reachable");
    case remote::FollowStatus::Kind::Connecting:
      break;
  }
  return QStringLiteral("TOMQ — connecting to the radio");
}

std::function<void(const remote::FollowStatus&)> followInTitle(QWidget& window) {
  // The returned function may outlive the window; the QPointer then reads null and the status is
  // dropped.
  QPointer<QWidget> shown(&window);
  return [shown](const remote::FollowStatus& s) {
    if (shown) shown->setWindowTitle(followTitle(s));
  };
}

// When a later part throws, the parts already made are destroyed as members, since ~Station does
// not run for a half-built object. The handlers below hold `this`, so the Station must stay where
// it was built.
Station::Station(InstrumentModel& model, const StationOptions& options, FollowShown followShown)
    : model_(model), instruments_(model_, kFrameInterval) {
  // Only the two rotator parts use rotState_, so the settings file is not read for the others.
  if (options.rotctld || options.rotorUdp) {
    // The park direction of the station settings; a bad one is told and 0 is used.
    const LoadResult settings = loadStationSettings(stationSettingsPath());
    rotState_.park = settings.settings.park;
    for (const QString& problem : settings.problems) {
      // Problems with other settings are not reported here.
      if (problem.startsWith(QLatin1String("Park"))) qWarning("%s", qPrintable(problem));
    }
  }
  if (options.rotctld) {
    // The outer function makes a session's line handler. The handlers hold only `this`, which is
    // how all sessions come to share one rotState_.
    rot_ = listenOn(*options.rotctld, "--rotctld", [this] {
      return [this](std::string_view line, bool& quit) {
        return remote::rotLine(line, instruments_, rotState_, quit);
      };
    });
  }
  if (options.rigctld) {
    rig_ = listenOn(*options.rigctld, "--rigctld", [this] {
      return [this](std::string_view line, bool& quit) {
        return remote::rigLine(line, instruments_, rigState_, quit);
      };
    });
  }
  if (options.rotorUdp) {
    const remote::Endpoint& at = *options.rotorUdp;
    // Works on the same rotState_ as the --rotctld clients, so both see one park direction.
    udp_ = std::make_unique<remote::RotorUdp>(instruments_, rotState_);
    const QHostAddress address = addressOf(at);
    if (address.isNull() || !udp_->listen(address, at.port)) {
      const QString why =
          address.isNull() ? QStringLiteral("not an IP address") : udp_->errorString();
      throw std::runtime_error("--rotor-udp " + at.host + ":" + std::to_string(at.port) + ": " +
                               why.toStdString());
    }
  }
  if (options.follow) {
    // The host goes in as text, without addressOf, so a name is not refused here. The wrapper is
    // needed because calling an empty std::function throws.
    follow_ = std::make_unique<remote::FollowClient>(QString::fromStdString(options.follow->host),
                                                     options.follow->port, instruments_,
                                                     [followShown](const remote::FollowStatus& s) {
                                                       if (followShown) followShown(s);
                                                     });
    // Tells the initial state before start(), so the callback has something to show before the
    // first change.
    if (followShown) followShown(follow_->status());
    follow_->start();
  }
}

// Members go in reverse order of declaration: the servers and the follower first, then the states
// and instruments_ that they refer to.
Station::~Station() = default;

}  // namespace tomq
