// The QMS instrument panel (P_QMS): frequency in kHz (command 0xB0) and quality
// factor 0..99 (command 0xB2), typed, stepped with the arrows or set by the quick
// buttons. Every change goes out at once; the values live in the link state.
#pragma once

#include <QFrame>
#include <QLabel>

#include "instruments/instrument_model.h"
#include "panels/panel_widgets.h"
#include "panels/typing_edit.h"

namespace tomq {

class QmsPanel : public QFrame {
  Q_OBJECT
 public:
  // `instruments` outlives the panel.
  explicit QmsPanel(InstrumentModel& instruments, QWidget* parent = nullptr);

  TypingEdit* E_Freq = nullptr;
  TypingEdit* E_Qu = nullptr;
  ArrowButton* SB_FUp = nullptr;
  ArrowButton* SB_FDown = nullptr;
  ArrowButton* SB_QUp = nullptr;
  ArrowButton* SB_QDown = nullptr;
  TrackBar* TB_Freq = nullptr;  // 0..2: hundreds, tens, units of kHz
  TrackBar* TB_Qu = nullptr;    // 0..1: tens, units
  CornerButton* CB_Zero = nullptr;
  CornerButton* CB_99 = nullptr;
  CornerButton* CornerButton2 = nullptr;  // "0%"
  QLabel* Label6 = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* L_CurrentQMS = nullptr;

  void E_FreqExit();
  void E_QuExit();
  // The QMS branch of the shared frequency arrow handler.
  void frequencyArrow(QObject* sender);
  void SB_QUpMouseDown(QObject* sender);
  void CB_ZeroClick();
  void CB_99Click(QObject* sender);

  // The frequency step in kHz that the step selector's position stands for.
  int frequencyStep() const;

 signals:
  // The frequency arrow handler shared with the VBK panel is to run with `sender`
  // (SB_FUp or SB_FDown): either arrow was pressed, or an Up or Down key stepped E_Freq.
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
