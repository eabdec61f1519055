// The software update dialog TF_Update: picks a "*.BIN" image in the working
// directory, starts its upload to the KDW and shows the progress and the result.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "link/link_state.h"
#include "update/transfer_values.h"

class QEventLoop;

namespace tomq {

class MainThreadCall;
class TaskThread;

class TF_Update : public QDialog {
  Q_OBJECT
 public:
  explicit TF_Update(std::shared_ptr<LinkState> link, QWidget* parent = nullptr);
  // Ends a running transfer's task or lets it finish alone; it never touches this
  // dialog afterwards.
  ~TF_Update() override;

  // Controls
  QLabel* Label1 = nullptr;
  QWidget* Rectangle1 = nullptr;
  QGroupBox* GB_Update = nullptr;
  QRadioButton* RB_Firmware = nullptr;
  QLineEdit* E_Firmware = nullptr;
  QProgressBar* PB_Sent = nullptr;
  QLabel* L_Send = nullptr;
  QLabel* L_Bytes = nullptr;
  // Enabled by the setup dialog's Update button only while the link is up.
  QPushButton* B_Start = nullptr;
  QPushButton* B_Close = nullptr;
  QTimer* Timer = nullptr;   // the acknowledgement watchdog
  QTimer* Timer2 = nullptr;  // the memory-clearing counter

  // The chosen image file's name, looked up in the working directory.
  QString FirmwareFile;

  // Handlers (main thread)
  void FormCreate();
  void FormShow();
  void RB_FirmwareClick();
  void B_StartClick();
  void B_CloseClick();
  void TimerTimer();
  void Timer2Timer();

  // The transfer values shared with the upload task.
  TransferValues& values() { return *values_; }
  // True while B_StartClick waits for a transfer to end.
  bool transferring() const { return waitLoop_ != nullptr; }
  // True while the upload task of the last transfer has not returned.
  bool taskRunning() const;

  // A close asked for during a transfer takes effect when the transfer has ended.
  void done(int result) override;

 signals:
  // The task's display step has shown new values.
  void displayed();
  // Start has ended with this text in the bytes field ("Transfer OK!", "No File found!").
  void outcomeShown(const QString& text);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class UpdateTaskHost;
  void buildControls();
  void endEarlierTask();
  void startTask(std::shared_ptr<const QByteArray> image);
  void sendStartCommand(std::uint32_t imageSize);
  // Runs on the main thread for the task.
  void TUpSyncInvoke();
  void timerRequest(int generation, bool watchdog, bool start, int intervalMs);
  void taskFinished(int generation);
  void wakeIfEnded();

  std::shared_ptr<LinkState> link_;
  std::shared_ptr<TransferValues> values_;
  std::shared_ptr<const QByteArray> UpImage;
  std::shared_ptr<MainThreadCall> mainCall_;
  std::unique_ptr<TaskThread> task_;
  int generation_ = 0;          // one per started transfer
  int watchdogGeneration_ = 0;  // the transfer that started Timer last
  QEventLoop* waitLoop_ = nullptr;
  bool closePending_ = false;
};

}  // namespace tomq
