// The Up/Down keys of an edit box: the arrow's step runs only while the link is up, and
// the box is told the text of the value it stepped to. The connected test and the step
// are one hold of the link, as an arrow press is.
#pragma once

#include <QString>
#include <optional>

#include "instruments/instrument_model.h"

namespace tomq {

// Runs step() when the link is up and returns text() of the value it stepped to.
template <class Step, class Text>
std::optional<QString> steppedText(InstrumentModel& instruments, Step&& step, Text&& text) {
  std::optional<QString> shown;
  instruments.link().whenConnected([&] {
    step();
    shown = text();
  });
  return shown;
}

}  // namespace tomq
