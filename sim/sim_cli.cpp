/*
 * Turns the program's arguments into a CliOptions, or into one error text that names the argument
 * at fault. parseCli goes from left to right: takeFlag handles the switches, and for the rest
 * valueOption finds the table entry whose function checks the next argument and stores it through
 * Parsing. Such a function returns nullopt when it took the value, otherwise a description of what
 * it accepts, which parseCli adds to the message. The first error ends the parsing, and what was
 * stored before it stays in the caller's options. A setting that depends on two options is settled
 * after the last argument, so their order does not matter.
 */
#include "sim/sim_cli.h"

#include <charconv>

namespace tomq::sim {

namespace {

// The flood's rate in MB/s: below the least it would send hardly a frame.
constexpr double kFloodMin = 0.001;
// Both limits are also written out in the error text of --flood and in cliUsage(), which have to
// change with them.
constexpr double kFloodMax = 10000;

// A whole decimal number within lo..hi: digits only (no sign, blank, "0x" or
// exponent), so a typing slip is never read as some other number.
bool toInt(const std::string& s, long long lo, long long hi, long long& v) {
  // The empty test is needed because a search for a non-digit finds none in an empty string. The
  // digit test refuses "-5", which from_chars would read.
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // A number too large for long long, such as 99999999999999999999, fails through r.ec. A number
  // merely outside lo..hi has already been stored in v, so callers use v only after true.
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && v >= lo && v <= hi;
}

// A byte given in decimal or as 0x followed by hexadecimal digits.
bool toByte(const std::string& s, long long lo, long long& v) {
  // "0x46" becomes "46" and then 70; the prefix is cut off because from_chars does not accept it
  // in base 16. A bare "0x" is too short for this branch and is refused by toInt.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    const std::string hex = s.substr(2);
    if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    const auto r = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
    return r.ec == std::errc() && r.ptr == hex.data() + hex.size() && v >= lo && v <= 255;
  }
  // A leading zero does not mean octal: "070" is 70.
  return toInt(s, lo, 255, v);
}

// A decimal number with an optional fraction ("12", "0.5"): no sign, exponent,
// "inf" or "nan".
bool toDecimal(const std::string& s, double lo, double hi, double& v) {
  // Without a point, find gives npos and the whole text becomes `whole`. With "1.2.3" the fraction
  // is "2.3", whose second point fails the digit test.
  const auto point = s.find('.');
  const std::string whole = s.substr(0, point);
  const std::string fraction = point == std::string::npos ? std::string() : s.substr(point + 1);
  const auto digitsOnly = [](const std::string& t) {
    return t.find_first_not_of("0123456789") == std::string::npos;
  };
  // digitsOnly holds for an empty text too, so both parts need their own empty tests: ".5" is
  // refused here and "5." on the next line.
  if (whole.empty() || !digitsOnly(whole) || !digitsOnly(fraction)) return false;
  if (point != std::string::npos && fraction.empty()) return false;
  // from_chars ignores the locale, so the point is the decimal sign everywhere.
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && v >= lo && v <= hi;
}

}  // namespace

