// The main window TF_TNX: a front-end of the session (which owns the link and the
// instrument model), with the three instrument panels, the power switch, Close and
// Setup. Its start-up reads the settings and starts the session's link; its closing
// writes the settings and stops it.
#pragma once

#include <QAbstractSlider>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

#include "app/session.h"
#include "app/setup_dialog.h"
#include "link/link_state.h"
#include "panels/accessible_follow.h"
#include "panels/qms_panel.h"
#include "panels/tnx_panel.h"
#include "panels/told_value.h"
#include "panels/turn_speech.h"
#include "panels/vbk_panel.h"

namespace tomq {

class TF_Message;
class TF_Update;

class TF_TNX : public QWidget, public SetupHost {
  Q_OBJECT
 public:
  // `session` outlives the window.
  explicit TF_TNX(Session& session, QWidget* parent = nullptr);
  ~TF_TNX() override;

  // The other windows, created after this one (the application sets them).
  TF_Message* F_Message = nullptr;
  TF_Setup* F_Setup = nullptr;
  TF_Update* F_Update = nullptr;

  // Controls
  QmsPanel* P_QMS = nullptr;
  TnxPanel* P_TNX = nullptr;
  VbkPanel* P_VBK = nullptr;
  QPushButton* B_Off = nullptr;
  QPushButton* B_Close = nullptr;
  QPushButton* B_Setup = nullptr;
  QLabel* LConnect = nullptr;
  QLabel* Label5 = nullptr;
  NoteLine* L_Note = nullptr;  // the status line: notes on values given

  // The status line's text at a first start, with no KDW3.CFG in the working folder.
  static constexpr const char* kFirstStartHint = "No KDW address yet: open Setup (F2) to enter it.";
  QTimer* Timer1 = nullptr;

  // What assistive technology reads of the value displays; follows each refresh.
  AccessibleFollower* accessibleDisplays = nullptr;
  // Spoken notices of the link and power state, from this window or the setup dialog.
  AccessibleAnnouncer* announcer = nullptr;
  // What a screen reader hears of the TNX's turns; follows every command and report.
  TurnSpeech* turnSpeech = nullptr;

  Session& session_;
  // The TNX knob position in steps 0..232, kept by the session's instrument model.
  int& KnobStep;

  std::shared_ptr<LinkState> link_;  // the session's: the client, its template, the stop
                                     // request, reported values

  // Handlers
  void FormCreate();
  void FormClose();  // throws when the settings file cannot be written
  // The closing that a termination signal asks for: as FormClose, but a failed
  // settings write does not keep the window open. Returns the write's error text,
  // empty when it succeeded; the old file stays whole either way.
  std::string closeForTermination();
  void B_CloseClick();
  void B_SetupClick();
  void TCPCConnected();
  void TCPCDisconnected();
  void B_OffClick();
  void Timer1Timer();
  void DrawKnob();

  LinkState& link() { return *link_; }

  // The instruments every handler acts on (the session's model); the panels take it.
  InstrumentModel& instruments() { return session_.instruments(); }
  // Arms the repeat timer of the arrow buttons: interval 1000 ms, enabled. The arrows'
  // handlers call it after a step went out (the panels' arrowStepped).
  void armRepeat();
  // The frequency arrow handler shared by the QMS and VBK panels: the QMS branch runs
  // while P_QMS is visible, the VBK branch otherwise (the panels' frequencyArrowPressed).
  void SB_FUpMouseDown(QObject* sender);
  // Tells a screen reader the outcome of an operator's act that no focused control
  // shows (the panels' notices, "14,50 MHz sent").
  void announce(const QString& text);

  // The display refresh has shown another instrument set: the window is named after
  // it, the set is announced, and the knob takes a focus that went with a hidden panel.
  void showSet(kdw::InstrumentSet set);

  // A step selector of the QMS panel by its name ("TB_Freq", "TB_Qu"); null when absent.
  QAbstractSlider* stepSelector(const char* name) const;
  // SetupHost. A step selector's position, 0 when absent.
  int stepPosition(const char* name) const override;
  void hidePanels() override;
  AccessibleFollower& displayFollower() override { return *accessibleDisplays; }
  AccessibleAnnouncer& noticeAnnouncer() override { return *announcer; }
  // True once the receive task has ended (after the window was closed).
  bool receiveTaskFinished() const { return session_.receiveTaskFinished(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Stops the session's link (the closing steps after the settings write); runs at
  // most once.
  void stopLink();
  // The shutdown write of the settings file; throws when it fails.
  void writeSettings();
  void buildControls();
  bool linkStopped_ = false;
  bool firstStartHint_ = false;  // the status line shows kFirstStartHint
};

}  // namespace tomq
