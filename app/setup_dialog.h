// The setup dialog TF_Setup: the KDW's address, Connect / Disconnect with the
// connect progress, the alive counter and version of the KDW, and the way to the
// software update dialog. Shown without blocking the main window; its Close button
// is the only way to close it.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <string>

namespace tomq {

class LinkState;
class Session;
class TF_Update;
class AccessibleFollower;
class AccessibleAnnouncer;

// What the setup dialog needs of the window that opens it.
class SetupHost {
 public:
  virtual ~SetupHost() = default;
  // Disconnect: the instrument panels go and the window becomes narrow.
  virtual void hidePanels() = 0;
  // A step selector's position of the QMS panel ("TB_Freq", "TB_Qu"), for the settings.
  virtual int stepPosition(const char* name) const = 0;
  // What assistive technology reads of the displays, and the spoken notices.
  virtual AccessibleFollower& displayFollower() = 0;
  virtual AccessibleAnnouncer& noticeAnnouncer() = 0;
};

class TF_Setup : public QDialog {
  Q_OBJECT
 public:
  // `session` and `host` outlive the dialog; the dialog is centred on its parent.
  TF_Setup(Session& session, SetupHost& host, QWidget* parent = nullptr);

  // The software update dialog that Update opens (set once it exists).
  TF_Update* F_Update = nullptr;

  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* E_HDD = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* LCnt = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* LVer = nullptr;
  QProgressBar* PB_Con = nullptr;
  QPushButton* B_Connect = nullptr;
  QPushButton* B_Close = nullptr;
  QPushButton* B_Update = nullptr;
  QTimer* Timer1 = nullptr;

  // Handlers
  void B_ConnectClick();
  void Timer1Timer();
  void B_CloseClick();  // throws when the settings file cannot be written
  void B_UpdateClick();

  // Reactions to the main window's connection notifications (main thread).
  void LinkConnected();
  void LinkDisconnected();

  // What Alt+A says: the link state, the alive counter and the version.
  QString stateText() const;

 public slots:
  // The dialog's own Escape does nothing: Escape is its Close button's shortcut,
  // and closes it only as that button does.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Sets TCPC's Host and the working client's Host to the address field, holding ClientLock.
  void applyAddress();

  Session& session_;
  SetupHost& main_;
  bool closingByButton_ = false;
};

// Sets the template's and the working client's host, holding ClientLock.
void applyHost(LinkState& link, const std::string& host);

}  // namespace tomq
