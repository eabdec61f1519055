#include "remote/rig_commands.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "remote/command_line.h"

namespace tomq::remote {

namespace {

struct Rig {
  InstrumentAccess& rig;
  RigState& state;
};

// The frequency instrument of the active set, as clients name it.
std::string info(InstrumentAccess& rig) {
  switch (rig.instrumentSet()) {
    case InstrumentSet::Qms:
      return "TOMQ QMS";
    case InstrumentSet::TnxVbk:
      return "TOMQ VBK";
    default:
      return "TOMQ";
  }
}

// The receive range is the active set's: the QMS's or the VBK's limits.
std::string dumpState(InstrumentAccess& rig) {
  const auto [lo, hi] = rig.frequencyLimits();
  const std::string range =
      fixed(lo * 1000.0, 6) + " " + fixed(hi * 1000.0, 6) + " 0x1 -1 -1 0x1 0x0\n";
  return "1\n2\n0\n" + range +
         "0 0 0 0 0 0 0\n"   // receive ranges end
         "0 0 0 0 0 0 0\n"   // no transmit ranges
         "0x1 1000\n0 0\n"   // tuning step 1 kHz
         "0x1 0\n0 0\n"      // filter
         "0\n0\n0\n0\n\n\n"  // rit, xit, if shift, announce; no preamp, no attenuator
         "0x0\n0x0\n0x0\n0x0\n0x0\n0x0\n"
         "vfo_ops=0x0\nptt_type=0x0\ntargetable_vfo=0x0\nhas_set_vfo=0\nhas_get_vfo=1\n"
         "has_set_freq=1\nhas_get_freq=1\nhas_set_conf=0\nhas_get_conf=0\nhas_power2mW=0\n"
         "has_mW2power=0\ntimeout=0\ndone\n";
}

std::string dumpCaps(InstrumentAccess& rig) {
  return "Caps dump for model: 2\nModel name:\t" + info(rig) +
         "\nMfg name:\tTOMQ\nBackend version:\t1\nBackend status:\tStable\n"
         "Rig type:\tReceiver\nPTT type:\tNone\nDCD type:\tNone\nPort type:\tNetwork link\n"
         "Can set Frequency:\tY\nCan get Frequency:\tY\nCan set Mode:\tY\nCan get Mode:\tY\n"
         "Can set VFO:\tY\nCan get VFO:\tY\nCan set PTT:\tN\nCan get PTT:\tY\n"
         "Can set Split VFO:\tN\nCan get Split VFO:\tY\nCan set Power Stat:\tY\n"
         "Can get Power Stat:\tY\nCan send Morse:\tN\nCan send Voice:\tN\n";
}

// The frequency instrument must be in the reported set and the link up.
int tunerReady(InstrumentAccess& rig) {
  if (!rig.connected()) return code::kIo;
  switch (rig.instrumentSet()) {
    case InstrumentSet::None:
      return code::kIo;
    case InstrumentSet::TnxAlone:
      return code::kNotAvailable;
    default:
      return code::kOk;
  }
}

bool isOneOf(std::string_view v, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), v) != names.end();
}

// A setting is answered until the instrument reports it, or for RigState::kHold.
template <class T>
T held(std::optional<T>& set, RigState::Clock::time_point until, T reported) {
  if (set && (*set == reported || RigState::Clock::now() >= until)) set.reset();
  return set.value_or(reported);
}

// A frequency the instrument cannot take is refused and nothing is sent: the panels
// hold a typed frequency within the range, but a client must learn that it was not
// tuned where it asked (and would otherwise ask again for ever).
Answer setFreq(const ParsedLine& p, Rig& r) {
  const auto hz = readNumber(p.args[0]);
  if (!hz || *hz < 0) return Answer::of(code::kInvalid);
  Answer a = Answer::of(tunerReady(r.rig));
  if (a.code != code::kOk) return a;
  const int kHz = kHzForHz(*hz);
  const auto [lo, hi] = r.rig.frequencyLimits();
  if (kHz < lo || kHz > hi) return Answer::of(code::kOutOfRange);
  if (!r.rig.setFrequency(kHz)) return Answer::of(code::kIo);
  r.state.frequency = kHz;
  r.state.frequencyUntil = RigState::Clock::now() + RigState::kHold;
  return a;
}

Answer getFreq(const ParsedLine&, Rig& r) {
  Answer a = Answer::of(tunerReady(r.rig));
  if (a.code != code::kOk) return a;
  const int kHz = held(r.state.frequency, r.state.frequencyUntil, r.rig.readFrequency());
  return Answer::ofValues({std::to_string(kHz * 1000LL)});
}

Answer setPower(const ParsedLine& p, Rig& r) {
  // 0 off, 1 on, 2 standby (taken as off: the instruments have no standby).
  if (!isOneOf(p.args[0], {"0", "1", "2"})) return Answer::of(code::kInvalid);
  Answer a = Answer::of(tunerReady(r.rig));
  if (a.code != code::kOk) return a;
  const bool on = p.args[0] == "1";
  if (!r.rig.setPower(on)) return Answer::of(code::kIo);
  r.state.power = on;
  r.state.frequency.reset();  // off reports no frequency; on, the kept one
  r.state.powerUntil = RigState::Clock::now() + RigState::kHold;
  return a;
}

