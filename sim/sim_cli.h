// Command line of the kdw-sim program.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/kdw_sim.h"

namespace tomq::sim {

struct CliOptions {
  Options sim;
  UpdateBehaviour update;
  int dropEveryMs = 0;  // drop the connection this long after each connect
  int drops = 0;        // with dropEveryMs: drop only the first this many (0: all)
  bool refuse = false;
  ConnectFault onConnect = ConnectFault::None;
  int stopReadingMs = 0;  // alternately read and stop reading this long
  bool silent = false;
  bool split = false;
  bool splitAcks = false;
  int garbage = 0;  // stray bytes before every report
  int stallMs = 0;  // stall one frame of every report this long
  double floodMBps = 0;
  bool verbose = false;
  bool stamp = false;  // verbose command lines carry the time of their read
  bool help = false;
};

// Parses the arguments (without the program name). Returns an error text on failure.
std::optional<std::string> parseCli(const std::vector<std::string>& args, CliOptions& out);
std::string cliUsage();

}  // namespace tomq::sim
