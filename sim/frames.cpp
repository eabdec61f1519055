/*
 * Builds each frame as a byte vector that the caller owns: a lead byte, a kind or code, then the
 * values. Numbers are cut to their low eight bits without a range check, and the frequency is sent
 * as two bytes, low byte first.
 */
#include "sim/frames.h"

#include "link/wire.h"

namespace tomq::sim::frames {

namespace {
std::uint8_t byteOf(int v) { return static_cast<std::uint8_t>(v & 0xFF); }
}  // namespace

std::vector<std::uint8_t> currentReport(int mA) {
  return {wire::kCommandLead, wire::kCurrentReport, byteOf(mA)};
}

std::vector<std::uint8_t> positionReport(int step) {
  return {wire::kCommandLead, wire::kPositionReport, byteOf(step)};
}

// Frequency 14074 is 0x36FA and goes out as 0xFA, 0x36; a level of -2 goes out as 0xFE.
std::vector<std::uint8_t> settingReport(int frequency, int level) {
  return {wire::kCommandLead, wire::kSettingReport, byteOf(frequency), byteOf(frequency >> 8),
          byteOf(level)};
}

std::vector<std::uint8_t> identReport(std::uint8_t version) {
  return {wire::kCommandLead, wire::kIdentReport, version};
}

std::vector<std::uint8_t> ackFrame(std::uint8_t code) {
  std::vector<std::uint8_t> f(wire::kAckFrameSize, 0x00);
  f[0] = wire::kAckLead;
  f[1] = code;
  return f;
}

}  // namespace tomq::sim::frames