// The defaults and ranges in this text are typed by hand; a change to the option table or to the
// default values has to be repeated here.
std::string cliUsage() {
  return R"(kdw-sim: simulated KDW network box on loopback

Usage: kdw-sim [options]
Numbers are whole decimal numbers unless said otherwise.
  --help                 show this text
  --port N               listening port (default 55556; 0 picks a free one)
  --bind ADDR            loopback address to listen on (default 127.0.0.1)
  --set qms|tnx-vbk|tnx  instrument set (default tnx-vbk)
  --sets LIST            instrument set of each connection in turn, comma-separated
                         (e.g. tnx-vbk,qms); the last one stays for later connections
  --version-byte B       identity byte sent after OpenLink, decimal or 0x hexadecimal
                         (default 0x46, 0x5A or 0x30 by set)
  --report-ms MS         periodic telemetry interval (default 250; 0 = only answers)
  -v, --verbose          print connections and received commands
  --stamp                with -v: end each command line with "at" and the wall-clock
                         time of its read in microseconds since 1970 (for latencies)
Faults:
  --drop-every MS        close each connection MS ms after it was accepted
  --drops N              with --drop-every: close only the first N connections
  --refuse               do not listen: connects are refused
  --silent               accept connections but never read nor answer
  --on-connect F         every connection fails at once: close | ident-close (send an
                         IdentReport, then close) | reset | half-close (shut the
                         sending side, keep the socket)
  --stop-reading MS      alternately stop reading for MS ms and read for MS ms
  --split                write frames in 1-3 byte pieces with 1-5 ms pauses
  --split-acks           write each acknowledgement in two pieces, 50 ms apart
  --garbage N            N stray bytes (never 0x0D/0x0F) before every report
  --stall MS             every report: write half a frame, pause MS ms, then the rest
  --flood MBPS           send telemetry at MBPS megabytes per second (0.001 to 10000)
Firmware update:
  --start-answer A       ready | clearing | forever | silent | CODE (default ready)
  --clearing-ms MS       time between code 90 and code 0 for 'clearing' (default 1500)
  --block-answer CODE    answer block N (see --fail-at) with CODE instead of 0
  --fail-at N            the block that gets --block-answer (default 1)
  --silent-at N          do not answer block N
  --drop-at N            close the connection instead of answering block N
  --late MS              delay every block answer by MS ms
)";
}

