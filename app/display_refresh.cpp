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

void showOnOff(TF_TNX& w, LinkState& link, bool on) {
  w.B_Off->setChecked(on);
  w.B_Off->setText(on ? QStringLiteral("On") : QStringLiteral("Off"));
  link.DeviceOn = on;
}

void showQms(TF_TNX& w, LinkState& link) {
  link.FrequencyMin = 130;
  link.FrequencyMax = 11000;
  if (link.IdentChanged.exchange(0) != 0) {
    w.P_TNX->hide();
    w.P_VBK->hide();
    w.P_QMS->show();
  }
  const int frequency = link.ReportedFrequency.load();
  if (frequency != 0) {
    link.FrequencyValue = frequency;
    if (!w.P_QMS->E_Freq->Typing) showText(w.P_QMS->E_Freq, numtext::kHzText(frequency));
    showOnOff(w, link, true);
  } else {
    showOnOff(w, link, false);
  }
  const int level = link.ReportedLevel.load();
  link.QualityValue = level;
  if (!w.P_QMS->E_Qu->Typing) showText(w.P_QMS->E_Qu, QString::number(level));
}

void showCurrent(TF_TNX& w, LinkState& link) {
  w.P_TNX->L_CurrentTNX->setText(QString::number(link.DriveCurrent.load()) + QStringLiteral(" mA"));
}

void showVbk(TF_TNX& w, LinkState& link) {
  link.FrequencyMin = 490;
  link.FrequencyMax = 30010;
  showCurrent(w, link);
  if (link.IdentChanged.exchange(0) != 0) {
    w.P_QMS->hide();
    w.resize(static_cast<int>(2 * w.P_TNX->width() + 20.0), w.height());
    w.P_TNX->show();
    w.P_VBK->show();
  }
  VbkPanel& vbk = *w.P_VBK;
  const int level = link.ReportedLevel.load();
  link.AttenuatorValue = level;
  if (!vbk.E_Att->Typing) showText(vbk.E_Att, numtext::dbText(level));
  if (!vbk.E_FreqA->Typing) {
    const int frequency = link.ReportedFrequency.load();
    if (frequency > kBypassAbove || frequency < kBypassBelow) {
      showText(vbk.E_FreqA, QStringLiteral("0-30"));
      // What the operator is typing in the attenuator box stays as typed.
      if (!vbk.E_Att->Typing) showText(vbk.E_Att, QStringLiteral("0,0"));
      vbk.CB_By->setLatched(true);
    } else {
      vbk.CB_By->setLatched(false);
      link.FrequencyValue = frequency;
      showText(vbk.E_FreqA, frequency == VbkPanel::kLowBandFrequency ? QStringLiteral("0-0,5")
                                                                      : numtext::mHzText(frequency));
      if (!vbk.E_Att->Typing) showText(vbk.E_Att, numtext::dbText(level));
    }
  }
}

void showTnxAlone(TF_TNX& w, LinkState& link) {
  showCurrent(w, link);
  if (link.IdentChanged.exchange(0) != 0) {
    w.P_QMS->hide();
    w.P_VBK->hide();
    w.P_TNX->show();
  }
}

void showKnob(TF_TNX& w, LinkState& link) {
  const int position = link.ReportedPosition.load();
  if (position != 0) {
    w.KnobStep = position;
    showOnOff(w, link, true);
  } else {
    showOnOff(w, link, false);
  }
  w.DrawKnob();
}

void showReported(TF_TNX& w, TF_Setup& setup) {
  LinkState& link = w.link();
  setup.LCnt->setText(QString::number(link.AliveCount.load()));
  const std::uint8_t ident = link.DeviceIdent.load();
  setup.LVer->setText(ident != 0 && link.LinkWanted.load()
                          ? QStringLiteral("%1").arg(ident, 2, 16, QLatin1Char('0')).toUpper()
                          : QStringLiteral("XX"));
  switch (kdw::setOfIdent(ident)) {
    case kdw::InstrumentSet::Qms:
      showQms(w, link);
      return;  // the knob is not redrawn in the QMS set
    case kdw::InstrumentSet::TnxVbk:
      showVbk(w, link);
      break;
    default:
      showTnxAlone(w, link);
      break;
  }
  showKnob(w, link);
}

}  // namespace

void TReSync::Invoke(TF_TNX& w, TF_Setup& setup) {
  showReported(w, setup);
  w.accessibleDisplays->refreshed();
}

}  // namespace tomq
