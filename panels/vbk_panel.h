// The VBK instrument panel (P_VBK): frequency in MHz (command 0xB0, sent in kHz),
// attenuator in dB (command 0xB4, sent in half-dB steps), the bypass latch
// "Bypass 0 - 30" and the low band "0 - 0,5".
#pragma once

#include <QFrame>
#include <QLabel>

#include "panels/panel_host.h"
#include "panels/panel_widgets.h"
#include "panels/typing_edit.h"

namespace tomq {

class VbkPanel : public QFrame {
  Q_OBJECT
 public:
  VbkPanel(PanelHost& host, QWidget* parent = nullptr);

  TypingEdit* E_FreqA = nullptr;
  TypingEdit* E_Att = nullptr;
  ArrowButton* SB_FUpA = nullptr;
  ArrowButton* SB_FDownA = nullptr;
  ArrowButton* SB_AttUp = nullptr;
  ArrowButton* SB_AttDown = nullptr;
  TrackBar* TB_FreqA = nullptr;  // 0: MHz units, (1: the comma), 2: tenths, 3: hundredths
  CornerButton* CB_ZeroA = nullptr;
  CornerButton* CB_Max = nullptr;
  CornerButton* CB_0 = nullptr;   // "Min"
  LatchButton* CB_By = nullptr;   // bypass latch
  CornerButton* CB_TP = nullptr;  // low band
  QLabel* Label9 = nullptr;
  QLabel* Label10 = nullptr;
  QLabel* Label12 = nullptr;

  // The value the bypass button selects on the wire, and the low band.
  static constexpr int kBypassFrequency = InstrumentModel::kBypassFrequency;
  static constexpr int kLowBandFrequency = InstrumentModel::kLowBandFrequency;

  void E_FreqAExit();
  void E_AttExit();
  void TB_FreqAChange();
  // The VBK branch of the shared frequency arrow handler.
  void frequencyArrow(QObject* sender);
  void SB_AttUpMouseDown(QObject* sender);
  void CB_ZeroAClick();
  void CB_MaxClick(QObject* sender);
  void CB_ByClick(QObject* sender);

  // The frequency step in kHz that the step selector's position stands for.
  int frequencyStep() const;

 private:
  PanelHost& host_;
};

}  // namespace tomq
