// The shared JSON commands as the tests write them.
#pragma once

#include "commands/commands.h"

namespace tomq::test {

inline commands::Command cmd(commands::Command::Kind kind, int value = 0, bool up = false) {
  commands::Command c;
  c.kind = kind;
  c.value = value;
  c.up = up;
  return c;
}

inline commands::Command key(commands::Command::Key k) {
  commands::Command c = cmd(commands::Command::Kind::KnobKey);
  c.key = k;
  return c;
}

inline commands::Command turn(double degrees) {
  commands::Command c = cmd(commands::Command::Kind::TurnTo);
  c.degrees = degrees;
  return c;
}

// A memory command: its name (or search text), group, direction flag, offset and limit.
inline commands::Command memoryCmd(commands::Command::Kind kind, const char* name,
                                   const char* group = "", bool direction = false, int offset = 0,
                                   int limit = 0) {
  commands::Command c = cmd(kind, offset, direction);
  c.name = QString::fromUtf8(name);
  c.group = QString::fromUtf8(group);
  c.limit = limit;
  return c;
}

}  // namespace tomq::test
