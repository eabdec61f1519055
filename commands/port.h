// What a front-end that speaks the JSON commands (the browser companion, the MQTT
// bridge) may see and do of the instruments: a snapshot of the reported values and the
// operator's commands, each with the instrument model's rules. The program fills it
// from the instrument model (ModelPort); tests fill it with a recording fake. Main
// thread only.
#pragma once

#include <QJsonValue>
#include <QString>
#include <functional>
#include <utility>

#include "instruments/instrument_model.h"
#include "link/kdw.h"

namespace tomq::commands {

using kdw::InstrumentSet;  // None: no identity reported yet

struct Snapshot {
  bool connected = false;
  InstrumentSet set = InstrumentSet::None;
  bool on = false;         // the active instrument reports itself on
  int step = 0;            // TNX knob step 0..232 as reported (0: off)
  int knobStep = 0;        // the step the knob shows (the last one reported on)
  int degrees = 0;         // the knob readout's degrees for that step
  int currentMa = 0;       // TNX drive current
  int frequencyKHz = 0;    // reported frequency of the active set's receiver
  int frequencyMin = 130;  // limits of the active set, kHz
  int frequencyMax = 11000;
  int quality = 0;           // QMS quality factor 0..99
  int attenuatorHalfDb = 0;  // VBK attenuator in half-dB steps
  bool bypass = false;       // VBK bypass latch
  int alive = 0;             // the KDW's alive counter

  bool operator==(const Snapshot&) const = default;
};

// One operator command. Arrow and zero commands carry the position of the step
// selector whose step the page chose (InstrumentModel's step tables): the frequency
// selector of the reported set, or the quality selector.
struct Command {
  enum class Kind {
    TurnTo,             // degrees: a bearing clockwise from north (a drag to it)
    KnobKey,            // key: one of the knob's keys
    SetFrequency,       // value: kHz, as typed
    FrequencyArrow,     // up, value: frequency selector position
    ZeroOut,            // value: frequency selector position
    SetQuality,         // value: 0..99, as typed
    QualityArrow,       // up, value: quality selector position
    QualityPreset,      // up: 99 %, else 0 %
    SetAttenuator,      // value: half-dB steps, as typed
    AttenuatorArrow,    // up
    AttenuatorExtreme,  // up: "Max", else "Min"
    Bypass,             // the bypass latch toggles
    LowBand,            // "0 - 0,5"
    Power,              // the On/Off switch; value: 0 toggles, 1 on, -1 off
    StoreMemory,        // name, group, up: with the knob's direction
    RecallMemory,       // name
    ListMemories,       // name: the search text; value: offset; limit
    DeleteMemory,       // name
  };
  using Key = tomq::KnobKey;

  Kind kind = Kind::Power;
  int value = 0;
  double degrees = 0;
  bool up = false;
  Key key = Key::Right;
  QString name;  // a memory's name, or the search text
  QString group;
  int limit = 0;

  bool operator==(const Command&) const = default;
};

// How a command went: done, or refused and why.
struct Answer {
  Answer(bool done) : ok(done) {}  // NOLINT: a plain yes or no answers most commands
  Answer(bool done, QString why) : ok(done), error(std::move(why)) {}
  Answer(bool done, QString why, QJsonValue data)
      : ok(done), error(std::move(why)), value(std::move(data)) {}
  explicit operator bool() const { return ok; }
  bool ok = false;
  QString error;  // empty: the front-end says what it says for a plain refusal
  // What a command that answers with data gives (a list, a record); undefined for
  // the others. The browser's ack and the broker's result carry it as "value".
  QJsonValue value{QJsonValue::Undefined};
};

// Whether the command only reads (a viewer may give it; it takes no control).
inline bool readsOnly(Command::Kind kind) { return kind == Command::Kind::ListMemories; }

class InstrumentPort {
 public:
  virtual ~InstrumentPort() = default;
  virtual Snapshot snapshot() = 0;
  // Carries the command out as the window's control would; false when it was not
  // possible (no link, instrument not in the reported set, bypass latched).
  virtual Answer perform(const Command& command) = 0;
  // Called after every change of the reported values, of the values the commands
  // start from, and of the link.
  virtual void setChangeListener(std::function<void()> listener) = 0;
};

}  // namespace tomq::commands
