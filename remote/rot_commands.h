// The rotator protocol for the TNX: one command line in, its answers out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "instruments/instrument_access.h"
#include "remote/command_line.h"

namespace tomq::remote {

// Azimuth range the rotator announces and reads back in; the TNX turns an axis, so
// every azimuth in it names one of its 232 steps. A set position down to
// kLowestAzimuth is taken too (trackers whose rotator starts at south send them) and
// points the axis as the azimuth half a turn on does, which is what is read back.
inline constexpr double kMinAzimuth = 0;
inline constexpr double kMaxAzimuth = 450;
inline constexpr double kLowestAzimuth = -180;

// What the rotator server remembers for all its clients, as a rotator would: the last
// position set. One-shot clients (a script, rotctl) set and read on separate
// connections, and a tracker's readback must agree with what it asked for.
struct RotState {
  std::optional<double> lastAzimuth;  // picks the half turn the reported direction is on
  double elevation = 0;               // the TNX has no elevation: the one last set is reported back
  double park = 0;                    // where park turns, degrees in the announced range
};

// Nearest knob step 1..232 for an azimuth in degrees (any value; taken on the axis, so
// 0 and 180 are step 232).
int stepForAzimuth(double azimuth);

// The azimuth of a TNX step, on the half turn that holds `near` when given (the last
// azimuth set), kept in the announced range (never below its minimum): while the TNX turns toward
// the step for `near`, the azimuth reported moves steadily toward `near` itself.
double azimuthForStep(int step, std::optional<double> near);

// Executes the commands of one line and returns the text to send back.
std::string rotLine(std::string_view line, InstrumentAccess& tnx, RotState& state, bool& quit);

}  // namespace tomq::remote
