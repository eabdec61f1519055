/*
 * Builds the VBK controls and turns the operator's acts into calls on the InstrumentModel, which
 * holds the values. Leaving an edit box parses its text, sets the value, reads back what the model
 * holds and tells the operator of any difference. Frequency arrows go out as a signal to the
 * window, which comes back through frequencyArrow, while attenuator arrows go straight to the
 * model. The bypass latch is drawn from the model's state, so a click changes the model first and
 * the button follows.
 */
#include "panels/vbk_panel.h"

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

VbkPanel::VbkPanel(InstrumentModel& instruments, QWidget* parent)
    : QFrame(parent), instruments_(instruments) {
  setObjectName(QStringLiteral("P_VBK"));
  resize(450, 529);

  Label9 = makeLabel(QStringLiteral("Label9"), QStringLiteral("VBK Control"), 36, this, kDeepPink);
  Label9->move(8, -6);
  Label9->resize(Label9->width(), Label9->height() + 12);  // room above the capitals
  Label10 = makeLabel(QStringLiteral("Label10"), QStringLiteral("Frequency MHz"), 24, this);
  Label10->move(42, 72);
  Label12 = makeLabel(QStringLiteral("Label12"), QStringLiteral("Attenuator dB"), 24, this);
  Label12->move(45, 384);

  E_FreqA = new TypingEdit(QStringLiteral("E_FreqA"), 5, this);
  E_FreqA->setGeometry(40, 107, 247, 94);
  // A placeholder until a value is shown. Setting the text sends nothing, because sending hangs on
  // onExit, which runs when the operator leaves the box.
  E_FreqA->setText(numtext::mHzText(11000));
  E_FreqA->onExit = [this] { E_FreqAExit(); };
  // Holds the reported frequency back while the operator types. TypingEdit ends the typing state
  // before it calls onExit, so the hold is already lifted when E_FreqAExit sends the value.
  E_FreqA->onTyping = [this](bool t) {
    instruments_.setHeld(InstrumentModel::Held::VbkFrequency, t);
  };
  E_Att = new TypingEdit(QStringLiteral("E_Att"), 4, this);
  E_Att->setGeometry(43, 419, 200, 94);
  E_Att->setText(QStringLiteral("99"));
  E_Att->onExit = [this] { E_AttExit(); };
  E_Att->onTyping = [this](bool t) { instruments_.setHeld(InstrumentModel::Held::Attenuator, t); };

  SB_FUpA = new ArrowButton(QStringLiteral("SB_FUpA"), Qt::UpArrow, this);
  SB_FUpA->setGeometry(287, 104, 65, 49);
  SB_FDownA = new ArrowButton(QStringLiteral("SB_FDownA"), Qt::DownArrow, this);
  SB_FDownA->setGeometry(287, 153, 65, 49);
  SB_AttUp = new ArrowButton(QStringLiteral("SB_AttUp"), Qt::UpArrow, this);
  SB_AttUp->setGeometry(243, 416, 65, 49);
  SB_AttDown = new ArrowButton(QStringLiteral("SB_AttDown"), Qt::DownArrow, this);
  SB_AttDown->setGeometry(243, 465, 65, 49);
  // The numbers are in the units of the wire, kHz here and half dB below, so a step of 10 is a
  // hundredth of a MHz and a step of 1 is half a dB.
  setBoxRange(E_FreqA,
              QStringLiteral("Frequency in MHz, %1 to %2, in steps of %3")
                  .arg(numtext::mHzText(InstrumentModel::kVbkRange.min),
                       numtext::mHzText(InstrumentModel::kVbkRange.max), numtext::mHzText(10)));
  setBoxRange(E_Att,
              QStringLiteral("Attenuator in dB, %1 to %2 in steps of %3 (the arrows %4 to %5)")
                  .arg(numtext::dbText(-InstrumentModel::kAttenuatorExtreme),
                       numtext::dbText(InstrumentModel::kAttenuatorExtreme), numtext::dbText(1),
                       numtext::dbText(InstrumentModel::kAttenuatorArrowMin),
                       numtext::dbText(InstrumentModel::kAttenuatorArrowMax)));
  E_FreqA->setAccessibleName(QStringLiteral("Frequency MHz"));
  E_Att->setAccessibleName(QStringLiteral("Attenuator dB"));
  SB_FUpA->setAccessibleName(QStringLiteral("Frequency up"));
  SB_FDownA->setAccessibleName(QStringLiteral("Frequency down"));
  SB_AttUp->setAccessibleName(QStringLiteral("Attenuator up"));
  SB_AttDown->setAccessibleName(QStringLiteral("Attenuator down"));
  // A key emits the same signal as a press of the matching button, so both take one path. The
  // returned text is put in the box, and leaving the box then sends the stepped value rather than
  // the one typed before.
  E_FreqA->onArrowKey = [this](int d) {
    const auto shown = steppedText(
        instruments_, [&] { emit frequencyArrowPressed(d > 0 ? SB_FUpA : SB_FDownA); },
        [&] { return numtext::mHzText(instruments_.frequency()); });
    emit notice(steppedNotice(shown, QStringLiteral("MHz")));
    return shown;
  };
  // The return type is spelled out because one path returns std::nullopt and the other a text,
  // which a lambda cannot deduce. Returning nothing leaves the box's text as it is.
  E_Att->onArrowKey = [this](int d) -> std::optional<QString> {
    // The arrows step nothing while bypassed.
    if (instruments_.bypassed()) {
      emit notice(QStringLiteral("bypassed, not stepped"));
      return std::nullopt;
    }
    const auto shown = steppedText(
        instruments_, [&] { SB_AttUpMouseDown(d > 0 ? SB_AttUp : SB_AttDown); },
        [&] { return numtext::dbText(instruments_.attenuator()); });
    emit notice(steppedNotice(shown, QStringLiteral("dB")));
    return shown;
  };
  // Connected to pressed rather than clicked, so the step happens as the button goes down;
  // arrowStepped can then arm the repeat while it is held.
  for (ArrowButton* b : {SB_FUpA, SB_FDownA}) {
    connect(b, &QAbstractButton::pressed, this, [this, b] { emit frequencyArrowPressed(b); });
  }
  for (ArrowButton* b : {SB_AttUp, SB_AttDown}) {
    connect(b, &QAbstractButton::pressed, this, [this, b] { SB_AttUpMouseDown(b); });
  }

  TB_FreqA = new TrackBar(QStringLiteral("TB_FreqA"), 3, this);
  TB_FreqA->setGeometry(104, 200, 161, 20);
  TB_FreqA->setAccessibleName(QStringLiteral("Frequency step"));
  connect(TB_FreqA, &QSlider::valueChanged, this, [this] { TB_FreqAChange(); });

  CB_ZeroA = new CornerButton(QStringLiteral("CB_ZeroA"), QStringLiteral("Zero Out"), this);
  CB_ZeroA->setGeometry(352, 107, 65, 94);
  connect(CB_ZeroA, &QAbstractButton::clicked, this, [this] { CB_ZeroAClick(); });
  CB_Max = new CornerButton(QStringLiteral("CB_Max"), QStringLiteral("Max"), this);
  CB_Max->setGeometry(308, 419, 65, 47);
  CB_0 = new CornerButton(QStringLiteral("CB_0"), QStringLiteral("Min"), this);
  CB_0->setGeometry(308, 466, 65, 47);
  for (CornerButton* b : {CB_Max, CB_0}) {
    connect(b, &QAbstractButton::clicked, this, [this, b] { CB_MaxClick(b); });
  }
  CB_By = new LatchButton(QStringLiteral("CB_By"), QStringLiteral("Bypass 0 - 30"), this);
  CB_By->setGeometry(56, 251, 215, 62);
  QFont big = CB_By->font();
  big.setPixelSize(24);
  CB_By->setFont(big);
  CB_TP = new CornerButton(QStringLiteral("CB_TP"), QStringLiteral("0 - 0,5"), this);
  CB_TP->setGeometry(328, 227, 89, 47);
  big.setPixelSize(18);
  CB_TP->setFont(big);
  // The cast gives both list elements one pointer type, which the loop needs to deduce the list.
  for (CornerButton* b : {static_cast<CornerButton*>(CB_By), CB_TP}) {
    connect(b, &QAbstractButton::clicked, this, [this, b] { CB_ByClick(b); });
  }
  // The latch shows the model's bypass, whoever changed it (this panel, a report, the
  // browser companion).
  connect(&instruments_, &InstrumentModel::changed, this,
          [this] { CB_By->setLatched(instruments_.bypassed()); });
  // The changed signal tells of later changes, so the state at construction is read once here.
  CB_By->setLatched(instruments_.bypassed());
  // Tab goes through the panel's controls in reading order.
  setTabOrder(E_FreqA, TB_FreqA);
  // Each call places its second control after its first, so the calls have to follow the chain
  // from front to back. A new control needs the link on both sides of it changed.
  setTabOrder(TB_FreqA, CB_ZeroA);
  setTabOrder(CB_ZeroA, CB_By);
  setTabOrder(CB_By, CB_TP);
  setTabOrder(CB_TP, E_Att);
  setTabOrder(E_Att, CB_Max);
  setTabOrder(CB_Max, CB_0);
  leaveWhenHidden(this);
}

