/*
 * Turns operator commands into frames for the link and folds the reported values back into the
 * values those commands start from. A command changes the kept value first, then encodes that
 * value and sends it, in most cases inside whenConnected so that nothing changes while the link is
 * down. Reports arrive through takeReports, which refreshes the snapshot and then adopts from it
 * set by set. Methods that may change a kept value open with a KeptWatch, which compares against
 * lastKept_ on leaving and emits changed if they differ; batch_ holds that signal back until a
 * report pass is over.
 */
#include "instruments/instrument_model.h"

#include <algorithm>
#include <cmath>

#include "link/wire.h"

namespace tomq {

namespace {

// 10 to the power e, for the small exponents of the step selectors (e >= 0).
int pow10(int e) {
  // A negative e skips the loop and gives 1, so a selector past the end of a table yields 1 here;
  // frequencyStep and qualitySelector keep to the valid positions.
  int v = 1;
  for (int i = 0; i < e; ++i) v *= 10;
  return v;
}

// Raised to lo if below it, then lowered to hi if above it (in this order).
int raiseThenLower(int v, FrequencyRange r) {
  if (v < r.min) v = r.min;
  if (v > r.max) v = r.max;
  return v;
}

}  // namespace

int InstrumentModel::qmsFrequencyStep(int selector) { return pow10(2 - selector); }
int InstrumentModel::qualityStep(int selector) { return pow10(1 - selector); }
// Position 0 needs its own exponent: 4 - 0 would give 10000, while 3 - 0 gives the same 1000 as
// position 1. Positions 2 and 3 then give 100 and 10.
int InstrumentModel::vbkFrequencyStep(int selector) {
  return selector == 0 ? pow10(3 - selector) : pow10(4 - selector);
}

std::optional<int> InstrumentModel::frequencyStep(kdw::InstrumentSet set, int selector) {
  switch (set) {
    case kdw::InstrumentSet::Qms:
      if (selector >= 0 && selector < kQmsFrequencySelector) return qmsFrequencyStep(selector);
      break;
    case kdw::InstrumentSet::TnxVbk:
      if (selector >= 0 && selector < kVbkFrequencySelector) return vbkFrequencyStep(selector);
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::optional<int> InstrumentModel::frequencySelector(kdw::InstrumentSet set, int step) {
  // The loop has no bound of its own: it ends when frequencyStep runs out of positions, at once
  // for a set without a table. With the VBK a step of 1000 finds position 0, never 1, as both step
  // by 1000.
  for (int selector = 0;; ++selector) {
    const auto s = frequencyStep(set, selector);
    if (!s) return std::nullopt;
    if (*s == step) return selector;
  }
}

std::optional<int> InstrumentModel::qualitySelector(int step) {
  for (int selector = 0; selector < kQualitySelector; ++selector) {
    if (qualityStep(selector) == step) return selector;
  }
  return std::nullopt;
}

// Being a destructor, the check runs on every return path, early ones included, and after the
// frame was handed to the link. In nested calls such as setDirection to turnTo, the innermost
// watch reports the change.
struct InstrumentModel::KeptWatch {
  InstrumentModel& model;
  ~KeptWatch() { model.noteKept(); }
};

InstrumentModel::InstrumentModel(LinkState& link, int* knobStep, QObject* parent)
    : QObject(parent), link_(link), knobStep_(knobStep ? knobStep : &ownKnobStep_) {
  // Starts the comparison from the values as constructed, so the first command or adoption is a
  // change only if it alters one of them.
  lastKept_ = kept();
}

InstrumentModel::Kept InstrumentModel::kept() const {
  // The order must match the fields of Kept. The knob step is read through the pointer, so a
  // change made to it outside the model is noticed too, at the next noteKept.
  return {*knobStep_,      FrequencyValue, frequencyRange(), QualityValue,
          AttenuatorValue, DeviceOn,       bypassed_};
}

void InstrumentModel::noteKept() {
  // Leaves lastKept_ untouched, so the comparison at the end of the batch still sees everything
  // that changed within it.
  if (batch_ > 0) return;
  const Kept now = kept();
  if (now == lastKept_) return;
  // Stored before the signal: a slot that gives a command from within changed is then compared
  // with the new values and does not report this change again.
  lastKept_ = now;
  noteChange();
}

void InstrumentModel::noteChange() {
  if (batch_ > 0) {
    changePending_ = true;
    return;
  }
  // Cleared before emitting, so that the end of takeReports does not emit a second time for the
  // same pass.
  changePending_ = false;
  emit changed();
}

int InstrumentModel::frequency() const { return FrequencyValue; }
FrequencyRange InstrumentModel::frequencyRange() const { return {FrequencyMin, FrequencyMax}; }
int InstrumentModel::quality() const { return QualityValue; }
int InstrumentModel::attenuator() const { return AttenuatorValue; }
bool InstrumentModel::deviceOn() const { return DeviceOn; }
bool InstrumentModel::connected() const { return link_.connected(); }
kdw::InstrumentSet InstrumentModel::instrumentSet() const {
  return kdw::reportedSet(link_.deviceIdent());
}

// ---- the TNX ----

bool InstrumentModel::sendDirection() {
  const int step = kdw::sentStep(*knobStep_);
  if (!link_.send(wire::setPositionOrQuality(step))) {
    // Not sent: the knob step the operator set is where the next notch counts from.
    pending_ = false;
    return false;
  }
  sentDirection_ = step;
  // A step the TNX already reports leaves nothing to wait for: with 90 reported last, sending 90
  // starts no turn, sending 91 does.
  pending_ = step != lastReportedStep_;
  lastMotion_ = now_();
  return true;
}

bool InstrumentModel::turnPending() const {
  // The time limit ends a turn that stalls. Without it a step never reached would remain the base
  // for notches for as long as the link is up.
  return pending_ && now_() - lastMotion_ < kTurnHold && link_.connected();
}

int InstrumentModel::relativeBase() const { return turnPending() ? sentDirection_ : *knobStep_; }

bool InstrumentModel::turnTo(int step) {
  // The step is kept even when sending fails. A step of 0 is kept as 0, though it goes out as 1.
  const KeptWatch watch{*this};
  *knobStep_ = std::clamp(step, 0, kdw::kStepsPerHalfTurn);
  return sendDirection();
}

bool InstrumentModel::turnToBearing(double bearing) {
  // Any bearing is one of [-90, 270): 400 degrees point as 40 do.
  if (!std::isfinite(bearing)) return false;
  // Shifting by 90 lets one fmod do the wrapping. fmod keeps the sign of its input, hence the
  // correction below: -100 becomes -10, then 350, and after shifting back 260.
  bearing = std::fmod(bearing + 90, 360);
  if (bearing < 0) bearing += 360;
  return turnTo(kdw::stepFromBearing(bearing - 90));
}

bool InstrumentModel::stepBy(int n) {
  // Suppose the knob is at 50 and a notch sends 51. A report of 50 sets the knob step back, yet
  // the next notch counts from 51 and sends 52.
  int step = relativeBase();
  // Moves one step per pass so that each is wrapped, with n giving the direction. Only the final
  // step is sent; n = 0 sends the base again.
  for (int i = 0; i < (n < 0 ? -n : n); ++i) step = kdw::nextStep(step, n);
  return turnTo(step);
}

bool InstrumentModel::pressKnobKey(KnobKey key) {
  constexpr int kPageSteps = 10;  // ten notches' worth of turning, sent as one step
  switch (key) {
    case KnobKey::Right:
    case KnobKey::Up:
      return stepBy(1);
    case KnobKey::Left:
    case KnobKey::Down:
      return stepBy(-1);
    case KnobKey::PageUp:
      return stepBy(kPageSteps);
    case KnobKey::PageDown:
      return stepBy(-kPageSteps);
    case KnobKey::Home:
      return turnTo(kNorthSouth);
  }
  return false;
}

bool InstrumentModel::setDirection(int step) {
  if (instrumentSet() == kdw::InstrumentSet::Qms) return false;
  // The result tells whether the link was up; what turnTo returns is not passed on.
  return link_.whenConnected([&] { turnTo(step); });
}

// ---- the frequency instruments ----

bool InstrumentModel::sendFrequency() { return link_.send(wire::setFrequency(FrequencyValue)); }

bool InstrumentModel::setFrequency(int kHz) {
  const KeptWatch watch{*this};
  // The kept value changes inside the callback, so with the link down it stays as it was and no
  // change is reported.
  return link_.whenConnected([&] {
    FrequencyValue = raiseThenLower(kHz, frequencyRange());
    sendFrequency();
  });
}

bool InstrumentModel::frequencyArrow(int direction, int step) {
  const KeptWatch watch{*this};
  // Stays false both when the link is down and when the send fails, so a caller cannot tell the
  // two apart.
  bool sent = false;
  link_.whenConnected([&] {
    // The limit is applied to the sum: 10990 plus 100 in the QMS range becomes 11000, and the next
    // press down gives 10900.
    FrequencyValue = raiseThenLower(FrequencyValue + direction * step, frequencyRange());
    sent = sendFrequency();
  });
  return sent;
}

bool InstrumentModel::zeroFrequency(int step) {
  const KeptWatch watch{*this};
  // Also keeps the remainder below from dividing by zero.
  if (step < 1) return false;
  return link_.whenConnected([&] {
    // With step 100, 7345 becomes 7300. 145 becomes 100 and is then lifted to the QMS minimum of
    // 130.
    FrequencyValue -= FrequencyValue % step;
    if (FrequencyValue < FrequencyMin) FrequencyValue = FrequencyMin;
    sendFrequency();
  });
}

// DeviceOn is what the last adopted report said. switchPower does not change it; adoptPower does
// once the instrument answers.
bool InstrumentModel::togglePower() { return switchPower(!DeviceOn); }

bool InstrumentModel::switchPower(bool on) {
  pending_ = false;  // on or off, the TNX is told something else than a turn
  return link_.whenConnected([&] {
    // The set decides the frame, since the QMS is switched by its frequency and the others by the
    // TNX step. No kept value is touched, so the frequency or step survives being switched off and
    // no KeptWatch is needed.
    if (kdw::setOfIdent(link_.deviceIdent()) == kdw::InstrumentSet::Qms) {
      link_.send(wire::setFrequency(on ? FrequencyValue : 0));
    } else {
      // sentStep matters here: a kept step of 0 sent as it is would mean off, not on.
      link_.send(wire::setPositionOrQuality(on ? kdw::sentStep(*knobStep_) : 0));
    }
  });
}

// ---- the QMS ----

bool InstrumentModel::setQuality(int percent) {
  const KeptWatch watch{*this};
  return link_.whenConnected([&] {
    // A factor outside 0..99 would leave the byte as a different value.
    QualityValue = std::clamp(percent, kQualityMin, kQualityMax);
    link_.send(wire::setPositionOrQuality(QualityValue));
  });
}

bool InstrumentModel::qualityArrow(int direction, int step) {
  const KeptWatch watch{*this};
  bool sent = false;
  link_.whenConnected([&] {
    // Held at the ends rather than wrapped: 95 plus 10 gives 99.
    QualityValue = std::clamp(QualityValue + direction * step, kQualityMin, kQualityMax);
    sent = link_.send(wire::setPositionOrQuality(QualityValue));
  });
  return sent;
}

bool InstrumentModel::qualityToEnd(bool top) {
  const KeptWatch watch{*this};
  return link_.whenConnected([&] {
    QualityValue = top ? kQualityMax : kQualityMin;
    link_.send(wire::setPositionOrQuality(QualityValue));
  });
}

// ---- the VBK ----

bool InstrumentModel::setAttenuator(int halfDb) {
  // Unlike the arrows and the two ends, a typed value is also taken while the bypass is latched.
  const KeptWatch watch{*this};
  return link_.whenConnected([&] {
    // Kept within what "Min" and "Max" send: a larger value would wrap in the byte
    // into a different attenuation (99 dB would go out as -29 dB).
    AttenuatorValue = std::clamp(halfDb, -kAttenuatorExtreme, kAttenuatorExtreme);
    link_.send(wire::setAttenuator(AttenuatorValue));
  });
}

bool InstrumentModel::attenuatorArrow(int direction) {
  const KeptWatch watch{*this};
  if (bypassed_) return false;
  bool sent = false;
  link_.whenConnected([&] {
    // The arrows' range is narrower than the one for typed values. After "Max" has kept 99, a
    // press in either direction gives 63 (31.5 dB), and from -99 it gives -10.
    AttenuatorValue =
        std::clamp(AttenuatorValue + direction, kAttenuatorArrowMin, kAttenuatorArrowMax);
    sent = link_.send(wire::setAttenuator(AttenuatorValue));
  });
  return sent;
}

bool InstrumentModel::attenuatorToEnd(bool top) {
  const KeptWatch watch{*this};
  if (bypassed_) return false;
  return link_.whenConnected([&] {
    AttenuatorValue = top ? kAttenuatorExtreme : -kAttenuatorExtreme;
    link_.send(wire::setAttenuator(AttenuatorValue));
  });
}

void InstrumentModel::bypass(bool on) {
  const KeptWatch watch{*this};
  bypassed_ = on;
  // FrequencyValue is left alone while bypassing, so the release returns to it: with 14200 kept,
  // on sends 30010 and off sends 14200.
  link_.send(wire::setFrequency(on ? kBypassFrequency : FrequencyValue), false);
}

void InstrumentModel::lowBand() {
  const KeptWatch watch{*this};
  // Unlike the bypass, this replaces the kept frequency. A report of 500 is not below
  // kBypassBelow, so it does not latch the bypass.
  FrequencyValue = kLowBandFrequency;
  link_.send(wire::setFrequency(kLowBandFrequency), false);
}

// ---- what the KDW reported ----

InstrumentSnapshot InstrumentModel::readReported() const {
  InstrumentSnapshot s;
  s.ident = link_.deviceIdent();
  // Derived from the identity just read, not from a second read, so the two fields agree with each
  // other.
  s.set = kdw::reportedSet(s.ident);
  s.aliveCount = link_.aliveCount();
  s.driveCurrent = link_.driveCurrent();
  s.position = link_.reportedPosition();
  s.frequency = link_.reportedFrequency();
  s.level = link_.reportedLevel();
  return s;
}

const InstrumentSnapshot& InstrumentModel::refresh() {
  const InstrumentSnapshot s = readReported();
  if (s != snapshot_) {
    snapshot_ = s;
    // Needed besides noteKept because a report can change what is shown, such as the drive
    // current, without changing any kept value.
    noteChange();
  }
  return snapshot_;
}

bool InstrumentModel::takeSetChanged() { return link_.takeIdentChanged(); }

void InstrumentModel::setHeld(Held box, bool held) { held_[static_cast<int>(box)] = held; }

const InstrumentSnapshot& InstrumentModel::takeReports() {
  ++batch_;
  struct Batch {
    InstrumentModel& model;
    ~Batch() {
      // The count must drop first, or noteKept would return at once. If noteKept emits, it clears
      // changePending_, so the last line emits only when the snapshot alone changed.
      --model.batch_;
      model.noteKept();
      if (model.changePending_) model.noteChange();
    }
  } batch{*this};
  // Refers to snapshot_ itself. Since changed is held back during the batch, no slot can refresh
  // it while the adoptions below read it.
  const InstrumentSnapshot& s = refresh();
  const auto adoptKnob = [&] {
    // Position 0 means off and is not adopted, so the last real step remains for switching on
    // again.
    if (s.position != 0) adoptKnobStep(s.position);
    adoptPower(s.position != 0);
  };
  switch (kdw::setOfIdent(s.ident)) {
    case kdw::InstrumentSet::Qms:
      // The range comes before the frequency. The other way round, a first report of 12000 after a
      // change of set would be cut to 11000.
      adoptRange(kdw::InstrumentSet::Qms);
      if (s.frequency != 0) adoptFrequency(s.frequency);
      adoptPower(s.frequency != 0);
      adoptQuality(s.level);
      break;  // the QMS set has no knob
    case kdw::InstrumentSet::TnxVbk:
      adoptRange(kdw::InstrumentSet::TnxVbk);
      adoptAttenuator(s.level);
      if (!held(Held::VbkFrequency)) {
        // 30010 and 499 count as bypass, 500 and 30000 do not. A bypass frequency is not adopted,
        // or releasing the bypass would send it again.
        const bool bypass = s.frequency > kBypassAbove || s.frequency < kBypassBelow;
        adoptBypass(bypass);  // the panel's latch follows the model
        if (!bypass) adoptFrequency(s.frequency);
      }
      adoptKnob();
      break;
    default:
      adoptKnob();
      break;
  }
  return s;
}

void InstrumentModel::adoptRange(kdw::InstrumentSet set) {
  const KeptWatch watch{*this};
  const FrequencyRange r = set == kdw::InstrumentSet::Qms ? kQmsRange : kVbkRange;
  // Only a change of set holds the kept frequency: within a set it stays what the
  // instrument reported, so a QMS that reported 12000 kHz is switched on with 12000.
  const bool changed = FrequencyMin != r.min || FrequencyMax != r.max;
  FrequencyMin = r.min;
  FrequencyMax = r.max;
  // Coming from the VBK with 14200 kept, the QMS range brings it down to 11000.
  if (changed) holdFrequencyInRange(r);
}

void InstrumentModel::holdFrequencyInRange(FrequencyRange range) {
  // A frequency kept from the other set is held within this one's range, so that switching
  // the instrument on or releasing the bypass never sends it one it cannot take.
  FrequencyValue = raiseThenLower(FrequencyValue, range);
}
void InstrumentModel::adoptFrequency(int kHz) {
  const KeptWatch watch{*this};
  FrequencyValue = kHz;
}
void InstrumentModel::adoptQuality(int percent) {
  const KeptWatch watch{*this};
  QualityValue = percent;
}
void InstrumentModel::adoptAttenuator(int halfDb) {
  const KeptWatch watch{*this};
  AttenuatorValue = halfDb;
}
void InstrumentModel::adoptPower(bool on) {
  const KeptWatch watch{*this};
  DeviceOn = on;
}
void InstrumentModel::adoptKnobStep(int step) {
  const KeptWatch watch{*this};
  *knobStep_ = step;
  // Must be compared before lastReportedStep_ is overwritten. Each new step restarts the hold, so
  // a turn longer than kTurnHold stays under way while the TNX keeps moving.
  if (step != lastReportedStep_) lastMotion_ = now_();
  lastReportedStep_ = step;
  if (step == sentDirection_) pending_ = false;
}
void InstrumentModel::adoptBypass(bool on) {
  const KeptWatch watch{*this};
  bypassed_ = on;
}
void InstrumentModel::linkChanged() {
  pending_ = false;  // a new link starts from what the TNX reports
  // Called directly because the link state is not among the kept values, so noteKept would see no
  // difference.
  noteChange();
}

}  // namespace tomq
