// kdw-sim: runs the simulated KDW until interrupted.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "sim/kdw_sim.h"
#include "sim/sim_cli.h"

namespace {

// The handler does nothing but store this flag, because a signal handler may do little else; the
// main loop looks at it every 20 ms and leaves by the normal path through stop().
volatile std::sig_atomic_t gQuit = 0;
void onSignal(int) { gQuit = 1; }

void printCommand(const tomq::sim::Command& c, bool stamp) {
  std::printf("command 0x%02X:", c.command);
  for (auto b : c.bytes) std::printf(" %02X", b);
  if (stamp) {
    // The read's steady time carried over to the wall clock, which other programs share.
    const auto ago = std::chrono::steady_clock::now() - c.at;
    // Both clocks are read at print time, so a command read 15 ms ago gets the present wall time
    // less 15 ms, and the wait for the polling loop does not shift the stamp.
    const auto wall = std::chrono::system_clock::now() - ago;
    std::printf(" at %lld",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(wall.time_since_epoch())
                        .count()));
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tomq::sim;
  using namespace std::chrono;
  CliOptions o;
  // Errors are handled before --help, so a bad argument anywhere wins over a request for the usage
  // text.
  if (auto err = parseCli({argv + 1, argv + argc}, o)) {
    std::cerr << "kdw-sim: " << *err << "\n\n" << cliUsage();
    return 2;
  }
  if (o.help) {
    std::cout << cliUsage();
    return 0;
  }
  o.sim.keepBytes = false;  // nobody reads them here
  KdwSim sim(o.sim);
  try {
    sim.start();
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  sim.setUpdateBehaviour(o.update);
  if (o.refuse) sim.setRefuseConnections(true);
  if (o.silent) sim.setAcceptSilently(true);
  if (o.onConnect != ConnectFault::None) sim.setConnectFault(o.onConnect);
  if (o.split) sim.setSplitFrames(true);
  if (o.splitAcks) sim.setSplitAcks(true);
  if (o.floodMBps > 0) sim.setFlood(true, static_cast<std::size_t>(o.floodMBps * 1e6));
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  // The port is asked of the simulator, not of the options, since port 0 lets it pick one. The
  // flush lets a program reading through a pipe learn it at once.
  std::printf("kdw-sim listening on %s:%u\n", o.sim.bindAddress.c_str(), sim.port());
  std::fflush(stdout);

  // With periodic reports off (0), garbage and stalls still need a rhythm, hence the 250 ms.
  const auto tick = milliseconds(o.sim.reportIntervalMs > 0 ? o.sim.reportIntervalMs : 250);
  int seenConnections = 0;
  int dropped = 0;
  std::size_t seenCommands = 0;
  auto connectedAt = steady_clock::now();
  auto nextFault = steady_clock::now() + tick;
  bool readingStopped = false;
  auto nextReadSwitch = steady_clock::now() + milliseconds(o.stopReadingMs);
  while (!gQuit) {
    std::this_thread::sleep_for(milliseconds(20));
    const auto now = steady_clock::now();
    const int conns = sim.connectionCount();
    if (conns != seenConnections) {
      seenConnections = conns;
      connectedAt = now;
      if (o.verbose) std::printf("connection %d accepted\n", conns);
    }
    if (o.verbose) {
      const auto cmds = sim.commands();
      for (; seenCommands < cmds.size(); ++seenCommands) printCommand(cmds[seenCommands], o.stamp);
      if (cmds.size() > 100000) {
        sim.clearReceived();
        // This is an index into the record, so it has to return to 0 whenever the record is
        // cleared.
        seenCommands = 0;
      }
    } else if (now >= nextFault) {
      // nextFault moves on only further down, so this branch and the fault step see the same tick.
      sim.clearReceived();  // nobody reads the record here; keep memory flat
    }
    if (o.dropEveryMs > 0 && (o.drops == 0 || dropped < o.drops) && sim.clientConnected() &&
        now - connectedAt >= milliseconds(o.dropEveryMs)) {
      if (o.verbose) std::printf("dropping the connection\n");
      sim.dropConnection();
      connectedAt = now;
      ++dropped;
    }
    // The first switch comes after one full period: with 500 the client is read for 500 ms, then
    // left unread for 500 ms, and so on.
    if (o.stopReadingMs > 0 && now >= nextReadSwitch) {
      readingStopped = !readingStopped;
      if (o.verbose) std::printf(readingStopped ? "reading stopped\n" : "reading again\n");
      sim.setStopReading(readingStopped);
      nextReadSwitch = now + milliseconds(o.stopReadingMs);
    }
    if (now >= nextFault) {
      // Counted from now, not from the missed time, so a late pass causes no burst of faults.
      nextFault = now + tick;
      if (o.garbage > 0) sim.injectGarbage(static_cast<std::size_t>(o.garbage));
      if (o.stallMs > 0) sim.stallMidFrame(milliseconds(o.stallMs));
    }
    std::fflush(stdout);
  }
  sim.stop();
  return 0;
}
