// The message dialog TF_Message: one warning text under "Attention!", shown modally
// until the operator acknowledges it with its visible button.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tomq {

class TF_Message : public QDialog {
  Q_OBJECT
 public:
  // Results of exec(): the modal result of the button that closed the dialog.
  static constexpr int ResultOk = QDialog::Accepted;  // B_Shutdown
  static constexpr int ResultClose = 2;               // B_OK, B_Cancel

  explicit TF_Message(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  QFrame* Rectangle1 = nullptr;
  QLineEdit* Message = nullptr;
  QPushButton* B_OK = nullptr;
  QPushButton* B_Shutdown = nullptr;
  QPushButton* B_Cancel = nullptr;

  // Shared click handler of the three buttons: closes with the sender's modal result.
  void B_OKClick(QPushButton* sender);

 public slots:
  void reject() override;  // Escape does not close the dialog: it has no Close button

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool closingByButton_ = false;
};

}  // namespace tomq
