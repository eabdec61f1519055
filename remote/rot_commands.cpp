/*
 * Answers the rotator protocol by turning the TNX, an axis of 232 steps per half turn, while
 * clients speak in azimuths up to 450 degrees. rotLine hands the line and the kRows table to
 * answerLine, with a Rot that refers to the caller's RotState. Handlers that move the TNX go
 * through turn, which checks tnxReady before it sends a step. They change RotState only once the
 * step is accepted, and its lastAzimuth lets azimuthForStep put a reported step back on the half
 * turn asked for.
 */
#include "remote/rot_commands.h"

#include <array>
#include <cmath>
#include <iterator>
#include <utility>

#include "link/kdw.h"

namespace tomq::remote {

namespace {

constexpr double kMinElevation = 0;
constexpr double kMaxElevation = 90;

const char* const kInfo = "TOMQ TNX";

struct Rot {
  InstrumentAccess& tnx;
  RotState& state;
};

// Plain: the values as Hamlib's network rotator backend reads them; extended: each
// with its label, as Hamlib's daemon writes them.
Answer dumpState(const ParsedLine& p, Rot&) {
  const std::pair<const char*, std::string> lines[] = {
      {"rotctld Protocol Ver: ", "1"},
      {"Rotor Model: ", "2"},
      {"Minimum Azimuth: ", fixed(kMinAzimuth, 6)},
      {"Maximum Azimuth: ", fixed(kMaxAzimuth, 6)},
      {"Minimum Elevation: ", fixed(kMinElevation, 6)},
      {"Maximum Elevation: ", fixed(kMaxElevation, 6)},
      {"South Zero: ", "0"},
  };
  // Matched to lines by index, so an entry added to one needs its partner in the other.
  const char* const plain[] = {"", "", "min_az=", "max_az=", "min_el=", "max_el=", "south_zero="};
  std::string block;
  for (std::size_t k = 0; k < std::size(lines); ++k)
    block += (p.separator ? lines[k].first : plain[k]) + lines[k].second + "\n";
  return Answer::withBlock(block + "rot_type=AzEl\ndone\n");
}

Answer dumpCaps(const ParsedLine&, Rot&) {
  Answer a = Answer::withBlock(
      std::string("Caps dump for model:\t2\nModel name:\t\t") + kInfo + "\nMin Azimuth:\t\t" +
      fixed(kMinAzimuth, 2) + "\nMax Azimuth:\t\t" + fixed(kMaxAzimuth, 2) +
      "\nMin Elevation:\t\t" + fixed(kMinElevation, 2) + "\nMax Elevation:\t\t" +
      fixed(kMaxElevation, 2) +
      "\nCan set Position:\tY\nCan get Position:\tY\nCan Stop:\t\tY\nCan Park:\t\tY\n"
      "Can get Info:\t\tY\n");
  a.reportBlock = true;
  return a;
}

// The TNX must be in the reported set and the link up.
int tnxReady(InstrumentAccess& tnx) {
  if (!tnx.connected()) return code::kIo;
  switch (tnx.instrumentSet()) {
    case InstrumentSet::None:
      return code::kIo;
    case InstrumentSet::Qms:
      return code::kNotAvailable;
    default:
      return code::kOk;
  }
}

Answer turn(InstrumentAccess& tnx, int step) {
  Answer a;
  if ((a.code = tnxReady(tnx)) != code::kOk) return a;
  if (!tnx.setDirection(step)) a.code = code::kIo;
  return a;
}

Answer setPos(const ParsedLine& p, Rot& r) {
  const auto az = readNumber(p.args[0]);
  const auto el = readNumber(p.args[1]);
  if (!az || !el) return Answer::of(code::kInvalid);
  // Both ends are taken, and the check comes before anything is sent: -180 passes, -181 or an
  // elevation of 91 does not.
  if (*az < kLowestAzimuth || *az > kMaxAzimuth || *el < kMinElevation || *el > kMaxElevation)
    return Answer::of(code::kOutOfRange);
  Answer a = turn(r.tnx, stepForAzimuth(*az));
  // A failed turn leaves the old position, so later readbacks keep the half turn of the last one
  // that was accepted.
  if (a.code == code::kOk) {
    r.state.lastAzimuth = *az;
    r.state.elevation = *el;
  }
  return a;
}

Answer getPos(const ParsedLine&, Rot& r) {
  Answer a;
  if ((a.code = tnxReady(r.tnx)) != code::kOk) return a;
  return Answer::ofValues({fixed(azimuthForStep(r.tnx.readDirection(), r.state.lastAzimuth), 2),
                           fixed(r.state.elevation, 2)});
}

Answer stop(const ParsedLine&, Rot& r) {
  // Hold where it is: the reported step becomes the step asked for. A TNX that is
  // off (step 0) is left off.
  const int here = r.tnx.readDirection();
  // Nothing is sent for a step outside 1..232; the answer then only tells whether the TNX can be
  // reached.
  if (here < 1 || here > kdw::kStepsPerHalfTurn) return Answer::of(tnxReady(r.tnx));
  Answer a = turn(r.tnx, here);
  // Moving lastAzimuth to the present step also ends the MOVING status, which compares the two.
  if (a.code == code::kOk) r.state.lastAzimuth = azimuthForStep(here, r.state.lastAzimuth);
  return a;
}

Answer park(const ParsedLine&, Rot& r) {
  Answer a = turn(r.tnx, stepForAzimuth(r.state.park));
  if (a.code == code::kOk) {
    r.state.lastAzimuth = r.state.park;
    r.state.elevation = 0;
  }
  return a;
}

// Hamlib's status flags, each followed by a blank: turning toward the last position
// set, or nothing.
Answer status(const ParsedLine&, Rot& r) {
  Answer a;
  if ((a.code = tnxReady(r.tnx)) != code::kOk) return a;
  const int here = r.tnx.readDirection();
  std::string flags;
  // Compared as steps, not degrees: an azimuth between two steps would never equal the reported
  // one, and the status would stay MOVING.
  if (r.state.lastAzimuth && here != 0 && here != stepForAzimuth(*r.state.lastAzimuth)) {
    const bool right = *r.state.lastAzimuth > azimuthForStep(here, r.state.lastAzimuth);
    flags = right ? "MOVING MOVING_AZ MOVING_RIGHT " : "MOVING MOVING_AZ MOVING_LEFT ";
  }
  return Answer::ofValues({flags});
}

Answer quit(const ParsedLine&, Rot&) { return Answer::closing(true); }

using Row = Command<Rot>;

// Every command of the rotator server.
constexpr std::array kRows{
    Row{{'P', "set_pos", 2}, setPos},
    Row{{'p', "get_pos", 0, {"Azimuth", "Elevation"}}, getPos},
    Row{{'S', "stop", 0}, stop},
    Row{{'K', "park", 0}, park},
    Row{{'s', "get_status", 0, {"Status flags"}}, status},
    Row{{'_', "get_info", 0, {"Info"}},
        [](const ParsedLine&, Rot&) { return Answer::ofValues({kInfo}); }},
    Row{{0, "dump_state", 0}, dumpState},
    Row{{'1', "dump_caps", 0}, dumpCaps},
    Row{{'q', "quit", 0}, quit},
    Row{{'Q', "quit", 0}, quit},
};
// Derived from kRows, so a new command needs only its row there.
constexpr auto kSpecs = specsOf(kRows);

}  // namespace

int stepForAzimuth(double azimuth) { return kdw::nearestStep(azimuth); }

double azimuthForStep(int step, std::optional<double> near) {
  double az = kdw::stepAngle(step);
  if (!near) return az;
  // The whole half turns between `near` and the step it was sent as.
  const double target = kdw::stepAngle(stepForAzimuth(*near));
  // For near 270 the step sent lies at 90, so round(180 / 180) adds one half turn and that step
  // reads 270 again. For near 0 the step lies at 180, and one half turn is taken off. Rounding
  // absorbs the small gap between near and its step.
  az += std::round((*near - target) / 180) * 180;
  while (az > kMaxAzimuth) az -= 180;
  while (az < kMinAzimuth) az += 180;
  // Near the top the range wins over near: with near 450, a step just past 90 comes to just over
  // 450 and is brought back to just over 270.
  return az;
}

std::string rotLine(std::string_view line, InstrumentAccess& tnx, RotState& state, bool& quit) {
  Rot r{tnx, state};
  return answerLine(line, kRows, kSpecs, r, quit);
}

}  // namespace tomq::remote
