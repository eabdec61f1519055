/*
 * Cuts a byte stream into commands and blocks, however the bytes were split on arrival. feed runs
 * parse over the new bytes, or over buf_ when an unfinished piece is waiting, and keeps what parse
 * did not use. blocks_ decides whether a byte other than the command lead begins a block or is
 * skipped.
 */
#include "sim/inbound_parser.h"

#include "link/wire.h"

namespace tomq::sim {

std::size_t InboundParser::commandLength(std::uint8_t command) {
  switch (command) {
    case wire::kOpenLink:
      return 3;
    case wire::kSetFrequency:
      return 4;
    case wire::kSetPositionOrQuality:
      return 3;
    case wire::kSetAttenuator:
      return 3;
    case wire::kStartUpdate:
      return 8;
    default:
      return 0;
  }
}

// The stray byte count is kept, as it runs over the parser's whole life.
void InboundParser::reset() {
  buf_.clear();
  blocks_ = false;
}

void InboundParser::feed(std::span<const std::uint8_t> bytes, const Handler& handler) {
  if (buf_.empty()) {
    // Whole frames are handed out straight from the caller's bytes; only an
    // unfinished one is kept.
    const std::size_t used = parse(bytes, handler);
    buf_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(used), bytes.end());
    return;
  }
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
  const std::size_t used = parse(buf_, handler);
  // Events point into buf_, so its bytes may go only after parse has returned.
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(used));
}

std::size_t InboundParser::parse(std::span<const std::uint8_t> in, const Handler& handler) {
  std::size_t pos = 0;
  while (pos < in.size()) {
    const std::size_t left = in.size() - pos;
    const std::uint8_t lead = in[pos];
    if (lead == wire::kCommandLead) {
      // The length depends on the command byte, so a lone lead byte has to wait for the next call.
      if (left < 2) break;
      const std::size_t len = commandLength(in[pos + 1]);
      if (len == 0) {  // unknown command: drop the lead byte alone
        ++pos;
        ++stray_;
        continue;
      }
      if (left < len) break;
      const Event ev{Event::Kind::Command, in.subspan(pos, len)};
      pos += len;
      // Set before the handler runs, so that the handler can still switch block mode off again.
      if (ev.bytes[1] == wire::kStartUpdate) blocks_ = true;
      handler(ev);
    } else if (blocks_) {
      if (left < wire::kBlockSize) break;
      const Event ev{Event::Kind::Block, in.subspan(pos, wire::kBlockSize)};
      pos += wire::kBlockSize;
      handler(ev);
    } else {
      ++pos;  // a stray byte
      ++stray_;
    }
  }
  return pos;
}

}  // namespace tomq::sim
