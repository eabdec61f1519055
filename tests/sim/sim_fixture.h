// A started simulator on a free loopback port and a raw client for it.
#pragma once

#include <gtest/gtest.h>

#include "sim/kdw_sim.h"
#include "tests/sim/raw_client.h"

namespace tomq::sim::test {

inline Options simOptions(InstrumentSet set, int reportMs, std::uint8_t version = 0) {
  Options o;
  o.set = set;
  o.reportIntervalMs = reportMs;
  o.version = version;
  return o;
}

class SimTest : public ::testing::Test {
 protected:
  // Starts the simulator, connects and sends OpenLink; returns the IdentReport.
  std::optional<wire::Item> startLinked(Options o) {
    sim = std::make_unique<KdwSim>(o);
    sim->start();
    if (!client.connect(sim->port())) return std::nullopt;
    client.send(wire::openLink());
    return readUntil(client, 2s,
                     [](const wire::Item& it) { return isTelemetry(it, wire::kIdentReport); });
  }

  // Reads and drops everything the KDW has sent so far (the report that follows the
  // identity included): a CurrentReport of a current no instrument draws marks the
  // end. With periodic reports off, nothing more is on its way afterwards.
  bool drainToHere() {
    constexpr std::uint8_t kMarker = 0xA5;
    sim->sendCurrentReport(kMarker);
    return readUntil(client, 2s,
                     [](const wire::Item& it) {
                       return isTelemetry(it, wire::kCurrentReport) && it.value == kMarker;
                     })
        .has_value();
  }

  std::unique_ptr<KdwSim> sim;
  RawClient client;
};

}  // namespace tomq::sim::test
