// Ends the program when the desktop asks it to (SIGTERM at logout, SIGINT from a
// terminal). Both signals are blocked in every thread and read from a signalfd by
// the main thread's event loop, which runs the program's closing and leaves every
// event loop. No other thread ever takes them, so none can hold one back.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <string>

namespace tomq {

class TermSignalClose : public QObject {
  Q_OBJECT
 public:
  // Takes over the signals; one instance per process. Make it before the windows
  // exist: a signal that comes early waits until the event loop runs.
  explicit TermSignalClose(QObject* parent = nullptr);
  ~TermSignalClose() override;

  // Blocks the signals and opens the descriptor they are read from, before any
  // thread is started (threads keep the mask of the thread that starts them) and
  // before the application object exists; signals that come before the event loop
  // runs wait for it. A signal that comes before this call ends the program the
  // default way.
  static void takeOverSignals();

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
