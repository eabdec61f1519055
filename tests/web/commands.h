// Commands of the browser companion as the tests write them.
#pragma once

#include "web/instrument_port.h"

namespace tomq::test {

inline web::Command cmd(web::Command::Kind kind, int value = 0, bool up = false) {
  web::Command c;
  c.kind = kind;
  c.value = value;
  c.up = up;
  return c;
}

inline web::Command key(web::Command::Key k) {
  web::Command c = cmd(web::Command::Kind::KnobKey);
  c.key = k;
  return c;
}

inline web::Command turn(double degrees) {
  web::Command c = cmd(web::Command::Kind::TurnTo);
  c.degrees = degrees;
  return c;
}

}  // namespace tomq::test
