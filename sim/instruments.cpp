/*
 * Keeps the state of the simulated instruments and turns it into telemetry frames. apply changes
 * the state from a command and returns the immediate answer, tick moves the TNX over time, and
 * report gives the periodic picture. The active set decides which values a command reaches and
 * which reports go out; values of the other instruments survive a change of set.
 */
#include "sim/instruments.h"

#include <algorithm>
#include <cstdlib>

#include "link/wire.h"
#include "sim/frames.h"

namespace tomq::sim {

namespace {
void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& f) {
  to.insert(to.end(), f.begin(), f.end());
}
// Drive current while the TNX turns: 42..57 mA, varying with the distance left.
int driveCurrent(int distance) { return distance == 0 ? 0 : 42 + distance % 16; }
}  // namespace

Instruments::Instruments(InstrumentSet set, std::uint8_t version) : set_(set), version_(version) {}

void Instruments::setSet(InstrumentSet set, std::uint8_t version) {
  set_ = set;
  version_ = version;
}

std::uint8_t Instruments::identByte() const {
  // A version other than 0 replaces the ident byte of the set; 0 means that the set chooses it.
  if (version_ != 0) return version_;
  switch (set_) {
    case InstrumentSet::Qms:
      return 0x46;
    case InstrumentSet::TnxVbk:
      return 0x5A;
    case InstrumentSet::TnxAlone:
      return 0x30;
  }
  return 0x30;
}

int Instruments::frequency() const {
  switch (set_) {
    case InstrumentSet::Qms:
      return qmsFrequency_;
    case InstrumentSet::TnxVbk:
      return vbkFrequency_;
    case InstrumentSet::TnxAlone:
      return 0;
  }
  return 0;
}

int Instruments::level() const {
  switch (set_) {
    case InstrumentSet::Qms:
      return quality_;
    case InstrumentSet::TnxVbk:
      return attenuator_;
    case InstrumentSet::TnxAlone:
      return 0;
  }
  return 0;
}

void Instruments::turnTo(int step) {
  if (step == 0) {  // switched off: no position, no drive
    // The test keeps a second switch-off from overwriting the remembered step with 0.
    if (position_ != 0) lastOnPosition_ = position_;
    position_ = target_ = current_ = 0;
    return;
  }
  // The step comes from a single byte, so values from 233 to 255 are possible and end up at 232.
  step = std::min(step, kMaxStep);
  if (position_ == 0) position_ = lastOnPosition_;  // switched on where it was left
  target_ = step;
  // Set here and not left to the next tick, so the report that answers the command already shows
  // the drive. A turn from 116 to 200 leaves 84 steps, and 42 + 84 % 16 gives 46 mA.
  current_ = driveCurrent(std::abs(target_ - position_));
}

std::vector<std::uint8_t> Instruments::apply(std::span<const std::uint8_t> frame) {
  // Three bytes are the least that holds a value; the frequency command checks for its fourth byte
  // itself.
  if (frame.size() < 3 || frame[0] != wire::kCommandLead) return {};
  const std::uint8_t v = frame[2];
  switch (frame[1]) {
    case wire::kSetFrequency: {
      if (frame.size() < 4) return {};
      // Low byte first: 0xFA, 0x36 gives 14074.
      const int f = v | (frame[3] << 8);
      if (set_ == InstrumentSet::Qms)
        qmsFrequency_ = f;
      else
        vbkFrequency_ = f;
      return settingReport();
    }
    // One command byte serves two instruments: the QMS takes the value as quality, the other sets
    // as a TNX step.
    case wire::kSetPositionOrQuality:
      if (set_ == InstrumentSet::Qms) {
        quality_ = std::min<int>(v, 99);
        return settingReport();
      }
      turnTo(v);
      return tnxReport();
    case wire::kSetAttenuator:
      // The byte is read as signed, so 0xFE becomes -2.
      attenuator_ = static_cast<std::int8_t>(v);
      return settingReport();
    default:
      return {};
  }
}

void Instruments::tick() {
  // Position 0 means off and must not creep toward a target.
  if (position_ == 0 || position_ == target_) {
    current_ = 0;
    return;
  }
  const int d = target_ - position_;
  // The clamp limits the motion both ways and cannot overshoot: from 198 toward 200 the move is 2,
  // not 3.
  position_ += std::clamp(d, -kStepsPerTick, kStepsPerTick);
  // Kept up to date while turning, so a TNX switched on again starts from where it really was.
  lastOnPosition_ = position_;
  current_ = driveCurrent(std::abs(target_ - position_));
}

std::vector<std::uint8_t> Instruments::tnxReport() const {
  std::vector<std::uint8_t> out = frames::positionReport(position_);
  append(out, frames::currentReport(current_));
  return out;
}

std::vector<std::uint8_t> Instruments::settingReport() const {
  if (set_ == InstrumentSet::TnxAlone) return {};
  return frames::settingReport(frequency(), level());
}

std::vector<std::uint8_t> Instruments::report() const {
  switch (set_) {
    case InstrumentSet::Qms:
      return settingReport();
    case InstrumentSet::TnxAlone:
      return tnxReport();
    case InstrumentSet::TnxVbk: {
      // Several frames share one vector here, settings first; a caller that needs them apart has
      // to split it.
      std::vector<std::uint8_t> out = settingReport();
      append(out, tnxReport());
      return out;
    }
  }
  return {};
}

std::vector<std::uint8_t> Instruments::reportFrame(std::uint64_t n) const {
  switch (n % 3) {
    case 0:
      return frames::positionReport(position_);
    case 1:
      return frames::currentReport(current_);
    default:
      return frames::settingReport(frequency(), level());
  }
}

}  // namespace tomq::sim
