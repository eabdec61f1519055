#include "app/display_refresh.h"

#include "app/main_window.h"
#include "app/setup_dialog.h"
#include "link/kdw.h"
#include "panels/number_text.h"

namespace tomq {

namespace {

// An edit box takes a new text only when it differs: the same text again would
// repaint it (and reset its caret) for nothing on every report.
template <class Edit>
void showText(Edit* e, const QString& text) {
  if (e->text() != text) e->setText(text);
}

void showOnOff(TF_TNX& w, const InstrumentModel& m) {
  const bool on = m.deviceOn();
  w.B_Off->setChecked(on);
  w.B_Off->setText(on ? QStringLiteral("On") : QStringLiteral("Off"));
}

void showQms(TF_TNX& w, InstrumentModel& m, const InstrumentSnapshot& s) {
  if (m.takeSetChanged()) {
    w.P_TNX->hide();
    w.P_VBK->hide();
    w.P_QMS->show();
    w.showSet(kdw::InstrumentSet::Qms);
  }
  if (s.frequency != 0 && !w.P_QMS->E_Freq->Typing) {
    showText(w.P_QMS->E_Freq, numtext::kHzText(s.frequency));
  }
  showOnOff(w, m);
  if (!w.P_QMS->E_Qu->Typing) showText(w.P_QMS->E_Qu, QString::number(s.level));
}

void showCurrent(TF_TNX& w, const InstrumentSnapshot& s) {
  w.P_TNX->L_CurrentTNX->setText(QString::number(s.driveCurrent) + QStringLiteral(" mA"));
}

void showVbk(TF_TNX& w, InstrumentModel& m, const InstrumentSnapshot& s) {
  showCurrent(w, s);
  if (m.takeSetChanged()) {
    w.P_QMS->hide();
    w.resize(static_cast<int>(2 * w.P_TNX->width() + 20.0), w.height());
    w.P_TNX->show();
    w.P_VBK->show();
    w.showSet(kdw::InstrumentSet::TnxVbk);
  }
  VbkPanel& vbk = *w.P_VBK;
  // The attenuator box takes only its final text of the pass: the level, or "0,0"
  // while the bypass is latched. Writing both in turn would flip its text (and what a
  // screen reader is told of it) on every report while the screen shows one of them.
  QString attenuatorText = numtext::dbText(s.level);
  if (!vbk.E_FreqA->Typing) {
    if (m.bypassed()) {
      showText(vbk.E_FreqA, QStringLiteral("0-30"));
      attenuatorText = numtext::dbText(0);
    } else {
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

}  // namespace

void TReSync::Paint(TF_TNX& w, TF_Setup& setup) {
  InstrumentModel& m = w.instruments();
  const InstrumentSnapshot& s = m.snapshot();
  setup.LCnt->setText(QString::number(s.aliveCount));
  setup.LVer->setText(s.ident != 0 && w.link().linkWanted()
                          ? QStringLiteral("%1").arg(s.ident, 2, 16, QLatin1Char('0')).toUpper()
                          : QStringLiteral("XX"));
  switch (kdw::setOfIdent(s.ident)) {
    case kdw::InstrumentSet::Qms:
      showQms(w, m, s);
      break;  // the knob is not redrawn in the QMS set
    case kdw::InstrumentSet::TnxVbk:
      showVbk(w, m, s);
      showOnOff(w, m);
      w.DrawKnob();
      break;
    default:
      showTnxAlone(w, m, s);
      showOnOff(w, m);
      w.DrawKnob();
      break;
  }
  w.turnSpeech->update(w.instruments().sentDirection(), w.instruments().snapshot().position);
  w.accessibleDisplays->refreshed();
}

void TReSync::Invoke(TF_TNX& w, TF_Setup& setup) {
  w.instruments().takeReports();
  Paint(w, setup);
}

}  // namespace tomq
