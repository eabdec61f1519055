// The JSON commands the browser companion and the MQTT bridge take, each defined once
// in one table: its name, how its arguments are read and what it does on the
// instrument model. Pure functions apart from the model, so every message can be
// tried in a table.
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
#include <QString>
#include <chrono>

#include "commands/port.h"
#include "instruments/instrument_model.h"
#include "memories/memory_book.h"

namespace tomq::commands {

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

// What the handlers work on: the instrument model and, where the program has it, the
// memory book.
struct Context {
  InstrumentModel& model;
  memories::MemoryBook* memories = nullptr;
};

// Carries the command out on the model with the model's rules (the handler of its row).
Answer perform(Context& context, const Command& command);
Answer perform(InstrumentModel& model, const Command& command);

// A memory as the answers carry it.
QJsonObject memoryObject(const memories::Memory& m);
inline constexpr int kMaxListed = 500;  // memories in one answer

// The connection, the set and every reported value, as the state messages carry them.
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
