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
  // Installs the handlers for SIGTERM and SIGINT; one instance per process. Install
  // it before the windows exist: a signal that comes early waits in the pipe until
  // the event loop runs.
  explicit TermSignalClose(QObject* parent = nullptr);
  ~TermSignalClose() override;

  // Installs the handlers alone, before the application object exists; the signals
  // that come before the event loop runs wait in the pipe.
  static void installHandlers();

  // The window that a signal closes.
  void setWindow(QWidget* window) { window_ = window; }

 private:
  void onSignal();
  QPointer<QWidget> window_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tomq
