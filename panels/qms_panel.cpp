/*
 * Builds the QMS controls and carries what the operator does with them to the InstrumentModel,
 * which keeps the values. Typed text is parsed, handed to a model setter and then read back, so
 * that the notice can tell what was set and why it differs from the typing. Quality arrows act
 * directly, while frequency arrows leave as a signal and come back through frequencyArrow. The
 * step selectors are read at the moment of a step, so moving one takes effect with the next step.
 */
#include "panels/qms_panel.h"

#include <algorithm>
#include <cmath>

#include "panels/link_guard.h"
#include "panels/number_text.h"
#include "panels/panel_leave.h"
#include "panels/told_value.h"

namespace tomq {

namespace {
const QColor kDeepPink{0xFF, 0x14, 0x93};
}  // namespace

QmsPanel::QmsPanel(InstrumentModel& instruments, QWidget* parent)
    : QFrame(parent), instruments_(instruments) {
  setObjectName(QStringLiteral("P_QMS"));
  resize(480, 457);

  Label6 = makeLabel(QStringLiteral("Label6"), QStringLiteral("QMS Control"), 36, this, kDeepPink);
  Label6->move(8, -6);
  Label6->resize(Label6->width(), Label6->height() + 12);  // room above the capitals
  L_CurrentQMS = makeLabel(QStringLiteral("L_CurrentQMS"), QStringLiteral("0 mA"), 16, this);
  L_CurrentQMS->move(360, 32);
  // Nothing writes it (the QMS reports no current): not shown, so that no "0 mA" stands
  // in the window of a set without a TNX.
  L_CurrentQMS->hide();
  Label7 = makeLabel(QStringLiteral("Label7"), QStringLiteral("Frequency kHz"), 24, this);
  Label7->move(42, 72);
  Label8 = makeLabel(QStringLiteral("Label8"), QStringLiteral("Quality Factor"), 24, this);
  Label8->move(45, 272);

  E_Freq = new TypingEdit(QStringLiteral("E_Freq"), 6, this);
  E_Freq->setGeometry(40, 107, 297, 94);
  E_Freq->setText(numtext::kHzText(11000));
  E_Freq->onExit = [this] { E_FreqExit(); };
  E_Freq->onTyping = [this](bool t) {
    instruments_.setHeld(InstrumentModel::Held::QmsFrequency, t);
  };
  E_Qu = new TypingEdit(QStringLiteral("E_Qu"), 2, this);
  E_Qu->setGeometry(43, 307, 102, 94);
  E_Qu->setText(QStringLiteral("99"));
  E_Qu->onExit = [this] { E_QuExit(); };
  E_Qu->onTyping = [this](bool t) { instruments_.setHeld(InstrumentModel::Held::Quality, t); };

  SB_FUp = new ArrowButton(QStringLiteral("SB_FUp"), Qt::UpArrow, this);
  SB_FUp->setGeometry(336, 105, 65, 49);
  SB_FDown = new ArrowButton(QStringLiteral("SB_FDown"), Qt::DownArrow, this);
  SB_FDown->setGeometry(336, 155, 65, 49);
  SB_QUp = new ArrowButton(QStringLiteral("SB_QUp"), Qt::UpArrow, this);
  SB_QUp->setGeometry(144, 305, 65, 49);
  SB_QDown = new ArrowButton(QStringLiteral("SB_QDown"), Qt::DownArrow, this);
  SB_QDown->setGeometry(144, 355, 65, 49);
  setBoxRange(E_Freq, QStringLiteral("Frequency in kHz, %1 to %2")
                          .arg(numtext::kHzText(InstrumentModel::kQmsRange.min),
                               numtext::kHzText(InstrumentModel::kQmsRange.max)));
  setBoxRange(E_Qu, QStringLiteral("Quality factor, %1 to %2")
                        .arg(InstrumentModel::kQualityMin)
                        .arg(InstrumentModel::kQualityMax));
  E_Freq->setAccessibleName(QStringLiteral("Frequency kHz"));
  E_Qu->setAccessibleName(QStringLiteral("Quality factor"));
  SB_FUp->setAccessibleName(QStringLiteral("Frequency up"));
  SB_FDown->setAccessibleName(QStringLiteral("Frequency down"));
  SB_QUp->setAccessibleName(QStringLiteral("Quality up"));
  SB_QDown->setAccessibleName(QStringLiteral("Quality down"));
  // An arrow key takes the path of the button: d above 0 stands for SB_FUp, anything else for
  // SB_FDown. The signal's receiver has to step the model within the emit, since the second
  // function reads the new text from the model; a queued connection would step it only later.
  E_Freq->onArrowKey = [this](int d) {
    const auto shown = steppedText(
        instruments_, [&] { emit frequencyArrowPressed(d > 0 ? SB_FUp : SB_FDown); },
        [&] { return numtext::kHzText(instruments_.frequency()); });
    emit notice(steppedNotice(shown, QStringLiteral("kHz")));
    return shown;
  };
  // No signal is needed for the quality: its handler is called with the button the key stands for,
  // because it takes the direction from its sender.
  E_Qu->onArrowKey = [this](int d) {
    const auto shown = steppedText(
        instruments_, [&] { SB_QUpMouseDown(d > 0 ? SB_QUp : SB_QDown); },
        [&] { return QString::number(instruments_.quality()); });
    emit notice(steppedNotice(shown, QStringLiteral("percent")));
    return shown;
  };
  // b is captured by value, since the lambda outlives the loop variable.
  for (ArrowButton* b : {SB_FUp, SB_FDown}) {
    connect(b, &QAbstractButton::pressed, this, [this, b] { emit frequencyArrowPressed(b); });
  }
  for (ArrowButton* b : {SB_QUp, SB_QDown}) {
    connect(b, &QAbstractButton::pressed, this, [this, b] { SB_QUpMouseDown(b); });
  }

  // The third argument of the selectors is their highest position, so 2 gives three steps and 1
  // gives two.
  TB_Freq = new TrackBar(QStringLiteral("TB_Freq"), 2, this);
  TB_Freq->setGeometry(190, 200, 115, 20);
  TB_Qu = new TrackBar(QStringLiteral("TB_Qu"), 1, this);
  TB_Qu->setGeometry(48, 400, 65, 20);
  TB_Freq->setAccessibleName(QStringLiteral("Frequency step"));
  TB_Qu->setAccessibleName(QStringLiteral("Quality step"));

  CB_Zero = new CornerButton(QStringLiteral("CB_Zero"), QStringLiteral("Zero Out"), this);
  CB_Zero->setGeometry(400, 107, 65, 94);
  connect(CB_Zero, &QAbstractButton::clicked, this, [this] { CB_ZeroClick(); });
  CB_99 = new CornerButton(QStringLiteral("CB_99"), QStringLiteral("99%"), this);
  CB_99->setGeometry(209, 307, 65, 47);
  CornerButton2 = new CornerButton(QStringLiteral("CornerButton2"), QStringLiteral("0%"), this);
  CornerButton2->setGeometry(209, 354, 65, 47);
  for (CornerButton* b : {CB_99, CornerButton2}) {
    connect(b, &QAbstractButton::clicked, this, [this, b] { CB_99Click(b); });
  }
  // Tab goes through the panel's controls in reading order.
  setTabOrder(E_Freq, TB_Freq);
  // Each call places its second widget right after its first, so the calls build on one another
  // and their order matters.
  setTabOrder(TB_Freq, CB_Zero);
  setTabOrder(CB_Zero, E_Qu);
  setTabOrder(E_Qu, TB_Qu);
  setTabOrder(TB_Qu, CB_99);
  setTabOrder(CB_99, CornerButton2);
  leaveWhenHidden(this);
}

int QmsPanel::frequencyStep() const { return InstrumentModel::qmsFrequencyStep(TB_Freq->value()); }

// Sends the typed frequency. Text that is no number leaves the model untouched, and without a
// connection it is passed over silently.
void QmsPanel::E_FreqExit() {
  InstrumentModel& m = instruments_;
  const QString text = E_Freq->text();
  // A decimal in whole kHz ("7,15") is cut to the QMS's step of 1 kHz.
  const auto typed = numtext::typedValue(text, true);
  if (!typed) {
    if (m.connected()) tellTyped(m, E_Freq, std::nullopt, notANumberNote(text));
    return;
  }
  // The bounds keep the cast defined, as a double beyond the range of int must not be converted:
  // 5e12 becomes 1000000000. They are no tuning limits; those belong to the model. A parsed 7150.9
  // goes on as 7150.
  const int kHz = static_cast<int>(std::clamp(std::trunc(*typed), -1e9, 1e9));
  if (!m.setFrequency(kHz)) {
    emit notice(notSentNotice(text));
    return;
  }
  const FrequencyRange r = m.frequencyRange();
  // Read back after the setter, so that the text shows the value the model holds and not the one
  // typed. The note below compares against *typed rather than kHz, or a cut fraction would go
  // unnoticed.
  const QString sent = numtext::kHzText(m.frequency());
  const QString note =
      changeNote(*typed, m.frequency(), r.min, r.max, sent + QStringLiteral(" kHz"),
                 QStringLiteral("the QMS's"), QStringLiteral("the QMS tunes in whole kHz"));
  if (!note.isEmpty()) {
    tellTyped(m, E_Freq, sent, note);  // the note is spoken
  } else {
    emit notice(sentNotice(sent, QStringLiteral("kHz")));
  }
}

// Follows the same path as E_FreqExit, but takes whole numbers only, so nothing has to be cut or
// clamped before the setter.
void QmsPanel::E_QuExit() {
  InstrumentModel& m = instruments_;
  const QString text = E_Qu->text();
  const auto q = numtext::wholeNumber(text);
  if (!q) {
    if (m.connected()) tellTyped(m, E_Qu, std::nullopt, notANumberNote(text));
    return;
  }
  if (!m.setQuality(*q)) {
    emit notice(notSentNotice(text));
    return;
  }
  const QString sent = QString::number(m.quality());
  // The last argument stays empty because a fraction never gets this far, so there is no rounding
  // to explain.
  const QString note =
      changeNote(*q, m.quality(), InstrumentModel::kQualityMin, InstrumentModel::kQualityMax, sent,
                 QStringLiteral("the quality factor's"), {});
  if (!note.isEmpty()) {
    tellTyped(m, E_Qu, sent, note);
  } else {
    emit notice(sentNotice(sent, QStringLiteral("percent")));
  }
}

// Any sender other than SB_FUp counts as down. The repeat timer is asked for only when the model
// reports that the step went out; with the selector on tens, SB_FDown passes -1 and 10.
void QmsPanel::frequencyArrow(QObject* sender) {
  if (instruments_.frequencyArrow(sender == SB_FUp ? 1 : -1, frequencyStep())) {
    emit arrowStepped();
  }
}

void QmsPanel::SB_QUpMouseDown(QObject* sender) {
  const int step = InstrumentModel::qualityStep(TB_Qu->value());
  if (instruments_.qualityArrow(sender == SB_QUp ? 1 : -1, step)) emit arrowStepped();
}

// The selector's step goes along, so what the button does can depend on its position.
void QmsPanel::CB_ZeroClick() { instruments_.zeroFrequency(frequencyStep()); }

// CB_99 asks for the upper end; any other sender, here CornerButton2, asks for the lower one.
void QmsPanel::CB_99Click(QObject* sender) { instruments_.qualityToEnd(sender == CB_99); }

}  // namespace tomq
