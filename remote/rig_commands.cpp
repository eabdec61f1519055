#include "remote/rig_commands.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "remote/command_line.h"

namespace tomq::remote {

namespace {

constexpr std::array<CommandSpec, 14> kTable{{
    {'F', "set_freq", 1},
    {'f', "get_freq", 0},
    {'v', "get_vfo", 0},
    {'V', "set_vfo", 1},
    {'m', "get_mode", 0},
    {'M', "set_mode", 2},
    {'t', "get_ptt", 0},
    {'T', "set_ptt", 1},
    {'s', "get_split_vfo", 0},
    {0, "chk_vfo", 0},
    {0, "dump_state", 0},
    {0, "get_powerstat", 0},
    {'q', "quit", 0},
    {'Q', "quit", 0},
}};

// Frequencies the QMS and the VBK cover together (Hz), as announced to clients.
constexpr double kLowestHz = 130e3;
constexpr double kHighestHz = 30010e3;

std::string dumpState() {
  const std::string range = fixed(kLowestHz, 6) + " " + fixed(kHighestHz, 6) + " 0x1 -1 -1 0x1 0x0\n";
  return "1\n2\n0\n" + range +
         "0 0 0 0 0 0 0\n"  // receive ranges end
         "0 0 0 0 0 0 0\n"  // no transmit ranges
         "0x1 1000\n0 0\n"  // tuning step 1 kHz
         "0x1 0\n0 0\n"     // filter
         "0\n0\n0\n0\n\n\n"  // rit, xit, if shift, announce; no preamp, no attenuator
         "0x0\n0x0\n0x0\n0x0\n0x0\n0x0\n"
         "vfo_ops=0x0\nptt_type=0x0\ntargetable_vfo=0x0\nhas_set_vfo=0\nhas_get_vfo=1\n"
         "has_set_freq=1\nhas_get_freq=1\nhas_set_conf=0\nhas_get_conf=0\nhas_power2mW=0\n"
         "has_mW2power=0\ntimeout=0\ndone\n";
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

Answer setFreq(const ParsedLine& p, InstrumentControl& rig) {
  const auto hz = readNumber(p.args[0]);
  if (!hz || *hz < 0) return Answer::of(code::kInvalid);
  Answer a = Answer::of(tunerReady(rig));
  if (a.code == code::kOk && !rig.setFrequency(kHzForHz(*hz))) a.code = code::kIo;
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
  if (name == "set_vfo") return Answer::of(isOneOf(p.args[0], {"VFOA", "currVFO", "Main"}) ? code::kOk : code::kInvalid);
  if (name == "get_mode") return Answer::withValues({{"Mode", "AM"}, {"Passband", "0"}});
  if (name == "set_mode") return Answer::of(p.args[0] == "AM" ? code::kOk : code::kNotImplemented);
  if (name == "get_ptt") return Answer::withValues({{"PTT", "0"}});
  if (name == "set_ptt") return Answer::of(p.args[0] == "0" ? code::kOk : code::kNotImplemented);
  if (name == "get_split_vfo") return Answer::withValues({{"Split", "0"}, {"TX VFO", "VFOA"}});
  if (name == "chk_vfo") return Answer::withValues({{"CHKVFO", "0"}});
  if (name == "get_powerstat") return Answer::withValues({{"Power Status", "1"}});
  if (name == "quit") return Answer::closing(false);
  return Answer::withBlock(dumpState());
}

}  // namespace

int kHzForHz(double hz) { return static_cast<int>(std::lround(std::clamp(hz / 1000, -1e9, 1e9))); }

std::string rigLine(std::string_view line, InstrumentControl& rig, bool& quit) {
  const ParsedLine p = parseLine(line, kTable);
  const Answer a = p.status == ParsedLine::Status::Ok ? execute(p, rig) : rejectLine(p);
  quit = a.quit;
  return formatAnswer(p, a);
}

}  // namespace tomq::remote
