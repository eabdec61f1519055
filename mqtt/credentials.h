// The broker's user name and password, kept in group Mqtt of the program's settings
// file, which is readable by its owner only. They are given with --set-mqtt-login,
// never on the command line, and never written to a log.
#pragma once

#include <QString>
#include <optional>

namespace tomq::mqtt {

struct Login {
  QString user;
  QString password;
};

// The stored login; none when none was set or the file cannot be read.
std::optional<Login> loadLogin(const QString& settingsPath);
// Writes the login into group Mqtt, leaving the file's other groups as they are; the
// file is made readable by its owner only before the password goes in. An empty user
// name removes the login. False when it could not be written.
bool saveLogin(const QString& settingsPath, const Login& login);

}  // namespace tomq::mqtt
