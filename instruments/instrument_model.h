// The operator's side of the three instruments, without widgets: the values an
// operator's commands start from, every command an operator can give, and what the
// KDW last reported as one snapshot. The panels, the station servers, the radio
// follower and any other front-end turn the TNX and tune the QMS and the VBK only
// through this model, so they all keep the same rules:
// - a command that changes a value goes out only while the link is up, except the
//   VBK's bypass and low band, which are sent whether or not it is (a failed write is
//   dropped);
// - a typed or stepped frequency is raised to the lower limit of the reported set's
//   range, then lowered to its upper limit (QMS 130..11000 kHz, VBK 490..30010 kHz);
// - the knob step 0 is never sent as a direction (it would switch the TNX off): it
//   goes out as 1;
// - the VBK's low band goes out as 500 kHz and its bypass as 30010 kHz; while the
//   bypass is latched the attenuator's arrows, "Max" and "Min" do nothing.
// Lives on the main thread: every member is called there. The commands return at
// once; a frame that goes out is written whole before they return.
#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "instruments/instrument_access.h"
#include "link/kdw.h"
#include "link/link_state.h"

namespace tomq {

// A frequency range of one instrument set, kHz.
struct FrequencyRange {
  int min = 0;
  int max = 0;
  bool operator==(const FrequencyRange&) const = default;
};

class InstrumentModel : public QObject {
  Q_OBJECT
 public:
  // Frequency ranges of the two frequency instruments.
  static constexpr FrequencyRange kQmsRange{130, 11000};
  static constexpr FrequencyRange kVbkRange{490, 30010};
  // Quality factor 0..99 percent (the QMS).
  static constexpr int kQualityMin = 0;
  static constexpr int kQualityMax = 99;
  // Attenuator in half-dB steps (the VBK): the arrows stay within -5.0..31.5 dB, "Max"
  // and "Min" send +-49.5 dB, and a typed value is held within those.
  static constexpr int kAttenuatorArrowMin = -10;
  static constexpr int kAttenuatorArrowMax = 63;
  static constexpr int kAttenuatorExtreme = 99;
  // The frequencies the VBK's bypass and low band select on the wire.
  static constexpr int kBypassFrequency = 30010;
  static constexpr int kLowBandFrequency = 500;
  // The north-south axis of the TNX (step 0 would switch it off).
  static constexpr int kNorthSouth = kdw::kStepsPerHalfTurn;

  // Step sizes (kHz, or quality points) of the step selectors' positions:
  // QMS frequency 0..2 (100, 10, 1 kHz), quality 0..1 (10, 1), VBK frequency 0..3
  // (1 MHz, -, 100 kHz, 10 kHz; position 1 is the comma and steps by 1 MHz too).
  static int qmsFrequencyStep(int selector);
  static int qualityStep(int selector);
  static int vbkFrequencyStep(int selector);
  static constexpr int kQmsFrequencySelector = 3;  // positions of each selector
  static constexpr int kQualitySelector = 2;
  static constexpr int kVbkFrequencySelector = 4;
  // The frequency step of a selector position in the set that has the instrument (the
  // QMS's or the VBK's table); nothing for a position or a set without one.
  static std::optional<int> frequencyStep(kdw::InstrumentSet set, int selector);
  // The first selector position whose step is `step`: the frequency selector of the
  // set, or the quality selector; nothing when no position steps by that much.
  static std::optional<int> frequencySelector(kdw::InstrumentSet set, int step);
  static std::optional<int> qualitySelector(int step);

  // `link` must outlive the model. `knobStep`, when given, is where the knob step is
  // kept (the main window's KnobStep field); otherwise the model keeps its own.
  explicit InstrumentModel(LinkState& link, int* knobStep = nullptr, QObject* parent = nullptr);

  // ---- the values the commands start from ----
  int knobStep() const { return *knobStep_; }
  // The step last sent as a direction, 0 until one went out. Unlike the knob step, which
  // the display refresh sets to every reported step, it stays what the TNX was told.
  int sentDirection() const { return sentDirection_; }
  int frequency() const;  // kHz
  FrequencyRange frequencyRange() const;
  int quality() const;
  int attenuator() const;  // half-dB steps
  bool deviceOn() const;   // the instrument reported itself on (the power switch's state)
  bool bypassed() const { return bypassed_; }  // the VBK's bypass latch
  // The link is up now (takes the client's lock for the test).
  bool connected() const;
  // The reported instrument set, read now (None until an identity arrived).
  kdw::InstrumentSet instrumentSet() const;

