// The main window's handlers that serve all instrument panels: the power switch,
// the repeat timer of the arrow buttons and the shared frequency arrow.
#include <array>

#include "app/main_window.h"
#include "app/setup_dialog.h"

namespace tomq {

namespace {
constexpr int kFirstRepeatMs = 1000;
constexpr int kRepeatMs = 200;
constexpr int kSetupIdleMs = 10;
}  // namespace

void TF_TNX::B_OffClick() { instruments().togglePower(); }

void TF_TNX::Timer1Timer() {
  // The arrow buttons in the order the timer serves them; only the first one held
  // is served per tick.
  const std::array<std::pair<QAbstractButton*, void (*)(TF_TNX&, QObject*)>, 8> arrows{{
      {P_QMS->SB_FUp, [](TF_TNX& w, QObject* s) { w.SB_FUpMouseDown(s); }},
      {P_QMS->SB_FDown, [](TF_TNX& w, QObject* s) { w.SB_FUpMouseDown(s); }},
      {P_QMS->SB_QUp, [](TF_TNX& w, QObject* s) { w.P_QMS->SB_QUpMouseDown(s); }},
      {P_QMS->SB_QDown, [](TF_TNX& w, QObject* s) { w.P_QMS->SB_QUpMouseDown(s); }},
      {P_VBK->SB_FUpA, [](TF_TNX& w, QObject* s) { w.SB_FUpMouseDown(s); }},
      {P_VBK->SB_FDownA, [](TF_TNX& w, QObject* s) { w.SB_FUpMouseDown(s); }},
      {P_VBK->SB_AttUp, [](TF_TNX& w, QObject* s) { w.P_VBK->SB_AttUpMouseDown(s); }},
      {P_VBK->SB_AttDown, [](TF_TNX& w, QObject* s) { w.P_VBK->SB_AttUpMouseDown(s); }},
  }};
  for (const auto& [button, handler] : arrows) {
    if (button->isDown()) {
      handler(*this, button);
      Timer1->setInterval(kRepeatMs);
      return;
    }
  }
  if (F_Setup && F_Setup->isVisible()) {
    Timer1->setInterval(kSetupIdleMs);
  } else {
    Timer1->stop();
  }
}

void TF_TNX::armRepeat() {
  Timer1->setTimerType(Qt::PreciseTimer);
  Timer1->setInterval(kFirstRepeatMs);
  Timer1->start();
}

void TF_TNX::SB_FUpMouseDown(QObject* sender) {
  if (P_QMS->isVisibleTo(this)) {
    P_QMS->frequencyArrow(sender);
  } else {
    P_VBK->frequencyArrow(sender);
  }
}

void TF_TNX::DrawKnob() { P_TNX->DrawKnob(); }

}  // namespace tomq
