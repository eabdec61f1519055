/*
 * Turns a password into a salted PBKDF2 hash, checks a password against one, and keeps the hash as
 * one text entry in the settings file. hashPassword() and verifyPassword() share derive(), so the
 * same password, salt and count give the same key. The stored text carries its own salt and count,
 * so a changed default leaves older entries usable. loadPasswordHash() returns only what decode()
 * accepts.
 */
#include "web/password.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>

namespace tomq::web {

namespace {
constexpr char kScheme[] = "pbkdf2-sha256";
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
constexpr int kMinIterations = 1000;
constexpr int kMaxIterations = 100000000;
const QString kKey = QStringLiteral("Web/password");

// PBKDF2-HMAC-SHA256 by the TLS library, about six times as fast as Qt's own on the
// same iterations: a login waits less, and an attacker's offline work is the same.
QByteArray derive(const QByteArray& password, const QByteArray& salt, int iterations) {
  QByteArray key(kKeyBytes, '\0');
  // OpenSSL returns 1 on success. Anything else gives an empty key, which verifyPassword() finds
  // to differ in size from a decoded 32-byte one.
  if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.constData()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), kKeyBytes,
                        reinterpret_cast<unsigned char*>(key.data())) != 1)
    return {};
  return key;
}
}  // namespace

QByteArray PasswordHash::encoded() const {
  return QByteArray(kScheme) + '$' + QByteArray::number(iterations) + '$' + salt.toBase64() + '$' +
         key.toBase64();
}

std::optional<PasswordHash> PasswordHash::decode(const QByteArray& text) {
  const QList<QByteArray> parts = text.split('$');
  if (parts.size() != 4 || parts[0] != kScheme) return std::nullopt;
  bool ok = false;
  PasswordHash h;
  h.iterations = parts[1].toInt(&ok);
  const auto salt =
      QByteArray::fromBase64Encoding(parts[2], QByteArray::AbortOnBase64DecodingErrors);
  const auto key =
      QByteArray::fromBase64Encoding(parts[3], QByteArray::AbortOnBase64DecodingErrors);
  // The count must lie in 1000 to 100000000; the salt may be longer than 16 bytes but not shorter;
  // the key is exactly 32. toInt() clears ok on stray text or overflow.
  if (!ok || h.iterations < kMinIterations || h.iterations > kMaxIterations || !salt ||
      (*salt).size() < kSaltBytes || !key || (*key).size() != kKeyBytes)
    return std::nullopt;
  h.salt = *salt;
  h.key = *key;
  return h;
}

PasswordHash hashPassword(const QByteArray& password, int iterations) {
  PasswordHash h;
  h.iterations = iterations;
  h.salt.resize(kSaltBytes);
  // fillRange() counts 32-bit words: 16 bytes are 4 of them, so kSaltBytes has to stay a multiple
  // of 4 for the whole salt to be random.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(h.salt.data()), kSaltBytes / 4);
  h.key = derive(password, h.salt, iterations);
  return h;
}

bool verifyPassword(const QByteArray& password, const PasswordHash& hash) {
  const QByteArray key = derive(password, hash.salt, hash.iterations);
  if (key.size() != hash.key.size()) return false;
  unsigned char diff = 0;
  for (qsizetype i = 0; i < key.size(); ++i)
    diff |= static_cast<unsigned char>(key[i] ^ hash.key[i]);
  return diff == 0;
}

QString settingsPath() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored like an empty one; it would move the file with the
  // working directory.
  if (base.isEmpty() || !QDir::isAbsolutePath(base))
    base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/TOMQ/TOMQ.conf");
}

std::optional<PasswordHash> loadPasswordHash(const QString& path) {
  if (!QFileInfo::exists(path)) return std::nullopt;
  const QSettings s(path, QSettings::IniFormat);
  return PasswordHash::decode(s.value(kKey).toString().toLatin1());
}

bool savePasswordHash(const QString& path, const PasswordHash& hash) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  // A new file is owner-only from its first byte: made empty so, it keeps its mode
  // when the settings replace it (their temporary file is owner-only too).
  const int fd = ::open(QFile::encodeName(path).constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  // O_EXCL makes the open fail when the file exists. That is no error here: setPermissions() below
  // narrows an older file's mode.
  if (fd >= 0) ::close(fd);
  {
    QSettings s(path, QSettings::IniFormat);
    s.setValue(kKey, QString::fromLatin1(hash.encoded()));
    s.sync();
    if (s.status() != QSettings::NoError) return false;
  }
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // Reading the entry back shows that it took. A hash whose derivation failed has an empty key,
  // which decode() refuses, so it ends as false.
  return loadPasswordHash(path).has_value();
}

}  // namespace tomq::web
