// The main window TF_TNX: owner of the link's life, the three instrument panels,
// the power switch, Close and Setup.
#pragma once

#include <QAbstractSlider>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

#include "link/link_state.h"
#include "link/main_thread_call.h"
#include "link/receive_task.h"
#include "panels/accessible_follow.h"
#include "panels/panel_host.h"
#include "panels/qms_panel.h"
#include "panels/tnx_panel.h"
#include "panels/turn_speech.h"
#include "panels/vbk_panel.h"

namespace tomq {

class TF_Setup;
class TF_Message;
class TF_Update;

class TF_TNX : public QWidget, public PanelHost {
  Q_OBJECT
 public:
  // `trace`, when given, records the link's traffic (the --trace option).
  explicit TF_TNX(QWidget* parent = nullptr, std::shared_ptr<ProtocolTrace> trace = nullptr);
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
  QTimer* Timer1 = nullptr;

  // What assistive technology reads of the value displays; follows each refresh.
  AccessibleFollower* accessibleDisplays = nullptr;
  // Spoken notices of the link and power state, from this window or the setup dialog.
  AccessibleAnnouncer* announcer = nullptr;
  // What a screen reader hears of the TNX's turns; follows every command and report.
  TurnSpeech* turnSpeech = nullptr;

  // The TNX knob position in steps 0..232.
  int KnobStep = 0;

  std::shared_ptr<LinkState> link_;  // the client, its template, the stop request, reported values
  // The operator's side of the instruments, over link_; keeps its knob step in KnobStep.
  std::unique_ptr<InstrumentModel> instruments_;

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

  // PanelHost
  InstrumentModel& instruments() override { return *instruments_; }
  void armRepeat() override;
  void SB_FUpMouseDown(QObject* sender) override;
  void announce(const QString& text) override;

  // The display refresh has shown another instrument set: the window is named after
  // it, the set is announced, and the knob takes a focus that went with a hidden panel.
  void showSet(kdw::InstrumentSet set);

  // A step selector of the QMS panel by its name ("TB_Freq", "TB_Qu"); null when absent.
  QAbstractSlider* stepSelector(const char* name) const;
  // Its position, 0 when absent.
  int stepPosition(const char* name) const;
  // True once the receive task has ended (after the window was closed).
  bool receiveTaskFinished() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::unique_ptr<ReceiveTask> ReceiveTask_;
  std::shared_ptr<MainThreadCall> mainCall_;

  // Stops the receive task and closes the link (the closing steps after the
  // settings write); runs at most once.
  void stopLink();
  // The shutdown write of the settings file; throws when it fails.
  void writeSettings();
  void buildControls();
  // Runs a control update on the main thread: at once when called there, else queued.
  void onMainThread(std::function<void()> update);
  // Lets the connection notifications reach this window only while it exists.
  struct Notifier;
  std::shared_ptr<Notifier> notifier_;
  bool linkStopped_ = false;
};

}  // namespace tomq
