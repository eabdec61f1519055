// The instruments behind the simulated KDW: the QMS, the TNX and the VBK, with
// the values they report. Not thread-safe; the owner serialises access.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/kdw_sim.h"

namespace tomq::sim {

class Instruments {
 public:
  static constexpr int kStepsPerTick = 3;  // TNX motion per tick
  static constexpr int kMaxStep = 232;

  explicit Instruments(InstrumentSet set = InstrumentSet::TnxVbk, std::uint8_t version = 0);

  void setSet(InstrumentSet set, std::uint8_t version);
  InstrumentSet set() const { return set_; }
  std::uint8_t identByte() const;

  // Acts on a command frame (0x0D, command, values...) and returns the reports
  // that answer it at once (empty for commands the active set has no report for).
  std::vector<std::uint8_t> apply(std::span<const std::uint8_t> frame);
  // One tick: the TNX moves a few steps toward its target.
  void tick();
  // The full periodic report of the active set.
  std::vector<std::uint8_t> report() const;
  // One telemetry frame of the active set, cycling through its report kinds
  // by `n` (used for the flood).
  std::vector<std::uint8_t> reportFrame(std::uint64_t n) const;

  int position() const { return position_; }
  int target() const { return target_; }
  int current() const { return current_; }
  int frequency() const;  // of the active set
  int level() const;      // quality (QMS) or attenuator (VBK); 0 with the TNX alone

 private:
  std::vector<std::uint8_t> tnxReport() const;
  std::vector<std::uint8_t> settingReport() const;
  void turnTo(int step);

  InstrumentSet set_;
  std::uint8_t version_ = 0;
  int qmsFrequency_ = 4000;  // kHz, 0 = off
  int quality_ = 50;
  int vbkFrequency_ = 10000;  // kHz
  int attenuator_ = 0;        // half-dB steps
  int position_ = 116;        // TNX step, 0 = off
  int target_ = 116;
  int lastOnPosition_ = 116;
  int current_ = 0;  // mA
};

}  // namespace tomq::sim
