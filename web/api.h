// The browser companion's messages: JSON text over the WebSocket at /ws. Pure
// functions, so every message can be tried in a table.
//
// Commands, from the page or a script (one JSON object per message):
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
//   {"cmd":"bypass"}  {"cmd":"lowBand"}  {"cmd":"power"}
//   {"cmd":"requestControl"}  {"cmd":"releaseControl"}  {"cmd":"keepControl"}
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "web/instrument_port.h"

namespace tomq::web {

// Largest message a client may send; a longer one closes its connection.
inline constexpr qsizetype kMaxMessage = 4096;

struct Request {
  enum class Type { Command, RequestControl, ReleaseControl, KeepControl };
  enum class Outcome {
    Ok,
    Junk,      // not a JSON object: the connection is closed
    Unknown,   // no such command
    BadValue,  // a value missing, of the wrong kind or out of range
    NotInSet,  // the instrument is not in the reported set
  };
  Outcome outcome = Outcome::Junk;
  Type type = Type::Command;
  Command command;
  QString cmd;    // the command's name as sent (for the answer)
  QString error;  // why it was refused
};

// Reads one text message against the instrument set the KDW reports.
Request parseRequest(QByteArrayView text, InstrumentSet set);

// {"type":"state",...}: the connection, the set and every reported value.
QByteArray stateMessage(const Snapshot& s);

// {"type":"control","role":...,"holder":...,"requested":...}: the client's part in
// the shared control.
enum class Role { Viewer, Controller };
enum class Holder { Nobody, You, Other };
QByteArray controlMessage(Role role, Holder holder, bool requested, int clients);

// {"type":"ack","cmd":...,"ok":...} answers each command to its sender; "error" says
// why it was refused.
QByteArray ackMessage(const QString& cmd, bool ok, const QString& error = {});

QString setName(InstrumentSet set);

}  // namespace tomq::web
