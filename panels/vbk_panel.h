// The VBK instrument panel (P_VBK): frequency in MHz (command 0xB0, sent in kHz),
// attenuator in dB (command 0xB4, sent in half-dB steps), the bypass latch
// "Bypass 0 - 30" and the low band "0 - 0,5".
#pragma once

#include <QFrame>
#include <QLabel>

#include "instruments/instrument_model.h"
#include "panels/panel_widgets.h"
#include "panels/typing_edit.h"

namespace tomq {

class VbkPanel : public QFrame {
  Q_OBJECT
 public:
  // `instruments` outlives the panel.
  explicit VbkPanel(InstrumentModel& instruments, QWidget* parent = nullptr);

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

 signals:
  // The frequency arrow handler shared with the QMS panel is to run with `sender`
  // (SB_FUpA or SB_FDownA): either arrow was pressed, or an Up or Down key stepped E_FreqA.
  // The window that carries both panels runs it (this panel's branch is frequencyArrow).
  void frequencyArrowPressed(QObject* sender);
  // An arrow's step went out: the repeat timer of the arrows is to be armed.
  void arrowStepped();
  // A short notice for a screen reader of an operator's act that no focused control
  // shows ("14,50 MHz sent").
  void notice(const QString& text);

 private:
  InstrumentModel& instruments_;
};

}  // namespace tomq