  // ---- the TNX ----
  // Keeps step (held within 0..232) as the knob step and sends it while the link is
  // up, as a drag of the knob to it does. The step changes either way.
  bool turnTo(int step);
  // turnTo the step of a bearing in degrees clockwise from north (any finite number of
  // degrees), as the knob's pointer at that bearing would.
  bool turnToBearing(double bearing);
  // n steps forward (n > 0) or back, each wrapped into 1..232, sent as one step: one
  // wheel notch is stepBy(1) or stepBy(-1). It counts from relativeBase(), so that
  // quick notches and keys add up while the TNX is still on its way.
  bool stepBy(int n);
  // Where a relative input (a wheel notch, an arrow key, Page Up or Down) counts from:
  // the step last sent while a turn is under way (the link is up and the TNX has not
  // reported reaching it, and it was sent or the TNX last moved within kTurnHold),
  // otherwise the knob step, which is the reported step after each refresh.
  int relativeBase() const;
  // A turn is under way: the step last sent has not been reported reached (see
  // relativeBase). The knob shows this step as its target while it is.
  bool turnPending() const;
  // How long a turn counts as under way after the last send or the last reported move.
  static constexpr std::chrono::milliseconds kTurnHold{3000};
  // The clock the turn's bound is measured on (tests put their own in).
  using Clock = std::chrono::steady_clock;
  void setClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }
  // One of the knob's keys (KnobKey), as the knob takes it.
  bool pressKnobKey(KnobKey key);
  // As a station client turns it: only while the link is up (the knob step changes only
  // then) and never in the QMS set, where the same command sets the quality factor.
  // Returns whether it was done.
  bool setDirection(int step);

  // ---- the QMS or the VBK, whichever the set has ----
  // A typed frequency, kHz: raised then lowered into the range, kept and sent. Returns
  // whether the link was up (and so the command done).
  bool setFrequency(int kHz);
  // One arrow press: the frequency moves by direction (+1, -1) * step within the range.
  // Returns whether the frame went out (the caller's repeat starts only then).
  bool frequencyArrow(int direction, int step);
  // "Zero Out": the digits below step are cleared, held at the lower limit. A step
  // below 1 does nothing.
  bool zeroFrequency(int step);
  // The power switch: with the instrument on, sends it off (frequency 0 in the QMS set,
  // step 0 otherwise); with it off, sends the kept frequency or knob step.
  bool togglePower();
  // The power switch's command for on or off, whatever was reported last (a station
  // client's power command, which names the state it wants).
  bool switchPower(bool on);

  // ---- the QMS ----
  bool setQuality(int percent);                // typed: held within 0..99
  bool qualityArrow(int direction, int step);  // returns whether the frame went out
  bool qualityToEnd(bool top);                 // "99%" (top) or "0%"

  // ---- the VBK ----
  bool setAttenuator(int halfDb);  // typed: held within +-49.5 dB
  // One half-dB step; returns whether it went out (never while the bypass is latched).
  bool attenuatorArrow(int direction);
  bool attenuatorToEnd(bool top);  // "Max" (top) or "Min"; not while bypassed
  // The bypass latch: on sends 30010 kHz, off sends the kept frequency. The latch
  // changes and the frame is sent with the link up or down.
  void bypass(bool on);
  void toggleBypass() { bypass(!bypassed_); }
  // The low band "0 - 0,5": 500 kHz kept and sent, with the link up or down. The
  // bypass latch stays as it is until the next report.
  void lowBand();

