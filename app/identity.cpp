#include "app/identity.h"

#include <QApplication>
#include <QIcon>

namespace tomq {

void applyIdentity(QApplication& app, const char* version) {
  // The class part of WM_CLASS; the instance part is the program's file name.
  QApplication::setApplicationName(QStringLiteral("TOMQ"));
  QApplication::setApplicationDisplayName(QStringLiteral("TOMQ"));
  QApplication::setApplicationVersion(QString::fromLatin1(version));
  QGuiApplication::setDesktopFileName(QStringLiteral("tomq"));
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/tomq/tomq-%1.png").arg(size), QSize(size, size));
  app.setWindowIcon(icon);
}

}  // namespace tomq
