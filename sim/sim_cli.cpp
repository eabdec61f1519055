#include "sim/sim_cli.h"

#include <charconv>

namespace tomq::sim {

namespace {

// The flood's rate in MB/s: below the least it would send hardly a frame.
constexpr double kFloodMin = 0.001;
constexpr double kFloodMax = 10000;

// A whole decimal number within lo..hi: digits only (no sign, blank, "0x" or
// exponent), so a typing slip is never read as some other number.
bool toInt(const std::string& s, long long lo, long long hi, long long& v) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && v >= lo && v <= hi;
}

// A byte given in decimal or as 0x followed by hexadecimal digits.
bool toByte(const std::string& s, long long lo, long long& v) {
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    const std::string hex = s.substr(2);
    if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    const auto r = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
    return r.ec == std::errc() && r.ptr == hex.data() + hex.size() && v >= lo && v <= 255;
  }
  return toInt(s, lo, 255, v);
}

// A decimal number with an optional fraction ("12", "0.5"): no sign, exponent,
// "inf" or "nan".
bool toDecimal(const std::string& s, double lo, double hi, double& v) {
  const auto point = s.find('.');
  const std::string whole = s.substr(0, point);
  const std::string fraction = point == std::string::npos ? std::string() : s.substr(point + 1);
  const auto digitsOnly = [](const std::string& t) {
    return t.find_first_not_of("0123456789") == std::string::npos;
  };
  if (whole.empty() || !digitsOnly(whole) || !digitsOnly(fraction)) return false;
  if (point != std::string::npos && fraction.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && v >= lo && v <= hi;
}

}  // namespace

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

