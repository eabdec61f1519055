/*
 * Gives the browser companion access to the main window's instruments. snapshot() gathers the
 * reported values and the window's own settings into one Snapshot. perform() carries out one
 * Command, partly by calling the panels' button and key handlers as if they had been pressed,
 * partly through the instrument model. The window's refreshed signal calls the change listener,
 * which gets no data, so the receiver has to call snapshot() for the new values.
 */
#include "app/web_instruments.h"

#include <algorithm>

#include "app/main_window.h"
#include "link/kdw.h"
#include "remote/rot_commands.h"

namespace tomq {

namespace {

using Kind = web::Command::Kind;

web::InstrumentSet webSet(remote::InstrumentSet set) {
  switch (set) {
    case remote::InstrumentSet::Qms:
      return web::InstrumentSet::Qms;
    case remote::InstrumentSet::TnxVbk:
      return web::InstrumentSet::TnxVbk;
    case remote::InstrumentSet::TnxAlone:
      return web::InstrumentSet::TnxAlone;
    case remote::InstrumentSet::None:
      break;
  }
  return web::InstrumentSet::None;
}

int qtKey(web::Command::Key key) {
  switch (key) {
    case web::Command::Key::Right:
      return Qt::Key_Right;
    case web::Command::Key::Left:
      return Qt::Key_Left;
    case web::Command::Key::Up:
      return Qt::Key_Up;
    case web::Command::Key::Down:
      return Qt::Key_Down;
    case web::Command::Key::PageUp:
      return Qt::Key_PageUp;
    case web::Command::Key::PageDown:
      return Qt::Key_PageDown;
    case web::Command::Key::Home:
      return Qt::Key_Home;
  }
  // Reached for a value outside the enum. Without a default label, compilers can warn when a new
  // key has no case.
  return Qt::Key_unknown;
}

}  // namespace

WebInstruments::WebInstruments(TF_TNX& window) : window_(window), panels_(window.instruments()) {
  // WebInstruments is no QObject, so Qt cannot end this connection together with it. The handle is
  // kept for the destructor; without that disconnect, a later refresh would call into a destroyed
  // object.
  refreshed_ = QObject::connect(&window, &TF_TNX::refreshed, [this] {
    if (listener_) listener_();
  });
}

WebInstruments::~WebInstruments() { QObject::disconnect(refreshed_); }

void WebInstruments::setChangeListener(std::function<void()> listener) {
  listener_ = std::move(listener);
}

web::Snapshot WebInstruments::snapshot() {
  InstrumentModel& m = window_.instruments();
  const InstrumentSnapshot reported = m.readReported();
  web::Snapshot s;
  s.connected = panels_.connected();
  s.set = webSet(panels_.instrumentSet());
  s.on = m.deviceOn();
  s.step = reported.position;
  s.knobStep = m.knobStep();
  // The angle follows the knob's step, not the reported position in s.step, so the two can
  // disagree.
  s.degrees = kdw::stepDegrees(m.knobStep());
  s.currentMa = reported.driveCurrent;
  s.frequencyKHz = reported.frequency;
  s.frequencyMin = m.frequencyRange().min;
  s.frequencyMax = m.frequencyRange().max;
  // The level report is the quality factor in the QMS set and the attenuator beside the TNX.
  s.quality = s.set == web::InstrumentSet::Qms ? reported.level : 0;
  s.attenuatorHalfDb = s.set == web::InstrumentSet::TnxVbk ? reported.level : 0;
  s.bypass = window_.P_VBK->CB_By->latched();
  s.alive = reported.aliveCount;
  return s;
}

bool WebInstruments::perform(const web::Command& c) {
  // Read once, before the command runs. The cases that end in "return up" report that the link was
  // connected at that moment, not that the handler changed anything, and they call the handler
  // even when the link is down.
  const bool up = panels_.connected();
  TnxPanel& tnx = *window_.P_TNX;
  QmsPanel& qms = *window_.P_QMS;
  VbkPanel& vbk = *window_.P_VBK;
  switch (c.kind) {
    case Kind::TurnTo:
      return panels_.setDirection(remote::stepForAzimuth(c.degrees));
    case Kind::KnobKey:
      if (!up) return false;
      tnx.S_GeberKeyDown(tnx.S_Geber, qtKey(c.key), {});
      return true;
    case Kind::SetFrequency:
      return panels_.setFrequency(c.value);
    case Kind::FrequencyArrow:
      return frequencyArrow(c.up, c.value);
    case Kind::ZeroOut:
      return zeroOut(c.value);
    case Kind::SetQuality:
      return setQuality(c.value);
    case Kind::QualityArrow:
      // The command's value is the step here: from a quality q, down with 5 asks for q - 5, and a
      // result beyond a limit becomes that limit.
      return setQuality(std::clamp(window_.instruments().quality() + (c.up ? c.value : -c.value),
                                   InstrumentModel::kQualityMin, InstrumentModel::kQualityMax));
    case Kind::QualityPreset:
      // The handler receives the button as its sender: up stands for CB_99, down for
      // CornerButton2. The cast gives both branches one pointer type.
      qms.CB_99Click(c.up ? static_cast<QObject*>(qms.CB_99) : qms.CornerButton2);
      return up;
    case Kind::SetAttenuator:
      return setAttenuator(c.value);
    case Kind::AttenuatorArrow:
      // While the bypass is latched, the arrows and the extremes are refused before their button
      // handlers run.
      if (vbk.CB_By->latched()) return false;
      vbk.SB_AttUpMouseDown(c.up ? vbk.SB_AttUp : vbk.SB_AttDown);
      return up;
    case Kind::AttenuatorExtreme:
      if (vbk.CB_By->latched()) return false;
      vbk.CB_MaxClick(c.up ? static_cast<QObject*>(vbk.CB_Max) : vbk.CB_0);
      return up;
    case Kind::Bypass:
      vbk.CB_ByClick(vbk.CB_By);
      return up;
    case Kind::LowBand:
      // Shares the bypass handler; the button passed in tells the two apart.
      vbk.CB_ByClick(vbk.CB_TP);
      return up;
    case Kind::Power:
      window_.B_OffClick();
      return up;
  }
  return false;
}

// As the frequency arrows do, with the step the page's selector chose. True when the
// link was up.
bool WebInstruments::frequencyArrow(bool upwards, int stepKHz) {
  InstrumentModel& m = window_.instruments();
  // The direction goes in as a sign: up with a step of 5 passes (1, 5), down passes (-1, 5).
  return m.link().whenConnected([&] { m.frequencyArrow(upwards ? 1 : -1, stepKHz); });
}

// As "Zero Out" does, with the page's step.
bool WebInstruments::zeroOut(int stepKHz) { return window_.instruments().zeroFrequency(stepKHz); }

// As leaving the quality box with that number does.
bool WebInstruments::setQuality(int percent) { return window_.instruments().setQuality(percent); }

// As leaving the attenuator box with that value does.
bool WebInstruments::setAttenuator(int halfDb) {
  return window_.instruments().setAttenuator(halfDb);
}

}  // namespace tomq
