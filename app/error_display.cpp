/*
 * Catches what escapes a handler and shows it, through the installed hook if there is one, else in
 * a message box. Event delivery takes the same path, and an event whose handler threw is reported
 * to Qt as not handled.
 */
#include "app/error_display.h"

#include <QMessageBox>
#include <exception>

namespace tomq {

namespace {

// Built on first use, and empty until a hook is set; empty selects the message box.
ErrorDisplay& display() {
  static ErrorDisplay current;
  return current;
}

}  // namespace

void showStandardError(const QString& message) {
  if (display()) {
    display()(message);
    return;
  }
  QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), message);
}

ErrorDisplay setErrorDisplay(ErrorDisplay d) {
  ErrorDisplay old = std::move(display());
  display() = std::move(d);
  return old;
}

bool runHandler(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& e) {
    showStandardError(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    showStandardError(QString());
  }
  return false;
}

TomqApplication::TomqApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TomqApplication::notify(QObject* receiver, QEvent* event) {
  bool result = false;
  runHandler([&] { result = QApplication::notify(receiver, event); });
  return result;
}

}  // namespace tomq
