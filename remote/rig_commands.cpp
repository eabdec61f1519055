#include "remote/rig_commands.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "remote/command_line.h"

namespace tomq::remote {

namespace {

constexpr std::array<CommandSpec, 18> kTable{{
    {'F', "set_freq", 1},
    {'f', "get_freq", 0},
    {'v', "get_vfo", 0},
    {'V', "set_vfo", 1},
    {'m', "get_mode", 0},
    {'M', "set_mode", 2},
    {'t', "get_ptt", 0},
    {'T', "set_ptt", 1},
    {'s', "get_split_vfo", 0},
    {'_', "get_info", 0},
    {'1', "dump_caps", 0},
    {0, "chk_vfo", 0},
    {0, "dump_state", 0},
    {'\x87', "set_powerstat", 1},  // Hamlib's short names for these are bytes above 0x7F
    {'\x88', "get_powerstat", 0},
    {'q', "quit", 0},
    {'Q', "quit", 0},
}};

// The frequency instrument of the active set, as clients name it.
std::string info(InstrumentControl& rig) {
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
std::string dumpState(InstrumentControl& rig) {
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

std::string dumpCaps(InstrumentControl& rig) {
  return "Caps dump for model: 2\nModel name:\t" + info(rig) +
         "\nMfg name:\tTOMQ\nBackend version:\t1\nBackend status:\tStable\n"
         "Rig type:\tReceiver\nPTT type:\tNone\nDCD type:\tNone\nPort type:\tNetwork link\n"
         "Can set Frequency:\tY\nCan get Frequency:\tY\nCan set Mode:\tN\nCan get Mode:\tY\n"
         "Can set VFO:\tN\nCan get VFO:\tY\nCan set PTT:\tN\nCan get PTT:\tY\n"
         "Can set Split VFO:\tN\nCan get Split VFO:\tY\nCan set Power Stat:\tN\n"
         "Can get Power Stat:\tY\nCan send Morse:\tN\nCan send Voice:\tN\n";
}

// The frequency instrument must be in the reported set and the link up.
int tunerReady(InstrumentControl& rig) {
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

// A frequency the instrument cannot take is refused and nothing is sent: the panels
// hold a typed frequency within the range, but a client must learn that it was not
// tuned where it asked (and would otherwise ask again for ever).
Answer setFreq(const ParsedLine& p, InstrumentControl& rig) {
  const auto hz = readNumber(p.args[0]);
  if (!hz || *hz < 0) return Answer::of(code::kInvalid);
  Answer a = Answer::of(tunerReady(rig));
  if (a.code != code::kOk) return a;
  const int kHz = kHzForHz(*hz);
  const auto [lo, hi] = rig.frequencyLimits();
  if (kHz < lo || kHz > hi) return Answer::of(code::kOutOfRange);
  if (!rig.setFrequency(kHz)) a.code = code::kIo;
  return a;
}

Answer getFreq(InstrumentControl& rig) {
  Answer a = Answer::of(tunerReady(rig));
  if (a.code == code::kOk) a.values = {{"Frequency", std::to_string(rig.readFrequency() * 1000LL)}};
  return a;
}

bool isOneOf(const std::string& v, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return v == n; });
}

Answer execute(const ParsedLine& p, InstrumentControl& rig) {
  const std::string_view name = p.spec->longName;
  if (name == "set_freq") return setFreq(p, rig);
  if (name == "get_freq") return getFreq(rig);
  if (name == "get_vfo") return Answer::withValues({{"VFO", "VFOA"}});
  if (name == "set_vfo")
    return Answer::of(isOneOf(p.args[0], {"VFOA", "currVFO", "Main"}) ? code::kOk : code::kInvalid);
  if (name == "get_mode") return Answer::withValues({{"Mode", "AM"}, {"Passband", "0"}});
  if (name == "set_mode") return Answer::of(p.args[0] == "AM" ? code::kOk : code::kNotImplemented);
  if (name == "get_ptt") return Answer::withValues({{"PTT", "0"}});
  if (name == "set_ptt") return Answer::of(p.args[0] == "0" ? code::kOk : code::kNotImplemented);
  if (name == "get_split_vfo") return Answer::withValues({{"Split", "0"}, {"TX VFO", "VFOA"}});
  if (name == "chk_vfo") {  // answered bare in either form, as clients expect it
    Answer a = Answer::withValues({{"ChkVFO", "0"}});
    a.bare = true;
    return a;
  }
  if (name == "get_powerstat") return Answer::withValues({{"Power Status", "1"}});
  if (name == "set_powerstat")
    return Answer::of(p.args[0] == "1" ? code::kOk : code::kNotImplemented);
  if (name == "get_info") return Answer::withValues({{"Info", info(rig)}});
  if (name == "dump_caps") {
    Answer a = Answer::withBlock(dumpCaps(rig));
    a.reportBlock = true;
    return a;
  }
  if (name == "quit") return Answer::closing(false);
  return Answer::withBlock(dumpState(rig));
}

}  // namespace

int kHzForHz(double hz) { return static_cast<int>(std::lround(std::clamp(hz / 1000, -1e9, 1e9))); }

std::string rigLine(std::string_view line, InstrumentControl& rig, bool& quit) {
  return answerLine(line, kTable, quit, [&](const ParsedLine& p) { return execute(p, rig); });
}

}  // namespace tomq::remote
