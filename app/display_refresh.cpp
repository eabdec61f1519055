#include "app/display_refresh.h"

#include "app/main_window.h"
#include "app/setup_dialog.h"
#include "link/kdw.h"
#include "panels/number_text.h"

namespace tomq {

namespace {

// Above or below these the VBK reports its bypass.
constexpr int kBypassAbove = 30000;
constexpr int kBypassBelow = 500;

// An edit box takes a new text only when it differs: the same text again would
// repaint it (and reset its caret) for nothing on every report.
template <class Edit>
void showText(Edit* e, const QString& text) {
  if (e->text() != text) e->setText(text);
}

void showOnOff(TF_TNX& w, InstrumentModel& m, bool on) {
  w.B_Off->setChecked(on);
  w.B_Off->setText(on ? QStringLiteral("On") : QStringLiteral("Off"));
  m.adoptPower(on);
}

void showQms(TF_TNX& w, InstrumentModel& m, const InstrumentSnapshot& s) {
  m.adoptRange(kdw::InstrumentSet::Qms);
  if (m.takeSetChanged()) {
    w.P_TNX->hide();
    w.P_VBK->hide();
    w.P_QMS->show();
    w.showSet(kdw::InstrumentSet::Qms);
  }
  if (s.frequency != 0) {
    m.adoptFrequency(s.frequency);
    if (!w.P_QMS->E_Freq->Typing) showText(w.P_QMS->E_Freq, numtext::kHzText(s.frequency));
    showOnOff(w, m, true);
  } else {
    showOnOff(w, m, false);
  }
  m.adoptQuality(s.level);
  if (!w.P_QMS->E_Qu->Typing) showText(w.P_QMS->E_Qu, QString::number(s.level));
}

void showCurrent(TF_TNX& w, const InstrumentSnapshot& s) {
  w.P_TNX->L_CurrentTNX->setText(QString::number(s.driveCurrent) + QStringLiteral(" mA"));
}

void showVbk(TF_TNX& w, InstrumentModel& m, const InstrumentSnapshot& s) {
  m.adoptRange(kdw::InstrumentSet::TnxVbk);
  showCurrent(w, s);
  if (m.takeSetChanged()) {
    w.P_QMS->hide();
    w.resize(static_cast<int>(2 * w.P_TNX->width() + 20.0), w.height());
    w.P_TNX->show();
    w.P_VBK->show();
    w.showSet(kdw::InstrumentSet::TnxVbk);
  }
  VbkPanel& vbk = *w.P_VBK;
  m.adoptAttenuator(s.level);
  // The attenuator box takes only its final text of the pass: the level, or "0,0"
  // while the bypass is latched. Writing both in turn would flip its text (and what a
  // screen reader is told of it) on every report while the screen shows one of them.
  QString attenuatorText = numtext::dbText(s.level);
  if (!vbk.E_FreqA->Typing) {
    if (s.frequency > kBypassAbove || s.frequency < kBypassBelow) {
      showText(vbk.E_FreqA, QStringLiteral("0-30"));
      attenuatorText = QStringLiteral("0,0");
      m.adoptBypass(true);  // the panel's latch follows the model
    } else {
      m.adoptBypass(false);
      m.adoptFrequency(s.frequency);
      showText(vbk.E_FreqA, s.frequency == InstrumentModel::kLowBandFrequency
                                ? QStringLiteral("0-0,5")
                                : numtext::mHzText(s.frequency));
    }
  }
  // What the operator is typing in the attenuator box stays as typed.
  if (!vbk.E_Att->Typing) showText(vbk.E_Att, attenuatorText);
}

void showTnxAlone(TF_TNX& w, InstrumentModel& m, const InstrumentSnapshot& s) {
  showCurrent(w, s);
  if (m.takeSetChanged()) {
    w.P_QMS->hide();
    w.P_VBK->hide();
    w.P_TNX->show();
    w.showSet(kdw::InstrumentSet::TnxAlone);
  }
}

void showKnob(TF_TNX& w, InstrumentModel& m, const InstrumentSnapshot& s) {
  if (s.position != 0) {
    m.adoptKnobStep(s.position);
    showOnOff(w, m, true);
  } else {
    showOnOff(w, m, false);
  }
  w.DrawKnob();
}

void showReported(TF_TNX& w, TF_Setup& setup) {
  InstrumentModel& m = w.instruments();
  const InstrumentSnapshot& s = m.refresh();
  setup.LCnt->setText(QString::number(s.aliveCount));
  setup.LVer->setText(s.ident != 0 && w.link().linkWanted()
                          ? QStringLiteral("%1").arg(s.ident, 2, 16, QLatin1Char('0')).toUpper()
                          : QStringLiteral("XX"));
  switch (kdw::setOfIdent(s.ident)) {
    case kdw::InstrumentSet::Qms:
      showQms(w, m, s);
      return;  // the knob is not redrawn in the QMS set
    case kdw::InstrumentSet::TnxVbk:
      showVbk(w, m, s);
      break;
    default:
      showTnxAlone(w, m, s);
      break;
  }
  showKnob(w, m, s);
}

}  // namespace

void TReSync::Invoke(TF_TNX& w, TF_Setup& setup) {
  showReported(w, setup);
  w.turnSpeech->update(w.instruments().sentDirection(), w.instruments().snapshot().position);
  w.accessibleDisplays->refreshed();
}

}  // namespace tomq
