// A simulated KDW on loopback and a link state whose working client is connected
// to it, for driving the panels and reading what went out on the wire.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "link/link_state.h"
#include "link/wire.h"
#include "sim/kdw_sim.h"
#include "tests/support/link_access.h"
#include "tests/support/marker_capture.h"

namespace tomq::test {

class SimLink {
 public:
  explicit SimLink(sim::InstrumentSet set = sim::InstrumentSet::TnxVbk)
      : sim_(options(set)), link_(std::make_shared<LinkState>()) {
    sim_.start();
    link_->configure([this](ClientSettings& tcpc) {
      tcpc.Host = "127.0.0.1";
      tcpc.Port = sim_.port();
    });
    link_->rebuildClient();
    connect();
  }

  sim::KdwSim& sim() { return sim_; }
  LinkState& link() { return *link_; }
  std::shared_ptr<LinkState> shared() { return link_; }

  void connect() {
    std::lock_guard lock(LinkStateTestAccess::clientLock(*link_));
    LinkStateTestAccess::client(*link_)->Connect();
  }
  // Replaces the working client by a fresh one that is not connected.
  void goOffline() { link_->rebuildClient(); }

  // Runs the action and returns the command frames it sent, in order. A marker
  // frame written after the action tells when everything before it has arrived.
  template <class Action>
  Frames sentBy(Action&& action) {
    sim_.clearReceived();
    action();
    return untilMarker();
  }

  // Every command frame received since the last clearReceived(), up to the marker.
  Frames untilMarker() {
    const auto got = framesUpToMarker(sim_, 0, [&](const Frame& marker) {
      std::lock_guard lock(LinkStateTestAccess::clientLock(*link_));
      if (!link_->connected()) connect();
      link_->write(marker);
      return true;
    });
    if (!got) throw std::runtime_error("the marker frame did not arrive");
    return *got;
  }

 private:
  static sim::Options options(sim::InstrumentSet set) {
    sim::Options o;
    o.set = set;
    o.reportIntervalMs = 0;  // no periodic telemetry: nothing reads it here
    return o;
  }

  sim::KdwSim sim_;
  std::shared_ptr<LinkState> link_;
};

inline Frame freqFrame(int kHz) {
  const auto a = wire::setFrequency(kHz);
  return {a.begin(), a.end()};
}
inline Frame stepFrame(int value) {
  const auto a = wire::setPositionOrQuality(value);
  return {a.begin(), a.end()};
}
inline Frame attFrame(int halfDb) {
  const auto a = wire::setAttenuator(halfDb);
  return {a.begin(), a.end()};
}

}  // namespace tomq::test
