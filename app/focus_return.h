// Gives the keyboard back when one of the program's windows closes: to the window
// that is then on top of what the operator opened (the dialog under a closed dialog,
// else the main window). A window manager usually does this; without one the X
// focus would fall to the root window and every later key would be lost.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace tomq {

class FocusReturn : public QObject {
  Q_OBJECT
 public:
  // Watches every window of the application; `main` takes the keyboard when no
  // other window is left open.
  explicit FocusReturn(QWidget* main);
  ~FocusReturn() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void giveBack();

  QPointer<QWidget> main_;
  // The shown windows, the last shown last.
  std::vector<QPointer<QWidget>> shown_;
  bool pending_ = false;
};

}  // namespace tomq
