// The browser companion's password, kept only as a salted PBKDF2-HMAC-SHA256 hash in
// group Web of the program's settings file (TOMQ/TOMQ.conf under XDG_CONFIG_HOME, or
// ~/.config). Deriving a key is slow on purpose: callers keep it off the main thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tomq::web {

struct PasswordHash {
  static constexpr int kIterations = 600000;
  QByteArray salt;  // 16 random bytes
  int iterations = kIterations;
  QByteArray key;  // 32 bytes

  // "pbkdf2-sha256$iterations$salt$key", salt and key in base64.
  QByteArray encoded() const;
  static std::optional<PasswordHash> decode(const QByteArray& text);
};

PasswordHash hashPassword(const QByteArray& password, int iterations = PasswordHash::kIterations);
// Compares in time independent of where the keys differ.
bool verifyPassword(const QByteArray& password, const PasswordHash& hash);

// The settings file's path.
QString settingsPath();
// The stored hash; none when no password was set or the entry is unreadable.
std::optional<PasswordHash> loadPasswordHash(const QString& path);
// Writes the hash into group Web, leaving the file's other groups as they are; the
// file is made readable by its owner only. False when it could not be written.
bool savePasswordHash(const QString& path, const PasswordHash& hash);

}  // namespace tomq::web
