/*
 * Keeps the login as two keys of an INI file read and written through QSettings. Saving narrows
 * the file's permissions before the password is written and sets them again afterwards.
 */
#include "mqtt/credentials.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace tomq::mqtt {

namespace {
const QString kUser = QStringLiteral("Mqtt/user");
const QString kPassword = QStringLiteral("Mqtt/password");
}  // namespace

std::optional<Login> loadLogin(const QString& path) {
  if (!QFileInfo::exists(path)) return std::nullopt;
  const QSettings s(path, QSettings::IniFormat);
  Login l{s.value(kUser).toString(), s.value(kPassword).toString()};
  // A password without a user name counts as no login.
  if (l.user.isEmpty()) return std::nullopt;
  return l;
}

bool saveLogin(const QString& path, const Login& login) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  // Whatever QSettings writes (a new file, its temporary copy) is the owner's alone.
  const mode_t saved = umask(077);
  bool ok = true;
  {
    QFile f(path);
    // The umask affects new files only, so an existing one is narrowed here; if that fails,
    // nothing is written.
    if (f.exists()) ok = f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  if (ok) {
    QSettings s(path, QSettings::IniFormat);
    if (login.user.isEmpty()) {
      s.remove(QStringLiteral("Mqtt"));
    } else {
      s.setValue(kUser, login.user);
      s.setValue(kPassword, login.password);
    }
    // Writes now, while the umask still holds, and makes status() tell how the write went.
    s.sync();
    ok = s.status() == QSettings::NoError;
  }
  umask(saved);
  return ok && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace tomq::mqtt
