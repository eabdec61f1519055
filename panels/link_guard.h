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

// What it hears as a box is left: the value that went out with its unit; a value held
// within its range says what was typed; a text that is no number, that nothing went.
inline QString sentNotice(const QString& typed, bool number, bool held, bool sent,
                          const QString& valueText, const QString& unit) {
  if (!number) return QStringLiteral("%1 is not a number, nothing sent").arg(typed.trimmed());
  const QString value = valueText + QLatin1Char(' ') + unit;
  const QString what =
      sent ? value + QStringLiteral(" sent") : value + QStringLiteral(" not sent, no link");
  return held ? typed.trimmed() + QStringLiteral(" is out of range, ") + what : what;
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
