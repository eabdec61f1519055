// The browser companion's messages: JSON text over the WebSocket at /ws. Pure
// functions, so every message can be tried in a table.
//
// The commands are the shared JSON commands (commands/commands.h), and the browsers'
// own part in the shared control:
//   {"cmd":"requestControl"}  {"cmd":"releaseControl"}  {"cmd":"keepControl"}
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "commands/commands.h"

namespace tomq::web {

using commands::Answer;
using commands::Command;
using commands::InstrumentSet;
using commands::Snapshot;

// Largest message a client may send; a longer one closes its connection.
inline constexpr qsizetype kMaxMessage = commands::kMaxMessage;

struct Request {
  enum class Type { Command, RequestControl, ReleaseControl, KeepControl };
  // Junk (not a JSON command) closes the connection.
  using Outcome = commands::Parsed::Outcome;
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
// why it was refused, "value" what a command that answers with data gives.
QByteArray ackMessage(const QString& cmd, bool ok, const QString& error = {},
                      const QJsonValue& value = QJsonValue(QJsonValue::Undefined));

using commands::setName;

}  // namespace tomq::web
