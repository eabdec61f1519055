// The Up/Down keys of an edit box: the arrow's step runs only while the link is up, and
// the box is told the text of the value it stepped to. The connected test and the step
// are one hold of the link, as an arrow press is.
#pragma once

#include <QString>
#include <optional>

#include "instruments/instrument_model.h"

namespace tomq {

// What a screen reader hears of an Up/Down step in a box: the value it stepped to with
// its unit, or that nothing moved.
inline QString steppedNotice(const std::optional<QString>& shown, const QString& unit) {
  return shown ? *shown + QLatin1Char(' ') + unit : QStringLiteral("not stepped");
}

// What it hears as a box is left and its value went out as typed ("14,50 MHz sent");
// a value that went out changed, or not at all, is told by the typed-value note.
inline QString sentNotice(const QString& valueText, const QString& unit) {
  return valueText + QLatin1Char(' ') + unit + QStringLiteral(" sent");
}
// The link was down: nothing went out.
inline QString notSentNotice(const QString& typed) {
  return typed.trimmed() + QStringLiteral(" not sent: KDW not found!");
}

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
