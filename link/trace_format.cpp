/*
 * Turns trace events into lines of text and follows a firmware update across them. The public
 * methods work out a meaning and pass it to line(), which lays out the time, the direction, the
 * bytes and that meaning. A StartUpdate command sets the image size, each block sent then uses up
 * part of it, and blockAnswered() reports on the block still in flight. Calls must therefore come
 * in the order of the events. The text is appended to the caller's string, which is not cleared
 * here.
 */
#include "link/trace_format.h"

#include <algorithm>
#include <cstdio>

#include "link/kdw.h"
#include "link/wire.h"

namespace tomq {

namespace {

// Two codes are worded here and the others come from kdw::ackText(), where an empty text is shown
// as an unknown code.
std::string ackMeaning(std::int32_t code) {
  switch (code) {
    case kdw::kAckAccepted:
      return "accepted";
    case kdw::kAckClearing:
      return "clearing memory";
    default: {
      const std::string_view text = kdw::ackText(code);
      return text.empty() ? "unknown code" : std::string(text);
    }
  }
}

// The mask keeps the result at two digits whatever the caller passes: 0x1B2 gives "B2".
std::string hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02X", v & 0xFF);
  return b;
}

// Describes a command from its type byte, and checks the length before reading any value, so a
// short or overlong frame is named as malformed. -1 stands for a frame without a type byte and
// matches no command.
std::string commandMeaning(TraceFormatter::Bytes f) {
  // Low byte first: 10 27 is 0x2710, shown as 10000. Call it only once the size is known to be 4.
  const auto u16 = [&] { return std::to_string(f[2] | f[3] << 8); };
  switch (f.size() >= 2 ? f[1] : -1) {
    case wire::kOpenLink:
      return "OpenLink";
    case wire::kSetFrequency:
      return f.size() == 4 ? "SetFrequency " + u16() : "SetFrequency (malformed)";
    case wire::kSetPositionOrQuality:
      return f.size() == 3 ? "SetPositionOrQuality " + std::to_string(f[2])
                           : "SetPositionOrQuality (malformed)";
    case wire::kSetAttenuator:
      return f.size() == 3 ? "SetAttenuator " + std::to_string(static_cast<std::int8_t>(f[2]))
                           : "SetAttenuator (malformed)";
    case wire::kStartUpdate:
      if (f.size() != 8) return "StartUpdate (malformed)";
      // The size is in bytes 4 to 7, low byte first: 00 00 10 00 gives 1048576. The top byte is
      // widened to unsigned before the shift, so a value of 0x80 or more does not run into the
      // sign bit of an int.
      return "StartUpdate image " +
             std::to_string(static_cast<std::uint32_t>(f[4] | f[5] << 8 | f[6] << 16) |
                            static_cast<std::uint32_t>(f[7]) << 24) +
             " bytes";
    default:
      return f.size() >= 2 ? "command " + hex2(f[1]) : "incomplete command";
  }
}

// Needs a whole frame, which received() ensures through wire::frameLength(): 3 bytes, or 5 for a
// SettingReport, the one case that reads beyond f[2].
std::string reportMeaning(std::uint8_t type, TraceFormatter::Bytes f) {
  const std::uint8_t v = f[2];
  switch (type) {
    case wire::kCurrentReport:
      return "CurrentReport " + std::to_string(v) + " mA";
    case wire::kPositionReport:
      // 232 steps per half turn, shown to the nearest degree.
      return "PositionReport step " + std::to_string(v) + " (" +
             std::to_string((v * 180 + 116) / 232) + "\xC2\xB0)";
    case wire::kSettingReport:
      return "SettingReport value " + std::to_string(f[2] | f[3] << 8) + " level " +
             std::to_string(static_cast<std::int8_t>(f[4]));
    case wire::kIdentReport: {
      return "IdentReport " + hex2(v) + " (" + std::string(kdw::setName(kdw::setOfIdent(v))) + ")";
    }
    default:
      return "report type " + hex2(type) + " (ignored)";
  }
}

}  // namespace

// Builds a line such as "1500 rx 0D 08 05  CurrentReport 5 mA". An event without bytes has just
// the two blanks between direction and meaning. The closing newline is required, as the trace
// writer splits the text at it.
void TraceFormatter::line(std::int64_t us, std::string_view dir, Bytes bytes,
                          std::string_view meaning, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += std::to_string(us);
  out += ' ';
  out += dir;
  const std::size_t at = out.size();
  // Three characters for each byte, a blank and two digits, reserved in one step and filled in
  // through `p`.
  out.resize(at + 3 * bytes.size());
  char* p = out.data() + at;
  for (const std::uint8_t b : bytes) {
    *p++ = ' ';
    *p++ = kHex[b >> 4];
    *p++ = kHex[b & 15];
  }
  out += "  ";
  out += meaning;
  out += '\n';
}

