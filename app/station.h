// The program's place among the station's programs, each part present only when its
// option is given: a rotator server for the TNX, a receiver server for the active
// set's frequency instrument, following the station's receiver, and the loggers' UDP
// rotor datagrams for the TNX.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "instruments/model_access.h"
#include "remote/endpoint.h"
#include "remote/follow_client.h"
#include "remote/line_server.h"
#include "remote/paced_instruments.h"
#include "remote/rig_commands.h"
#include "remote/rot_commands.h"
#include "remote/rotor_udp.h"

class QWidget;

namespace tomq {

class InstrumentModel;

struct StationOptions {
  std::optional<remote::Endpoint> rotctld;   // --rotctld [ADDRESS:]PORT
  std::optional<remote::Endpoint> rigctld;   // --rigctld [ADDRESS:]PORT
  std::optional<remote::Endpoint> follow;    // --follow HOST[:PORT]
  std::optional<remote::Endpoint> rotorUdp;  // --rotor-udp [ADDRESS:]PORT
};

// The main window's title while following the radio.
QString followTitle(const remote::FollowStatus& status);
// Shows the follower's state as the window's title (followTitle).
std::function<void(const remote::FollowStatus&)> followInTitle(QWidget& window);

class Station {
 public:
  // Starts what the options ask for, over `model`; `followShown` is told every state of
  // the follower (the main window shows it in its title, the service logs it). Throws
  // std::runtime_error naming the option when a server cannot listen on its address.
  using FollowShown = std::function<void(const remote::FollowStatus&)>;
  Station(InstrumentModel& model, const StationOptions& options, FollowShown followShown = {});
  ~Station();

  remote::LineServer* rotator() const { return rot_.get(); }
  remote::LineServer* receiver() const { return rig_.get(); }
  remote::FollowClient* follower() const { return follow_.get(); }
  remote::RotorUdp* rotorUdp() const { return udp_.get(); }

 private:
  ModelAccess model_;
  remote::PacedInstruments instruments_;  // what the clients reach
  remote::RotState rotState_;  // shared by the rotator's clients, as a rotator's position is
  remote::RigState rigState_;  // shared by the receiver's clients
  std::unique_ptr<remote::LineServer> rot_;
  std::unique_ptr<remote::LineServer> rig_;
  std::unique_ptr<remote::FollowClient> follow_;
  std::unique_ptr<remote::RotorUdp> udp_;
};

}  // namespace tomq
