// The KDW's TCP port. 55556 is the design value; the environment variable
// TOMQ_KDW_PORT (a decimal port 1..65535) replaces it. That variable is a test and
// diagnostic hook for running against a simulated KDW on another port; it is read
// when the main window starts its link.
#pragma once

#include <cstdint>

namespace tomq {

inline constexpr std::uint16_t kDefaultKdwPort = 55556;

std::uint16_t kdwPort();

}  // namespace tomq