void TraceFormatter::sent(std::int64_t us, Bytes f, std::string& out) {
  if (!f.empty() && f[0] == wire::kCommandLead) {
    if (f.size() == 8 && f[1] == wire::kStartUpdate) {
      // A well-formed StartUpdate begins a new image, so the count of sent bytes restarts and a
      // block still in flight is forgotten.
      imageSize_ = static_cast<std::uint32_t>(f[4] | f[5] << 8 | f[6] << 16) |
                   static_cast<std::int64_t>(f[7]) << 24;
      imageSent_ = 0;
      blockInFlight_ = false;
    }
    line(us, "tx", f, commandMeaning(f), out);
    return;
  }
  // The lead byte 0x0D has its top bit clear, so a block's sequence byte cannot be mistaken for a
  // command.
  if (f.size() == wire::kBlockSize && (f[0] & 0x80)) {
    std::string meaning = "Block " + hex2(f[0]);
    // An image of 3000 bytes goes out as 1435, 1435 and 130; for a further block nothing is left.
    const std::int64_t left = imageSize_ - imageSent_;
    if (left > 0) {
      blockBytes_ = std::min<std::int64_t>(left, static_cast<std::int64_t>(wire::kBlockPayload));
      imageSent_ += blockBytes_;
      meaning += ", " + std::to_string(blockBytes_) + " image bytes";
      blockInFlight_ = true;
      blockSeq_ = f[0];
      blockSentUs_ = us;
    } else {
      meaning += ", the last block once more";
      // With nothing in flight, blockAnswered() writes no line for this block.
      blockInFlight_ = false;
    }
    line(us, "tx", f, meaning, out);
    return;
  }
  line(us, "tx", f, "unknown frame", out);
}

void TraceFormatter::received(std::int64_t us, Bytes s, std::string& out) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::uint8_t lead = s[pos];
    // A last byte on its own has no type byte to look at and so counts as stray.
    const std::size_t len = pos + 1 < s.size() ? wire::frameLength(lead, s[pos + 1]) : 0;
    if (len == 0 || pos + len > s.size()) {
      // A run of bytes that begin no frame, dropped one by one by the decoder.
      std::size_t end = pos + 1;
      while (end < s.size() && s[end] != wire::kCommandLead && s[end] != wire::kAckLead) ++end;
      // The run holds at least one byte, so `pos` always advances. In 41 42 0D 08 05, the first
      // two make one line of 2 stray bytes and the rest a report.
      const Bytes run = s.subspan(pos, end - pos);
      line(us, "rx", run,
           std::to_string(run.size()) + (run.size() == 1 ? " stray byte" : " stray bytes"), out);
      pos = end;
      continue;
    }
    const Bytes f = s.subspan(pos, len);
    if (lead == wire::kAckLead)
      line(us, "rx", f, "AckFrame code " + std::to_string(f[1]) + " (" + ackMeaning(f[1]) + ")",
           out);
    else
      line(us, "rx", f, reportMeaning(f[1], f), out);
    pos += len;
  }
}

void TraceFormatter::connected(std::int64_t us, std::string_view peer, std::string& out) {
  line(us, "con", {}, peer, out);
}

void TraceFormatter::attempt(std::int64_t us, std::string_view peer, std::string& out) {
  line(us, "try", {}, peer, out);
}

void TraceFormatter::attemptFailed(std::int64_t us, std::string_view result, std::string& out) {
  line(us, "fail", {}, result, out);
}

void TraceFormatter::waiting(std::int64_t us, std::string_view reason, std::string& out) {
  line(us, "wait", {}, reason, out);
}

void TraceFormatter::dropped(std::int64_t us, std::string_view reason, std::string& out) {
  // An answer reported after the drop then gives no line.
  blockInFlight_ = false;
  line(us, "drop", {}, reason, out);
}

void TraceFormatter::blockAnswered(std::int64_t us, std::int32_t code, std::string& out) {
  // One block is remembered at a time, and its answer is reported once.
  if (!blockInFlight_) return;
  blockInFlight_ = false;
  const std::string answer = code < 0
                                 ? std::string("no answer")
                                 : "ack " + std::to_string(code) + " (" + ackMeaning(code) + ")";
  // The wait runs from the time given to sent(): a block sent at 2000 and reported at 5200 shows
  // 3200.
  line(us, "blk", {},
       hex2(blockSeq_) + " size " + std::to_string(blockBytes_) + " " + answer + " wait " +
           std::to_string(us - blockSentUs_) + " \xC2\xB5s",
       out);
}

void TraceFormatter::lost(std::int64_t us, std::uint64_t events, std::uint64_t bytes,
                          std::string& out) {
  line(us, "lost", {},
       std::to_string(events) + " events (" + std::to_string(bytes) +
           " bytes) left out: the trace writer fell behind",
       out);
}

}  // namespace tomq
