#include "sim/inbound_parser.h"

#include "link/wire.h"

namespace tomq::sim {

std::size_t InboundParser::commandLength(std::uint8_t command) {
  switch (command) {
    case wire::kOpenLink: return 3;
    case wire::kSetFrequency: return 4;
    case wire::kSetPositionOrQuality: return 3;
    case wire::kSetAttenuator: return 3;
    case wire::kStartUpdate: return 8;
    default: return 0;
  }
}

void InboundParser::reset() {
  buf_.clear();
  blocks_ = false;
}

void InboundParser::feed(std::span<const std::uint8_t> bytes, const Handler& handler) {
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
  std::size_t pos = 0;
  while (pos < buf_.size()) {
    const std::size_t left = buf_.size() - pos;
    const std::uint8_t lead = buf_[pos];
    if (lead == wire::kCommandLead) {
      if (left < 2) break;
      const std::size_t len = commandLength(buf_[pos + 1]);
      if (len == 0) {  // unknown command: drop the lead byte alone
        ++pos;
        ++stray_;
        continue;
      }
      if (left < len) break;
      const Event ev{Event::Kind::Command, {buf_.begin() + pos, buf_.begin() + pos + len}};
      pos += len;
      if (ev.bytes[1] == wire::kStartUpdate) blocks_ = true;
      handler(ev);
    } else if (blocks_) {
      if (left < wire::kBlockSize) break;
      const Event ev{Event::Kind::Block,
                     {buf_.begin() + pos, buf_.begin() + pos + wire::kBlockSize}};
      pos += wire::kBlockSize;
      handler(ev);
    } else {
      ++pos;  // a stray byte
      ++stray_;
    }
  }
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos));
}

}  // namespace tomq::sim
