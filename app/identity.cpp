#include "app/identity.h"

#include <QApplication>
#include <QIcon>

namespace tomq {

void applyIdentity(QApplication& app, const char* version) {
  // The class part of WM_CLASS; the instance part is the program's file name. It is
  // also the display name: a window without a caption of its own (the main window)
  // shows it in its title bar and the task switcher. No separate display name is set,
  // since the window system would then append it to every caption, and the dialogs'
  // blank captions must stay blank.
  QApplication::setApplicationName(QStringLiteral("TOMQ"));
  QApplication::setApplicationVersion(QString::fromLatin1(version));
  QGuiApplication::setDesktopFileName(QStringLiteral("org.tomq.tomq"));
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/tomq/tomq-%1.png").arg(size), QSize(size, size));
  app.setWindowIcon(icon);
}

}  // namespace tomq