namespace {

// How far the parsing has come: the options, and what decides something at the end.
struct Parsing {
  // A reference, so each option writes straight into the caller's object and nothing is copied
  // back at the end.
  CliOptions& o;
  bool blockAnswer = false;  // --block-answer given
};

// What a value option made of its value: nullopt when it took it, otherwise what
// the option takes, for the error text ("" when the option names nothing).
using Taken = std::optional<std::string>;
using TakeValue = Taken (*)(const std::string& value, Parsing& p);

// The cast to T does not check anything, so lo..hi must fit T: 65535 for the 16-bit port, 255 for
// a byte. The error text is built from the same bounds and cannot drift from them.
template <class T>
Taken wholeNumber(const std::string& value, long long lo, long long hi, T& out) {
  long long n = 0;
  if (!toInt(value, lo, hi, n))
    return "a whole decimal number from " + std::to_string(lo) + " to " + std::to_string(hi);
  out = static_cast<T>(n);
  return std::nullopt;
}

// Names match exactly, upper and lower case included. An empty name matches none, which takeSets
// relies on to refuse empty list entries.
std::optional<InstrumentSet> setNamed(const std::string& name) {
  if (name == "qms") return InstrumentSet::Qms;
  if (name == "tnx-vbk") return InstrumentSet::TnxVbk;
  if (name == "tnx") return InstrumentSet::TnxAlone;
  return std::nullopt;
}

// A repeated --sets replaces the earlier list instead of adding to it.
Taken takeSets(const std::string& value, Parsing& p) {
  auto& sets = p.o.sim.setPerConnection;
  sets.clear();
  std::size_t begin = 0;
  // For "tnx-vbk,qms" the commas are found at 7 and, by the min, at the end 11; begin goes 0, 8,
  // 12 and the loop stops. The <= matters for "qms,": begin 4 equals the size, so the empty last
  // name is still looked at and refused.
  while (begin <= value.size()) {
    const std::size_t comma = std::min(value.find(',', begin), value.size());
    const auto set = setNamed(value.substr(begin, comma - begin));
    if (!set) return "qms, tnx-vbk or tnx, separated by commas";
    sets.push_back(*set);
    begin = comma + 1;
  }
  // front() is valid because even an empty value goes through the loop once and either adds a set
  // or returns. A later --set changes this field alone and leaves the list as it is.
  p.o.sim.set = sets.front();
  return std::nullopt;
}

Taken takeConnectFault(const std::string& value, Parsing& p) {
  if (value == "close")
    p.o.onConnect = ConnectFault::Close;
  else if (value == "ident-close")
    p.o.onConnect = ConnectFault::IdentThenClose;
  else if (value == "reset")
    p.o.onConnect = ConnectFault::Reset;
  else if (value == "half-close")
    p.o.onConnect = ConnectFault::HalfClose;
  else
    return "";
  return std::nullopt;
}

// The words are tried before the number, and a number always selects S::Code: "0" sends code 0 by
// that way and does not become S::Ready. The time for "clearing" comes from --clearing-ms, before
// or after this option.
Taken takeStartAnswer(const std::string& value, Parsing& p) {
  using S = UpdateBehaviour::Start;
  auto& u = p.o.update;
  long long code = 0;
  if (value == "ready") {
    u.start = S::Ready;
  } else if (value == "clearing") {
    u.start = S::ClearingThenReady;
  } else if (value == "forever") {
    u.start = S::ClearingForever;
  } else if (value == "silent") {
    u.start = S::Silent;
  } else if (toInt(value, 0, 255, code)) {
    u.start = S::Code;
    u.startCode = static_cast<std::uint8_t>(code);
  } else {
    return "ready, clearing, forever, silent or a code from 0 to 255";
  }
  return std::nullopt;
}

// `take` is a plain function pointer, so the lambdas in the table cannot capture anything; what
// they need reaches them through Parsing.
struct ValueOption {
  const char* name;
  TakeValue take;
};

// Every option that takes a value.
const ValueOption kValueOptions[] = {
    {"--port",
     [](const std::string& v, Parsing& p) { return wholeNumber(v, 0, 65535, p.o.sim.port); }},
    {"--bind",
     [](const std::string& v, Parsing& p) -> Taken {
       // Taken as typed; an address that cannot be bound shows up later, when start() throws.
       p.o.sim.bindAddress = v;
       return std::nullopt;
     }},
    {"--set",
     [](const std::string& v, Parsing& p) -> Taken {
       const auto set = setNamed(v);
       if (!set) return "qms, tnx-vbk or tnx";
       p.o.sim.set = *set;
       return std::nullopt;
     }},
    {"--sets", takeSets},
    {"--version-byte",
     [](const std::string& v, Parsing& p) -> Taken {
       long long n = 0;
       // The least value is 1 because 0 in Options::version means the default byte of the
       // instrument set.
       if (!toByte(v, 1, n)) return "1 to 255, decimal or 0x hexadecimal";
       p.o.sim.version = static_cast<std::uint8_t>(n);
       return std::nullopt;
     }},
    {"--report-ms",
     [](const std::string& v, Parsing& p) {
       // 0 is allowed and turns the periodic reports off; the upper limit is one hour.
       return wholeNumber(v, 0, 3600000, p.o.sim.reportIntervalMs);
     }},
    {"--drop-every",
     [](const std::string& v, Parsing& p) { return wholeNumber(v, 1, 86400000, p.o.dropEveryMs); }},
    {"--drops",
     [](const std::string& v, Parsing& p) { return wholeNumber(v, 1, 1 << 30, p.o.drops); }},
    {"--on-connect", takeConnectFault},
    {"--stop-reading",
     [](const std::string& v, Parsing& p) { return wholeNumber(v, 1, 600000, p.o.stopReadingMs); }},
    {"--garbage",
     [](const std::string& v, Parsing& p) { return wholeNumber(v, 1, 65536, p.o.garbage); }},
    {"--stall",
     [](const std::string& v, Parsing& p) { return wholeNumber(v, 1, 600000, p.o.stallMs); }},
    {"--flood",
     [](const std::string& v, Parsing& p) -> Taken {
       if (!toDecimal(v, kFloodMin, kFloodMax, p.o.floodMBps))
         return "megabytes per second, a decimal number from 0.001 to 10000";
       return std::nullopt;
     }},
    {"--start-answer", takeStartAnswer},
    {"--clearing-ms", [](const std::string& v,
                         Parsing& p) { return wholeNumber(v, 0, 600000, p.o.update.clearingMs); }},
    {"--block-answer",
     [](const std::string& v, Parsing& p) {
       // Noted for the end of parseCli, which picks the block if --fail-at is not given.
       p.blockAnswer = true;
       return wholeNumber(v, 0, 255, p.o.update.blockCode);
     }},
    {"--fail-at", [](const std::string& v,
                     Parsing& p) { return wholeNumber(v, 1, 1 << 30, p.o.update.failAtBlock); }},
    {"--silent-at",
     [](const std::string& v, Parsing& p) {
       // Blocks count from 1 and 0 stands for never in UpdateBehaviour, so 0 cannot be typed;
       // leaving the option out has that meaning.
       return wholeNumber(v, 1, 1 << 30, p.o.update.silentAtBlock);
     }},
    {"--drop-at", [](const std::string& v,
                     Parsing& p) { return wholeNumber(v, 1, 1 << 30, p.o.update.dropAtBlock); }},
    {"--late",
     [](const std::string& v, Parsing& p) { return wholeNumber(v, 0, 600000, p.o.update.lateMs); }},
};

// The options without a value; true when `a` is one (and was taken).
bool takeFlag(const std::string& a, CliOptions& o) {
  bool* flag = nullptr;
  if (a == "--help" || a == "-h")
    flag = &o.help;
  else if (a == "-v" || a == "--verbose")
    flag = &o.verbose;
  else if (a == "--stamp")
    flag = &o.stamp;
  else if (a == "--refuse")
    flag = &o.refuse;
  else if (a == "--silent")
    flag = &o.silent;
  else if (a == "--split")
    flag = &o.split;
  else if (a == "--split-acks")
    flag = &o.splitAcks;
  // A null pointer means the argument is no flag, and parseCli goes on to the value options.
  // Giving a flag twice changes nothing.
  if (flag) *flag = true;
  return flag != nullptr;
}

// The whole argument must equal the name, so "--port=5" is reported as unknown. The pointer refers
// to the static table and stays valid.
const ValueOption* valueOption(const std::string& a) {
  for (const ValueOption& v : kValueOptions)
    if (a == v.name) return &v;
  return nullptr;
}

}  // namespace

