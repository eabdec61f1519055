/*
 * Tells the operator what became of a typed value. changeNote and notANumberNote build the
 * wording, and an empty changeNote means the value went out as typed. tellTyped corrects the box
 * and its tooltip, then hands the note to the model, whose told signal brings it to NoteLine. The
 * range text is kept as a property on the box, so the tooltip can be rebuilt around it for a later
 * note.
 */
#include "panels/told_value.h"

#include <cmath>

#include "panels/typing_edit.h"

namespace tomq {

namespace {

constexpr int kNoteShownMs = 8000;
const char* const kRangeProperty = "tomqRange";

void setTip(TypingEdit* box, const QString& note) {
  QString tip = box->property(kRangeProperty).toString();
  if (!tip.isEmpty()) tip += QLatin1Char('\n');
  tip += QString::fromUtf8(TypingEdit::kKeyHelp);
  if (!note.isEmpty()) tip += QStringLiteral("\nLast sent: ") + note;
  box->setToolTip(tip);
}

}  // namespace

void setBoxRange(TypingEdit* box, const QString& range) {
  box->setProperty(kRangeProperty, range);
  setTip(box, {});
}

void tellTyped(InstrumentModel& model, TypingEdit* box, const std::optional<QString>& shown,
               const QString& note) {
  if (shown && box->text() != *shown) box->setText(*shown);
  setTip(box, note);
  model.tell(note);
}

NoteLine::NoteLine(InstrumentModel& model, QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("L_Note"));
  setAccessibleName(QStringLiteral("Note"));
  QFont f = font();
  f.setPixelSize(15);
  setFont(f);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, QColor(0x80, 0x10, 0x10));
  setPalette(pal);
  clearAfter_.setSingleShot(true);
  clearAfter_.setInterval(kNoteShownMs);
  connect(&clearAfter_, &QTimer::timeout, this, [this] { clear(); });
  connect(&model, &InstrumentModel::told, this, [this](const QString& note) {
    setText(note);
    // Starting a running timer restarts it, so a newer note gets its full 8000 ms.
    clearAfter_.start();
  });
}

QString changeNote(double typed, double sent, double lo, double hi, const QString& sentText,
                   const QString& instrument, const QString& rounding) {
  constexpr double kSame = 1e-6;
  if (std::fabs(typed - sent) < kSame) return {};
  // The ends are tested before rounding: with hi 30000, typed 31000 and sent 30000 gives
  // "highest", while typed 14503 and sent 14500 falls through to the rounding text.
  if (typed > hi && std::fabs(sent - hi) < kSame)
    return sentText + QStringLiteral(": ") + instrument + QStringLiteral(" highest");
  if (typed < lo && std::fabs(sent - lo) < kSame)
    return sentText + QStringLiteral(": ") + instrument + QStringLiteral(" lowest");
  return sentText + QStringLiteral(": ") + rounding;
}

QString notANumberNote(const QString& text) {
  return QStringLiteral("\u201C%1\u201D is not a number: nothing sent").arg(text);
}

}  // namespace tomq
