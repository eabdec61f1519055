/*
 * Serves rotator clients by translating azimuths in degrees to knob steps and back. rotLine gives
 * answerLine the command table and a callback into execute, which picks the handler by short name;
 * the handlers that move or read the TNX take their error code from tnxReady. RotState outlives
 * the single line: a set stores the azimuth and elevation, and later reads need them, because a
 * step fits both 10 and 190 degrees and the TNX reports no elevation.
 */
#include "remote/rot_commands.h"

#include <array>
#include <cmath>

#include "link/kdw.h"

namespace tomq::remote {

namespace {

constexpr double kMinElevation = 0;
constexpr double kMaxElevation = 90;

// An entry with short name 0 can be reached by its long name only. execute has no case for 0, so
// dump_state lands in its default branch; a new entry without a case would answer with the state
// dump too.
constexpr std::array<CommandSpec, 9> kTable{{
    {'P', "set_pos", 2},
    {'p', "get_pos", 0},
    {'S', "stop", 0},
    {'K', "park", 0},
    {'_', "get_info", 0},
    {0, "dump_state", 0},
    {'1', "dump_caps", 0},
    {'q', "quit", 0},
    {'Q', "quit", 0},
}};

const char* const kInfo = "TOMQ TNX";

std::string dumpState() {
  return "1\n2\nmin_az=" + fixed(kMinAzimuth, 6) + "\nmax_az=" + fixed(kMaxAzimuth, 6) +
         "\nmin_el=" + fixed(kMinElevation, 6) + "\nmax_el=" + fixed(kMaxElevation, 6) +
         "\nsouth_zero=0\nrot_type=AzEl\ndone\n";
}

std::string dumpCaps() {
  return std::string("Caps dump for model:\t2\nModel name:\t\t") + kInfo + "\nMin Azimuth:\t\t" +
         fixed(kMinAzimuth, 2) + "\nMax Azimuth:\t\t" + fixed(kMaxAzimuth, 2) +
         "\nMin Elevation:\t\t" + fixed(kMinElevation, 2) + "\nMax Elevation:\t\t" +
         fixed(kMaxElevation, 2) +
         "\nCan set Position:\tY\nCan get Position:\tY\nCan Stop:\t\tY\nCan Park:\t\tY\n"
         "Can get Info:\t\tY\n";
}

// The TNX must be in the reported set and the link up.
int tnxReady(InstrumentControl& tnx) {
  if (!tnx.connected()) return code::kIo;
  switch (tnx.instrumentSet()) {
    case InstrumentSet::None:
      return code::kIo;
    // The link works with this set, but there is no TNX to turn, so the client gets another code
    // than for a dead link.
    case InstrumentSet::Qms:
      return code::kNotAvailable;
    default:
      return code::kOk;
  }
}

Answer turn(InstrumentControl& tnx, int step) {
  Answer a;
  if ((a.code = tnxReady(tnx)) != code::kOk) return a;
  if (!tnx.setDirection(step)) a.code = code::kIo;
  return a;
}

Answer setPos(const ParsedLine& p, InstrumentControl& tnx, RotState& state) {
  const auto az = readNumber(p.args[0]);
  const auto el = readNumber(p.args[1]);
  if (!az || !el) return Answer::of(code::kInvalid);
  // The range is tested before the azimuth is reduced to the axis: 450 passes and turns to the
  // step for 90, while 451 is refused.
  if (*az < kMinAzimuth || *az > kMaxAzimuth || *el < kMinElevation || *el > kMaxElevation)
    return Answer::of(code::kOutOfRange);
  Answer a = turn(tnx, stepForAzimuth(*az));
  // The state changes only once the turn was accepted, so a failed set leaves the readback on the
  // earlier position.
  if (a.code == code::kOk) {
    state.lastAzimuth = *az;
    state.elevation = *el;
  }
  return a;
}

Answer getPos(InstrumentControl& tnx, const RotState& state) {
  Answer a;
  if ((a.code = tnxReady(tnx)) != code::kOk) return a;
  a.values = {{"Azimuth", fixed(azimuthForStep(tnx.readDirection(), state.lastAzimuth), 2)},
              {"Elevation", fixed(state.elevation, 2)}};
  return a;
}

Answer stop(InstrumentControl& tnx) {
  // Hold where it is: the reported step becomes the step asked for. A TNX that is
  // off (step 0) is left off.
  const int here = tnx.readDirection();
  if (here >= 1 && here <= kdw::kStepsPerHalfTurn) return turn(tnx, here);
  // There is no step to hold, so nothing is sent; the client still learns whether the TNX could be
  // reached.
  return Answer::of(tnxReady(tnx));
}

Answer park(InstrumentControl& tnx, RotState& state) {
  Answer a = turn(tnx, stepForAzimuth(0));
  // Azimuth 0 shares step 232 with 180; storing 0 makes the next readback say 0.
  if (a.code == code::kOk) state = {0, 0};
  return a;
}

Answer execute(const ParsedLine& p, InstrumentControl& tnx, RotState& state) {
  switch (p.spec->shortName) {
    case 'P':
      return setPos(p, tnx, state);
    case 'p':
      return getPos(tnx, state);
    case 'S':
      return stop(tnx);
    case 'K':
      return park(tnx, state);
    case '_':
      return Answer::withValues({{"Info", kInfo}});
    case '1': {
      Answer a = Answer::withBlock(dumpCaps());
      a.reportBlock = true;
      return a;
    }
    case 'q':
    case 'Q':
      return Answer::closing(true);
    default:  // dump_state
      return Answer::withBlock(dumpState());
  }
}

}  // namespace

int stepForAzimuth(double azimuth) { return kdw::nearestStep(azimuth); }

double azimuthForStep(int step, std::optional<double> near) {
  double az = kdw::stepAngle(step);
  if (!near) return az;
  // The whole half turns between `near` and the step it was sent as.
  const double target = kdw::stepAngle(stepForAzimuth(*near));
  // With `near` 370 the step sent lies at about 10 degrees, so (370 - 10) / 180 rounds to 2 and
  // 360 is added. Rounding absorbs the small gap between an azimuth and its nearest step. The
  // loops below shift by half turns, which keeps the axis the same.
  az += std::round((*near - target) / 180) * 180;
  while (az > kMaxAzimuth) az -= 180;
  while (az < kMinAzimuth) az += 180;
  return az;
}

std::string rotLine(std::string_view line, InstrumentControl& tnx, RotState& state, bool& quit) {
  return answerLine(line, kTable, quit,
                    [&](const ParsedLine& p) { return execute(p, tnx, state); });
}

}  // namespace tomq::remote
