// A stand-in for the instruments: a snapshot the test sets and the commands it is given.
#pragma once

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
  std::function<void()> listener;

  Snapshot snapshot() override { return state; }
  Answer perform(const Command& c) override {
    performed.push_back(c);
    return accept;
  }
  void setChangeListener(std::function<void()> l) override { listener = std::move(l); }
  void report() {
    if (listener) listener();
  }
};

}  // namespace tomq::web::test
