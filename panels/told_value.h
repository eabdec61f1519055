// Telling the operator what became of a typed value: when it went out changed (held
// at an end of the instrument's range, or rounded to the instrument's step) or not at
// all (not a number), the box shows what was sent and a short note says why, in the
// window's status line and in the box's tooltip under its range; the instrument
// model's `told` signal carries the same note to whoever speaks it.
#pragma once

#include <QLabel>
#include <QString>
#include <QTimer>
#include <optional>

#include "instruments/instrument_model.h"

namespace tomq {

class TypingEdit;

// The box's tooltip: what it holds and its range, then its keys (and the last note).
void setBoxRange(TypingEdit* box, const QString& range);

// Tells `note` about the value typed in `box`, which now shows `shown` (when given).
void tellTyped(InstrumentModel& model, TypingEdit* box, const std::optional<QString>& shown,
               const QString& note);

// What to tell of a value typed as `typed` that went out as `sent`, held within lo..hi
// of `instrument` ("the QMS's"): "<sentText>: the QMS's highest" or lowest, or
// "<sentText>: <rounding>" when it went out otherwise changed; empty when as typed.
QString changeNote(double typed, double sent, double lo, double hi, const QString& sentText,
                   const QString& instrument, const QString& rounding);

// The note for a text that is not a number.
QString notANumberNote(const QString& text);

// The window's status line: the last note told, for a few seconds.
class NoteLine : public QLabel {
  Q_OBJECT
 public:
  NoteLine(InstrumentModel& model, QWidget* parent);

 private:
  QTimer clearAfter_;
};

}  // namespace tomq
