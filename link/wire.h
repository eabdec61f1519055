// Frames spoken with the KDW: command frames we send and the inbound framing.
// Pure functions over byte buffers; no sockets, no widgets.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tomq::wire {

inline constexpr std::uint8_t kCommandLead = 0x0D;  // command and telemetry frames
inline constexpr std::uint8_t kAckLead = 0x0F;      // acknowledgement frames

inline constexpr std::uint8_t kOpenLink = 0x12;
inline constexpr std::uint8_t kSetFrequency = 0xB0;
inline constexpr std::uint8_t kSetPositionOrQuality = 0xB2;
inline constexpr std::uint8_t kStartUpdate = 0xB3;
inline constexpr std::uint8_t kSetAttenuator = 0xB4;

inline constexpr std::uint8_t kCurrentReport = 0x08;
inline constexpr std::uint8_t kPositionReport = 0x09;
inline constexpr std::uint8_t kSettingReport = 0x0A;
inline constexpr std::uint8_t kIdentReport = 0xFF;

inline constexpr std::size_t kAckFrameSize = 1436;  // lead, code, 1434 body bytes
inline constexpr std::size_t kAckBodySize = 1434;
inline constexpr std::size_t kBlockSize = 1436;  // sequence byte + 1435 image bytes
inline constexpr std::size_t kBlockPayload = 1435;

// Command frames. Values are taken as the low byte(s) of what the caller holds.
std::array<std::uint8_t, 3> openLink();
std::array<std::uint8_t, 4> setFrequency(std::int32_t kHz);
std::array<std::uint8_t, 3> setPositionOrQuality(std::int32_t value);
std::array<std::uint8_t, 3> setAttenuator(std::int32_t halfDb);
std::array<std::uint8_t, 8> startUpdate(std::uint32_t imageSize);

// Builds one firmware data block: sequence byte 0x80 | (counter & 0x7F), then the
// payload (at most 1435 bytes), the rest filled with 0xFF.
void buildBlock(std::span<std::uint8_t, kBlockSize> block, std::int32_t blockCounter,
                std::span<const std::uint8_t> payload);

// Length of the whole frame that starts with this lead and type byte
// (0 for a byte that is no lead byte).
inline std::size_t frameLength(std::uint8_t lead, std::uint8_t type) {
  if (lead == kCommandLead) return type == kSettingReport ? 5 : 3;
  if (lead == kAckLead) return kAckFrameSize;
  return 0;
}

// One decoded inbound item.
struct Item {
  enum class Kind : std::uint8_t { Telemetry, Ack } kind;
  std::uint8_t type = 0;   // telemetry type
  std::uint8_t value = 0;  // telemetry value (low byte for SettingReport) or ack code
  std::uint8_t high = 0;   // SettingReport high byte
  std::int8_t level = 0;   // SettingReport signed byte
  std::uint16_t frequency() const { return static_cast<std::uint16_t>(value | (high << 8)); }
};

// Result of one decoding pass.
struct PassResult {
  std::size_t consumed = 0;  // bytes taken from the front of the buffer
  bool incomplete = false;   // stopped at a frame whose bytes are not all buffered yet
  std::size_t needed = 0;    // when incomplete: total bytes needed from the front to finish it
  bool refresh = false;      // the pass ended right after a telemetry frame
};

// Decodes frames from the front of `buf`, where `counted` is the number of bytes
// that the pass counted when it started (counted <= buf.size() is not required:
// frames may run past it). Frames are taken while at least 3 counted bytes remain;
// a byte in lead position that is neither 0x0D nor 0x0F is dropped alone. If a frame
// runs past the end of `buf`, the pass stops before it with `incomplete` set; the
// caller waits for more bytes and calls again with the rest of the count.
// `sink(const Item&)` is called for every frame decoded.
template <class Sink>
PassResult decodePass(std::span<const std::uint8_t> buf, std::size_t counted, Sink&& sink) {
  PassResult r;
  const std::uint8_t* const base = buf.data();
  const std::size_t size = buf.size();
  // Below fastEnd at least 3 counted bytes remain and all 5 bytes that a short frame
  // can touch are buffered, so frames are taken without further checks.
  const std::size_t fastEnd = (counted >= 3 && size >= 5) ? std::min(counted - 2, size - 4) : 0;
  std::size_t pos = 0;
  bool lastWasTelemetry = false;
  for (;;) {
    while (pos < fastEnd) {
      const std::uint8_t* p = base + pos;
      if (p[0] == kCommandLead) {
        Item it{Item::Kind::Telemetry};
        it.type = p[1];
        it.value = p[2];
        it.high = p[3];  // meaningful for SettingReport only
        it.level = static_cast<std::int8_t>(p[4]);
        sink(static_cast<const Item&>(it));
        pos += 3 + (static_cast<std::size_t>(it.type == kSettingReport) << 1);
        lastWasTelemetry = true;
      } else if (p[0] != kAckLead) {
        ++pos;  // not a lead byte: dropped alone
        lastWasTelemetry = false;
      } else {
        break;
      }
    }
    // One frame the careful way: near the end of the buffer or of the count, or an
    // acknowledgement frame. The count may be overrun by the last frame.
    if (static_cast<long long>(counted) - static_cast<long long>(pos) < 3) break;
    const std::size_t avail = size - pos;  // pos never passes size
    if (avail == 0) {
      r.incomplete = true;
      r.needed = pos + 1;
      break;
    }
    const std::uint8_t lead = base[pos];
    if (lead == kCommandLead) {
      if (avail < 2) {
        r.incomplete = true;
        r.needed = pos + 3;
        break;
      }
      const std::size_t len = frameLength(lead, base[pos + 1]);
      if (avail < len) {
        r.incomplete = true;
        r.needed = pos + len;
        break;
      }
      Item it{Item::Kind::Telemetry};
      it.type = base[pos + 1];
      it.value = base[pos + 2];
      if (len == 5) {
        it.high = base[pos + 3];
        it.level = static_cast<std::int8_t>(base[pos + 4]);
      }
      sink(static_cast<const Item&>(it));
      pos += len;
      lastWasTelemetry = true;
    } else if (lead == kAckLead) {
      if (avail < kAckFrameSize) {
        r.incomplete = true;
        r.needed = pos + kAckFrameSize;
        break;
      }
      Item it{Item::Kind::Ack};
      it.value = base[pos + 1];
      sink(static_cast<const Item&>(it));
      pos += kAckFrameSize;
      lastWasTelemetry = false;
    } else {
      ++pos;
      lastWasTelemetry = false;
    }
  }
  // A refresh follows the pass only when its last frame was telemetry and the count
  // ran out right after it (not when it stopped to wait for more bytes).
  r.refresh = !r.incomplete && lastWasTelemetry;
  r.consumed = pos;
  return r;
}

}  // namespace tomq::wire
