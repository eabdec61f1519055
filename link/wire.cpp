/*
 * Builds the outgoing frames: commands are returned as fixed-size arrays, while a firmware block
 * is written into the caller's buffer. Wider values are split low byte first.
 */
#include "link/wire.h"

#include <algorithm>

namespace tomq::wire {

namespace {
// Negative values keep their two's complement byte: -1 becomes 0xFF.
std::uint8_t lo(std::int64_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
}  // namespace

std::array<std::uint8_t, 3> openLink() {
  // The KDW does not read the third byte; it is sent as 0.
  return {kCommandLead, kOpenLink, 0x00};
}

std::array<std::uint8_t, 4> setFrequency(std::int32_t kHz) {
  return {kCommandLead, kSetFrequency, lo(kHz), lo(kHz >> 8)};
}

std::array<std::uint8_t, 3> setPositionOrQuality(std::int32_t value) {
  return {kCommandLead, kSetPositionOrQuality, lo(value)};
}

std::array<std::uint8_t, 3> setAttenuator(std::int32_t halfDb) {
  return {kCommandLead, kSetAttenuator, lo(halfDb)};
}

std::array<std::uint8_t, 8> startUpdate(std::uint32_t imageSize) {
  return {kCommandLead,        kStartUpdate,       0x01, 0x09, lo(imageSize), lo(imageSize >> 8),
          lo(imageSize >> 16), lo(imageSize >> 24)};
}

void buildBlock(std::span<std::uint8_t, kBlockSize> block, std::int32_t blockCounter,
                std::span<const std::uint8_t> payload) {
  // A longer payload is cut here, so the copy cannot run past the block.
  const std::size_t n = std::min(payload.size(), kBlockPayload);
  // The sequence wraps after 127: counter 128 gives 0x80 again, with the top bit still marking a
  // block.
  block[0] = static_cast<std::uint8_t>(0x80 | (blockCounter & 0x7F));
  std::copy_n(payload.begin(), n, block.begin() + 1);
  std::fill(block.begin() + 1 + static_cast<std::ptrdiff_t>(n), block.end(), std::uint8_t{0xFF});
}

}  // namespace tomq::wire