  // ---- what the KDW reported ----
  // The reported values as they are now, without touching the snapshot.
  InstrumentSnapshot readReported() const;
  // Reads the reported values into the snapshot and returns it; a snapshot that
  // differs from the one before is a change (changed). Called by the display refresh.
  const InstrumentSnapshot& refresh();
  const InstrumentSnapshot& snapshot() const { return snapshot_; }
  // True once after every change of the reported identity.
  bool takeSetChanged();
  // The values a panel's box shows; while the operator types in one, the reports do
  // not overwrite it (the panels tell the model when typing begins and ends).
  enum class Held { QmsFrequency, Quality, VbkFrequency, Attenuator };
  void setHeld(Held box, bool held);
  bool held(Held box) const { return held_[static_cast<int>(box)]; }
  // Above or below these the VBK reports its bypass.
  static constexpr int kBypassAbove = 30000;
  static constexpr int kBypassBelow = 500;
  // The refresh after every report: reads the reported values into the snapshot
  // (refresh) and adopts from them what the commands start from, by the rules every
  // front-end shares:
  // - the set's frequency range (adoptRange);
  // - the QMS: on while its frequency is not 0, that frequency and the quality;
  // - the VBK: the attenuator; a frequency above 30000 or below 500 kHz latches the
  //   bypass, any other releases it and is kept (not while its box is typed in);
  // - the TNX (not in the QMS set): on while its step is not 0, that step.
  // changed is emitted at most once.
  const InstrumentSnapshot& takeReports();
  // Single adoptions, as takeReports makes them (and tests set the values).
  // adoptRange, when the range changes (a change of set), also holds the kept
  // frequency within the new range; within a set it keeps what was reported.
  void adoptRange(kdw::InstrumentSet set);
  void adoptFrequency(int kHz);
  void adoptQuality(int percent);
  void adoptAttenuator(int halfDb);
  void adoptPower(bool on);
  void adoptKnobStep(int step);
  void adoptBypass(bool on);
  // The link came up or went down: changed tells the front-ends that show it.
  void linkChanged();

  // A front-end tells what became of a value the operator gave (it went out changed,
  // or not at all, and why): `told` carries the note to every part that shows or
  // speaks it.
  void tell(const QString& note) { emit told(note); }

  // The link, for the parts of the program that run it (connect, close, upload).
  LinkState& link() const { return link_; }

 signals:
  // Anything a front-end shows changed: the reported snapshot, a value the commands
  // start from (knob step, frequency or its range, quality, attenuator, power,
  // bypass) or the link. The one signal a front-end that shows the instruments
  // follows: once per report pass, per command or adoption that changed a value and
  // per change of the link, on the main thread.
  void changed();
  // A short note on a value the operator gave that went out changed or not at all
  // ("11.000 kHz: the QMS's highest"), on the main thread.
  void told(const QString& note);

 private:
  // The values the commands start from, watched for a change.
  struct Kept {
    int knobStep = 0;
    int frequency = 0;
    FrequencyRange range;
    int quality = 0;
    int attenuator = 0;
    bool on = false;
    bool bypassed = false;
    bool operator==(const Kept&) const = default;
  };
  Kept kept() const;
  // A change (changed) when a kept value differs from when it last looked.
  void noteKept();
  // Calls noteKept at the end of the scope of a command or an adoption.
  struct KeptWatch;
  bool sendDirection();
  bool sendFrequency();
  // Holds the kept frequency within the range of `set` (of the frequency instrument).
  void holdFrequencyInRange(FrequencyRange range);

  LinkState& link_;
  int ownKnobStep_ = 0;
  int* knobStep_;
  // The values the commands start from, set by the commands and by what the display
  // refresh adopts from the reports.
  bool DeviceOn = false;     // the instrument reported itself on
  int FrequencyValue = 131;  // kHz
  int FrequencyMin = kQmsRange.min;
  int FrequencyMax = kQmsRange.max;
  int QualityValue = 0;
  int AttenuatorValue = 0;  // half-dB steps
  bool bypassed_ = false;
  int sentDirection_ = 0;
  // The turn under way: whether sentDirection_ is still to be reached, and when it was
  // sent or the TNX last reported a new step, whichever is later.
  bool pending_ = false;
  Clock::time_point lastMotion_{};
  int lastReportedStep_ = 0;
  std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
  Kept lastKept_;
  int batch_ = 0;               // while above 0 (within takeReports), noteKept waits for the end
  bool changePending_ = false;  // within takeReports: changed is due at its end
  // Emits changed, or, within takeReports, once at its end.
  void noteChange();
  bool held_[4] = {false, false, false, false};
  InstrumentSnapshot snapshot_;
};

}  // namespace tomq