std::optional<std::string> parseCli(const std::vector<std::string>& args, CliOptions& o) {
  // Set before the arguments are read so that --port can override it; Options itself defaults to
  // 0, a free port.
  o.sim.port = 55556;
  Parsing p{o};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (takeFlag(a, o)) continue;
    // Every other option takes a value; an unknown one is named as such, whether or
    // not a value follows.
    const ValueOption* option = valueOption(a);
    if (!option) return "unknown option " + a;
    if (i + 1 >= args.size()) return "missing value after " + a;
    // The next argument is the value whatever it looks like: "--port --silent" is a bad value for
    // --port, and --silent is not read as a flag.
    const std::string& value = args[++i];
    if (const Taken wanted = option->take(value, p)) {
      std::string bad = "bad value for " + a + ": " + value;
      // Gives, for example, "bad value for --port: 70000 (a whole decimal number from 0 to
      // 65535)". An empty description, as from takeConnectFault, leaves the brackets out.
      if (!wanted->empty()) bad += " (" + *wanted + ")";
      return bad;
    }
  }
  // Done after the loop so that order does not matter: "--block-answer 3" alone makes block 1
  // answer 3, while "--fail-at 4" before or after it keeps block 4.
  if (p.blockAnswer && o.update.failAtBlock == 0) o.update.failAtBlock = 1;
  return std::nullopt;
}

}  // namespace tomq::sim
