// The rotator protocol for the TNX: one command line in, its answer out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "remote/command_line.h"
#include "remote/instrument_control.h"

namespace tomq::remote {

// Azimuth range the rotator announces; the TNX turns an axis, so every azimuth in it
// names one of its 233 steps.
inline constexpr double kMinAzimuth = -180;
inline constexpr double kMaxAzimuth = 450;

// What one client's connection remembers: the azimuth of its last set_pos, so that
// get_pos answers on the same half turn.
struct RotSession {
  std::optional<double> lastAzimuth;
};

// Knob step for an azimuth in degrees (any value; taken on the axis, as the knob
// takes a pointer's bearing).
int stepForAzimuth(double azimuth);

// The azimuth reported for a TNX step, as the degree readout shows it, moved by whole
// half turns next to `near` when given and kept in the announced range.
double azimuthForStep(int step, std::optional<double> near);

// Executes one line and returns the text to send back.
std::string rotLine(std::string_view line, InstrumentControl& tnx, RotSession& session,
                    bool& quit);

}  // namespace tomq::remote
