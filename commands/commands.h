// The JSON commands the browser companion and the MQTT bridge take, each defined once
// in one table: its name, how its arguments are read and what it does on the
// instruments (InstrumentAccess) and the memory book. Pure functions apart from those,
// so every message can be tried in a table.
//
// One JSON object per message:
//   {"cmd":"turnTo","degrees":45}              TNX, as a drag to that bearing
//   {"cmd":"knobKey","key":"PageUp"}           Right Left Up Down PageUp PageDown Home
//   {"cmd":"setFrequency","kHz":7100}          QMS or VBK, as typing the number
//   {"cmd":"frequencyArrow","up":true,"stepKHz":100}
//   {"cmd":"zeroOut","stepKHz":100}
//   {"cmd":"setQuality","percent":50}          QMS
//   {"cmd":"qualityArrow","up":false,"step":10}
//   {"cmd":"qualityPreset","percent":99}       99 or 0
//   {"cmd":"setAttenuator","dB":12.5}          VBK
//   {"cmd":"attenuatorArrow","up":true}
//   {"cmd":"attenuatorExtreme","max":true}
//   {"cmd":"bypass"}  {"cmd":"lowBand"}
//   {"cmd":"power"}                            the On/Off switch; with "on":true or
//                                              false only when it is not so already
//   {"cmd":"storeMemory","name":"RWM","group":"Time","direction":false}
//                                              the active instrument's current values
//                                              under a name (group, direction optional)
//   {"cmd":"recallMemory","name":"RWM"}        as the panel's controls for its values
//   {"cmd":"listMemories","search":"","offset":0,"limit":500}
//                                              answers as its value "memories" (at
//                                              most limit), "total" found, "offset"
//                                              and "last" recalled; storeMemory's value
//                                              is the memory stored
//   {"cmd":"deleteMemory","name":"RWM"}
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <chrono>
#include <utility>

#include "instruments/instrument_access.h"

namespace tomq::memories {
class MemoryBook;
struct Memory;
}  // namespace tomq::memories

namespace tomq::commands {

using kdw::InstrumentSet;  // None: no identity reported yet

// The connection, the set and every reported value, as the state messages carry them:
// what the model took from the reports, with the values the knob and the limits keep.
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

// Largest message a client may send.
inline constexpr qsizetype kMaxMessage = 4096;

struct Parsed {
  enum class Outcome {
    Ok,
    Junk,      // not a JSON object with a "cmd" string
    Unknown,   // no such command
    BadValue,  // a value missing, of the wrong kind or out of range
    NotInSet,  // the instrument is not in the reported set
  };
  Outcome outcome = Outcome::Junk;
  Command command;
  QString cmd;         // the command's name as sent (for the answer), at most 40 letters
  QString error;       // why it was refused
  QJsonObject object;  // the whole message, for a front-end's own fields
};

// Reads one text message against the instrument set the KDW reports.
Parsed parse(QByteArrayView text, InstrumentSet set);

// What the handlers work on: the instruments and, where the program has it, the memory
// book.
struct Context {
  InstrumentAccess& instruments;
  memories::MemoryBook* memories = nullptr;
};

// Carries the command out as the window's control would (the handler of its row);
// refused when it was not possible (no link, instrument not in the reported set, bypass
// latched, no such memory).
Answer perform(const Context& context, const Command& command);

// The state the instruments are in now.
Snapshot snapshot(InstrumentAccess& instruments);

// A memory as the answers carry it.
QJsonObject memoryObject(const memories::Memory& m);
inline constexpr int kMaxListed = 500;  // memories in one answer

// The state as the state messages carry it.
QJsonObject stateObject(const Snapshot& s);

QString setName(InstrumentSet set);

// Commands a client may send at once, and how many more each second: far more than a
// hand sends, few enough that a script cannot crowd the panel's own frames off the
// link. A command beyond them is refused ("too fast"), not queued.
class RateLimit {
 public:
  static constexpr int kBurst = 50;
  static constexpr int kPerSecond = 200;
  using Clock = std::chrono::steady_clock;

  explicit RateLimit(Clock::time_point now) : at_(now) {}
  // Whether a command may go at `now`; takes its share when it may.
  bool take(Clock::time_point now);

 private:
  double tokens_ = kBurst;
  Clock::time_point at_;
};

}  // namespace tomq::commands
