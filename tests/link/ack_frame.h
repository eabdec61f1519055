// An acknowledgement frame as the KDW sends it: lead, code and the rest of the body.
#pragma once

#include <cstdint>
#include <vector>

#include "link/wire.h"

namespace tomq::test {

// The body is `fill` throughout; the default fills it with bytes that look like
// frame leads, which a decoder must never take for one.
inline std::vector<std::uint8_t> ackFrame(std::uint8_t code, std::uint8_t fill = 0x0D) {
  std::vector<std::uint8_t> b(2 + wire::kAckBodySize, fill);
  b[0] = wire::kAckLead;
  b[1] = code;
  return b;
}

}  // namespace tomq::test
