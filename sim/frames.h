// Frames the simulated KDW sends: telemetry reports and acknowledgements.
#pragma once

#include <cstdint>
#include <vector>

namespace tomq::sim::frames {

std::vector<std::uint8_t> currentReport(int mA);
std::vector<std::uint8_t> positionReport(int step);
std::vector<std::uint8_t> settingReport(int frequency, int level);
std::vector<std::uint8_t> identReport(std::uint8_t version);
// 0x0F, code, 1434 filler bytes: 1436 bytes in all.
std::vector<std::uint8_t> ackFrame(std::uint8_t code);

}  // namespace tomq::sim::frames
