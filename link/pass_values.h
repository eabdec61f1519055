// What one decoding pass found, gathered in plain locals and stored into the link
// state in one go (publish), so that decoding a burst costs no shared-memory traffic
// per frame. Acknowledgements are handed over at once, in stream order, after the
// values decoded before them have been stored.
#pragma once

#include <array>
#include <cstdint>

#include "link/link_state.h"
#include "link/wire.h"

namespace tomq {

class PassValues {
 public:
  explicit PassValues(LinkState* link) : link_(link) {}

  // Branch-free on the report type: a burst of mixed reports costs no mispredictions.
  void operator()(const wire::Item& it) {
    ++frames_;
    if (it.kind == wire::Item::Kind::Ack) [[unlikely]] {
      publish();  // what came before the acknowledgement is stored before it is handed over
      handOverAck(it.value);
      return;
    }
    const unsigned slot = kSlotOfType[it.type];
    last_[slot] = static_cast<std::uint32_t>(it.value) | static_cast<std::uint32_t>(it.high) << 8 |
                  static_cast<std::uint32_t>(static_cast<std::uint8_t>(it.level)) << 16;
    have_ |= 1u << slot;
    alive_ += static_cast<std::int32_t>(kAliveOfSlot[slot]);
  }

  // Stores what was gathered since the last publish into the link state.
  void publish() {
    if (link_ && (have_ & ~1u)) {
      if (have_ & (1u << kCurrent))
        link_->Reports.DriveCurrent = static_cast<std::uint8_t>(last_[kCurrent]);
      if (have_ & (1u << kPosition))
        link_->Reports.ReportedPosition = static_cast<std::int32_t>(last_[kPosition] & 0xFF);
      if (have_ & (1u << kSetting)) {
        link_->Reports.ReportedFrequency = static_cast<std::int32_t>(last_[kSetting] & 0xFFFF);
        link_->Reports.ReportedLevel = static_cast<std::int8_t>(last_[kSetting] >> 16);
      }
      if (have_ & (1u << kIdent)) {
        link_->Reports.DeviceIdent = static_cast<std::uint8_t>(last_[kIdent]);
        link_->Reports.IdentChanged = 1;
      }
    }
    if (link_ && alive_) link_->Reports.AliveCount.fetch_add(alive_);
    if (link_ && frames_)
      link_->Reports.FramesDecoded.fetch_add(frames_, std::memory_order_relaxed);
    have_ = 0;
    alive_ = 0;
    frames_ = 0;
  }

  std::int32_t alive() const { return alive_; }

 private:
  // Slot 0 takes the reports that carry nothing for us.
  enum : unsigned { kOther = 0, kCurrent, kPosition, kSetting, kIdent, kSlots };
  static constexpr std::array<std::uint8_t, 256> kSlotOfType = [] {
    std::array<std::uint8_t, 256> t{};
    t[wire::kCurrentReport] = kCurrent;
    t[wire::kPositionReport] = kPosition;
    t[wire::kSettingReport] = kSetting;
    t[wire::kIdentReport] = kIdent;
    return t;
  }();
  static constexpr std::array<std::uint8_t, kSlots> kAliveOfSlot = {0, 0, 1, 1, 0};

  void handOverAck(std::uint8_t code) {
    if (!link_) return;
    link_->answered(code);
  }

  LinkState* link_;
  unsigned have_ = 0;
  std::int32_t alive_ = 0;
  std::uint64_t frames_ = 0;
  std::array<std::uint32_t, kSlots> last_{};
};

}  // namespace tomq
