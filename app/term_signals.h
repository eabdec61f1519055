// Ends the program when the desktop asks it to (SIGTERM at logout, SIGINT from a
// terminal). The signal handler only writes a byte into a pipe; the main thread's
// event loop reads it, runs the program's closing and leaves every event loop.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <string>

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

  // The closing that the first signal runs. It returns what went wrong (empty when
  // nothing did); a failure is reported on standard error and the program then ends
  // with exit status 1, else with 0. Later signals change nothing.
  void setClosing(std::function<std::string()> closing) { closing_ = std::move(closing); }

 private:
  void onSignal();
  std::function<std::string()> closing_;
  QSocketNotifier* notifier_ = nullptr;
  bool ending_ = false;
};

}  // namespace tomq
