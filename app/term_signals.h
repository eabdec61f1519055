// Ends the program through the main window's ordinary closing when the desktop
// asks it to (SIGTERM at logout, SIGINT from a terminal). The signal handler only
// writes a byte into a pipe; the main thread's event loop reads it and closes the window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

namespace tomq {

class TermSignalClose : public QObject {
  Q_OBJECT
 public:
  // Installs the handlers for SIGTERM and SIGINT; one instance per process.
  explicit TermSignalClose(QWidget* window, QObject* parent = nullptr);
  ~TermSignalClose() override;

 private:
  void onSignal();
  QPointer<QWidget> window_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tomq