int VbkPanel::frequencyStep() const { return InstrumentModel::vbkFrequencyStep(TB_FreqA->value()); }

void VbkPanel::E_FreqAExit() {
  InstrumentModel& m = instruments_;
  const QString text = E_FreqA->text();
  const auto kHz = numtext::readMHzAsKHz(text);
  if (!kHz) {
    // The display's own texts for the bypass and the low band send nothing, silently.
    if (m.connected() && text != QLatin1String("0-30") && text != QLatin1String("0-0,5")) {
      // Passing no text leaves what was typed in the box; the note alone says that nothing went
      // out.
      tellTyped(m, E_FreqA, std::nullopt, notANumberNote(text));
    }
    return;
  }
  // Return before reading the model back: its frequency would not be the one just typed, and the
  // note below would compare unrelated values.
  if (!m.setFrequency(*kHz)) {
    emit notice(notSentNotice(text));
    return;
  }
  // The number as typed, before it becomes whole kHz or is fitted to the tuning step. For "7,253"
  // it gives 7253 kHz; if the model then holds 7250, the two differ and the rounding note is told.
  // When no such number can be read, the parsed kHz stands in for it.
  const auto typed = numtext::typedValue(text, false);
  const FrequencyRange r = m.frequencyRange();
  // Read after setFrequency, so it is the value the model kept, not the one asked for.
  const QString sent = numtext::mHzText(m.frequency());
  const QString note =
      changeNote(typed ? *typed * 1000 : *kHz, m.frequency(), r.min, r.max,
                 sent + QStringLiteral(" MHz"), QStringLiteral("the VBK's"),
                 QStringLiteral("the VBK tunes in steps of %1 MHz").arg(numtext::mHzText(10)));
  if (!note.isEmpty()) {
    tellTyped(m, E_FreqA, sent, note);  // the note is spoken
  } else {
    emit notice(sentNotice(sent, QStringLiteral("MHz")));
  }
}