Answer getPower(const ParsedLine&, Rig& r) {
  Answer a = Answer::of(tunerReady(r.rig));
  if (a.code != code::kOk) return a;
  return Answer::ofValues({held(r.state.power, r.state.powerUntil, r.rig.powerOn()) ? "1" : "0"});
}

Answer ok(const ParsedLine&, Rig&) { return Answer::of(code::kOk); }

// The one VFO answers to every name Hamlib gives a VFO.
Answer setVfo(const ParsedLine& p, Rig&) {
  return Answer::of(isOneOf(p.args[0], {"VFOA", "VFOB", "VFOC", "currVFO", "VFO", "Main", "Sub",
                                        "MainA", "MainB", "SubA", "SubB", "TX", "RX"})
                        ? code::kOk
                        : code::kInvalid);
}

// The instruments receive AM; that mode is taken with any passband, others are not.
Answer setMode(const ParsedLine& p, Rig&) {
  return Answer::of(p.args[0] == "AM" && readNumber(p.args[1]) ? code::kOk : code::kInvalid);
}

Answer setPtt(const ParsedLine& p, Rig&) {
  return Answer::of(p.args[0] == "0" ? code::kOk : code::kNotImplemented);
}

Answer chkVfo(const ParsedLine&, Rig&) {  // answered bare in either form, as clients expect it
  Answer a = Answer::ofValues({"0"});
  a.bare = true;
  return a;
}

Answer caps(const ParsedLine&, Rig& r) {
  Answer a = Answer::withBlock(dumpCaps(r.rig));
  a.reportBlock = true;
  return a;
}

Answer values0(const ParsedLine&, Rig&) { return Answer::ofValues({"0"}); }

using Row = Command<Rig>;

// Every command of the receiver server. Hamlib's short names for the power commands
// are bytes above 0x7F. AOS and LOS are words of their own, sent at a pass's rise and
// set.
constexpr std::array kRows{
    Row{{'F', "set_freq", 1}, setFreq},
    Row{{'f', "get_freq", 0, {"Frequency"}}, getFreq},
    Row{{'v', "get_vfo", 0, {"VFO"}},
        [](const ParsedLine&, Rig&) { return Answer::ofValues({"VFOA"}); }},
    Row{{'V', "set_vfo", 1}, setVfo},
    Row{{'m', "get_mode", 0, {"Mode", "Passband"}},
        [](const ParsedLine&, Rig&) {
          return Answer::ofValues({"AM", "0"});
        }},
    Row{{'M', "set_mode", 2}, setMode},
    Row{{'t', "get_ptt", 0, {"PTT"}}, values0},
    Row{{'T', "set_ptt", 1}, setPtt},
    Row{{'s', "get_split_vfo", 0, {"Split", "TX VFO"}},
        [](const ParsedLine&, Rig&) {
          return Answer::ofValues({"0", "VFOA"});
        }},
    Row{{'R', "set_rptr_shift", 1}, ok},  // a receiver has no transmit side to shift
    Row{{'r', "get_rptr_shift", 0, {"Rptr Shift"}},
        [](const ParsedLine&, Rig&) { return Answer::ofValues({"None"}); }},
    Row{{'_', "get_info", 0, {"Info"}},
        [](const ParsedLine&, Rig& r) { return Answer::ofValues({info(r.rig)}); }},
    Row{{'1', "dump_caps", 0}, caps},
    Row{{0, "chk_vfo", 0, {"ChkVFO"}}, chkVfo},
    Row{{0, "dump_state", 0},
        [](const ParsedLine&, Rig& r) { return Answer::withBlock(dumpState(r.rig)); }},
    Row{{'\x87', "set_powerstat", 1}, setPower},
    Row{{'\x88', "get_powerstat", 0, {"Power Status"}}, getPower},
    Row{{0, "get_lock_mode", 0, {"Locked"}}, values0},
    Row{{0, "AOS", 0, {}, true}, ok},
    Row{{0, "LOS", 0, {}, true}, ok},
    Row{{'q', "quit", 0}, [](const ParsedLine&, Rig&) { return Answer::closing(false); }},
    Row{{'Q', "quit", 0}, [](const ParsedLine&, Rig&) { return Answer::closing(false); }},
};
constexpr auto kSpecs = specsOf(kRows);

}  // namespace

int kHzForHz(double hz) { return static_cast<int>(std::lround(std::clamp(hz / 1000, -1e9, 1e9))); }

std::string rigLine(std::string_view line, InstrumentAccess& rig, RigState& state, bool& quit) {
  Rig r{rig, state};
  return answerLine(line, kRows, kSpecs, r, quit);
}

}  // namespace tomq::remote