std::optional<std::string> parseCli(const std::vector<std::string>& args, CliOptions& o) {
  o.sim.port = 55556;
  bool blockAnswer = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
      continue;
    }
    if (a == "-v" || a == "--verbose") {
      o.verbose = true;
      continue;
    }
    if (a == "--stamp") {
      o.stamp = true;
      continue;
    }
    if (a == "--refuse") {
      o.refuse = true;
      continue;
    }
    if (a == "--silent") {
      o.silent = true;
      continue;
    }
    if (a == "--split") {
      o.split = true;
      continue;
    }
    if (a == "--split-acks") {
      o.splitAcks = true;
      continue;
    }
    // Every other option takes a value. Without one, val is empty and the option is
    // refused (after its branch, so that an unknown option is named as such).
    const bool given = i + 1 < args.size();
    const std::string val = given ? args[++i] : std::string();
    long long n = 0;
    std::string bad = given ? "bad value for " + a + ": " + val : "missing value after " + a;
    // Completes the error with what the option takes (a missing value needs no more).
    auto wanted = [&](const std::string& what) {
      if (given) bad += " (" + what + ")";
      return bad;
    };
    auto num = [&](long long lo, long long hi) -> bool {
      if (toInt(val, lo, hi, n)) return true;
      wanted("a whole decimal number from " + std::to_string(lo) + " to " + std::to_string(hi));
      return false;
    };
    if (a == "--port") {
      if (!num(0, 65535)) return bad;
      o.sim.port = static_cast<std::uint16_t>(n);
    } else if (a == "--bind") {
      o.sim.bindAddress = val;
    } else if (a == "--set") {
      if (val == "qms")
        o.sim.set = InstrumentSet::Qms;
      else if (val == "tnx-vbk")
        o.sim.set = InstrumentSet::TnxVbk;
      else if (val == "tnx")
        o.sim.set = InstrumentSet::TnxAlone;
      else
        return wanted("qms, tnx-vbk or tnx");
    } else if (a == "--sets") {
      o.sim.setPerConnection.clear();
      std::size_t begin = 0;
      while (begin <= val.size()) {
        const std::size_t comma = std::min(val.find(',', begin), val.size());
        const std::string name = val.substr(begin, comma - begin);
        if (name == "qms")
          o.sim.setPerConnection.push_back(InstrumentSet::Qms);
        else if (name == "tnx-vbk")
          o.sim.setPerConnection.push_back(InstrumentSet::TnxVbk);
        else if (name == "tnx")
          o.sim.setPerConnection.push_back(InstrumentSet::TnxAlone);
        else
          return wanted("qms, tnx-vbk or tnx, separated by commas");
        begin = comma + 1;
      }
      o.sim.set = o.sim.setPerConnection.front();
    } else if (a == "--version-byte") {
      if (!toByte(val, 1, n)) return wanted("1 to 255, decimal or 0x hexadecimal");
      o.sim.version = static_cast<std::uint8_t>(n);
    } else if (a == "--report-ms") {
      if (!num(0, 3600000)) return bad;
      o.sim.reportIntervalMs = static_cast<int>(n);
    } else if (a == "--drop-every") {
      if (!num(1, 86400000)) return bad;
      o.dropEveryMs = static_cast<int>(n);
    } else if (a == "--drops") {
      if (!num(1, 1 << 30)) return bad;
      o.drops = static_cast<int>(n);
    } else if (a == "--on-connect") {
      if (val == "close")
        o.onConnect = ConnectFault::Close;
      else if (val == "ident-close")
        o.onConnect = ConnectFault::IdentThenClose;
      else if (val == "reset")
        o.onConnect = ConnectFault::Reset;
      else if (val == "half-close")
        o.onConnect = ConnectFault::HalfClose;
      else
        return bad;
    } else if (a == "--stop-reading") {
      if (!num(1, 600000)) return bad;
      o.stopReadingMs = static_cast<int>(n);
    } else if (a == "--garbage") {
      if (!num(1, 65536)) return bad;
      o.garbage = static_cast<int>(n);
    } else if (a == "--stall") {
      if (!num(1, 600000)) return bad;
      o.stallMs = static_cast<int>(n);
    } else if (a == "--flood") {
      if (!toDecimal(val, kFloodMin, kFloodMax, o.floodMBps))
        return wanted("megabytes per second, a decimal number from 0.001 to 10000");
    } else if (a == "--start-answer") {
      using S = UpdateBehaviour::Start;
      if (val == "ready")
        o.update.start = S::Ready;
      else if (val == "clearing")
        o.update.start = S::ClearingThenReady;
      else if (val == "forever")
        o.update.start = S::ClearingForever;
      else if (val == "silent")
        o.update.start = S::Silent;
      else if (toInt(val, 0, 255, n)) {
        o.update.start = S::Code;
        o.update.startCode = static_cast<std::uint8_t>(n);
      } else
        return wanted("ready, clearing, forever, silent or a code from 0 to 255");
    } else if (a == "--clearing-ms") {
      if (!num(0, 600000)) return bad;
      o.update.clearingMs = static_cast<int>(n);
    } else if (a == "--block-answer") {
      if (!num(0, 255)) return bad;
      o.update.blockCode = static_cast<std::uint8_t>(n);
      blockAnswer = true;
    } else if (a == "--fail-at") {
      if (!num(1, 1 << 30)) return bad;
      o.update.failAtBlock = static_cast<int>(n);
    } else if (a == "--silent-at") {
      if (!num(1, 1 << 30)) return bad;
      o.update.silentAtBlock = static_cast<int>(n);
    } else if (a == "--drop-at") {
      if (!num(1, 1 << 30)) return bad;
      o.update.dropAtBlock = static_cast<int>(n);
    } else if (a == "--late") {
      if (!num(0, 600000)) return bad;
      o.update.lateMs = static_cast<int>(n);
    } else {
      return "unknown option " + a;
    }
    if (!given) return bad;
  }
  if (blockAnswer && o.update.failAtBlock == 0) o.update.failAtBlock = 1;
  return std::nullopt;
}

}  // namespace tomq::sim