void VbkPanel::E_AttExit() {
  InstrumentModel& m = instruments_;
  const QString text = E_Att->text();
  // Counts in half dB, the unit of the model and the wire: "12,5" is 25 steps.
  const auto steps = numtext::readDbAsHalfSteps(text);
  if (!steps) {
    if (m.connected()) tellTyped(m, E_Att, std::nullopt, notANumberNote(text));
    return;
  }
  if (!m.setAttenuator(*steps)) {
    emit notice(notSentNotice(text));
    return;
  }
  const auto typed = numtext::typedValue(text, false);
  const QString sent = numtext::dbText(m.attenuator());
  // Typed dB are doubled to compare like with like. "12,3" becomes 24.6, which no whole step can
  // equal, so the rounding note is told; a value beyond an end that went out as that end is told
  // as highest or lowest. The range runs evenly either side of zero.
  const QString note =
      changeNote(typed ? *typed * 2 : *steps, m.attenuator(), -InstrumentModel::kAttenuatorExtreme,
                 InstrumentModel::kAttenuatorExtreme, sent + QStringLiteral(" dB"),
                 QStringLiteral("the attenuator's"),
                 QStringLiteral("the attenuator steps by %1 dB").arg(numtext::dbText(1)));
  if (!note.isEmpty()) {
    tellTyped(m, E_Att, sent, note);
  } else {
    emit notice(sentNotice(sent, QStringLiteral("dB")));
  }
}

void VbkPanel::TB_FreqAChange() {
  // setValue emits valueChanged and enters this slot again, which then finds 2 and does nothing
  // more.
  if (TB_FreqA->value() == 1) TB_FreqA->setValue(2);  // the comma carries no digit
}

void VbkPanel::frequencyArrow(QObject* sender) {
  // A sender other than SB_FUpA counts as down. The repeat timer is asked for when the model
  // reports a step, so a refused step does not keep repeating.
  if (instruments_.frequencyArrow(sender == SB_FUpA ? 1 : -1, frequencyStep())) {
    emit arrowStepped();
  }
}

// The model does nothing with the attenuator while the bypass is latched.
void VbkPanel::SB_AttUpMouseDown(QObject* sender) {
  if (instruments_.attenuatorArrow(sender == SB_AttUp ? 1 : -1)) emit arrowStepped();
}

void VbkPanel::CB_ZeroAClick() { instruments_.zeroFrequency(frequencyStep()); }

// True asks for the upper end, false, from CB_0, for the lower.
void VbkPanel::CB_MaxClick(QObject* sender) { instruments_.attenuatorToEnd(sender == CB_Max); }

void VbkPanel::CB_ByClick(QObject* sender) {
  // Sent whether or not the link is up; a failed write is dropped. The latch follows
  // the model (changed).
  InstrumentModel& vbk = instruments_;
  if (sender == CB_TP) {
    vbk.lowBand();
    emit notice(QStringLiteral("Low band 0 to 0,5 MHz"));
  } else {
    // Toggle first, then read: the notice below tells the new state, and in the other order it
    // would announce the old one.
    vbk.toggleBypass();
    emit notice(vbk.bypassed()
                    ? QStringLiteral("Bypass on, 0 to 30 MHz")
                    : QStringLiteral("Bypass off, %1 MHz").arg(numtext::mHzText(vbk.frequency())));
  }
}

}  // namespace tomq
