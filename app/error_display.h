// The application's standard error display: an error that escapes a handler is
// shown in a message box and the program goes on.
#pragma once

#include <QApplication>
#include <QString>
#include <functional>

namespace tomq {

// Shows the message of an error that ended a handler.
void showStandardError(const QString& message);

// How errors are shown; the default is a critical message box. Tests install their
// own to capture the messages. Returns the hook that was installed before.
using ErrorDisplay = std::function<void(const QString&)>;
ErrorDisplay setErrorDisplay(ErrorDisplay display);

// Runs a handler; an exception that escapes it goes to the standard error display
// (an unknown one with an empty message). Returns true when the handler finished.
bool runHandler(const std::function<void()>& handler);

// The application object: every event is delivered through runHandler, so an
// exception escaping any event handler is shown instead of ending the program.
class TomqApplication : public QApplication {
 public:
  TomqApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace tomq
