// A stand-in for the instruments: a snapshot the test sets and the commands it is given.
#pragma once

#include <QJsonValue>
#include <QString>
#include <vector>

#include "commands/port.h"

namespace tomq::web::test {

using commands::Answer;
using commands::Command;
using commands::InstrumentPort;
using commands::Snapshot;

class FakePort : public InstrumentPort {
 public:
  Snapshot state;
  std::vector<Command> performed;
  bool accept = true;
  QString why;                              // the refusal's own reason
  QJsonValue value{QJsonValue::Undefined};  // what the command answers with
  std::function<void()> listener;

  Snapshot snapshot() override { return state; }
  Answer perform(const Command& c) override {
    performed.push_back(c);
    Answer a(accept, why);
    a.value = value;
    return a;
  }
  void setChangeListener(std::function<void()> l) override { listener = std::move(l); }
  void report() {
    if (listener) listener();
  }
};

}  // namespace tomq::web::test
