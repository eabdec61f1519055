/*
 * Checks the web options, stores the password and runs the server. readWebOptions must succeed
 * with --web before a WebCompanion is made from its result. setWebPassword shares no memory with a
 * running companion: it writes the hash to the settings file, and the companion notices through
 * its folder watcher. password_ remembers which hash the server was last given, so that only a
 * real change reaches it.
 */
#include "app/web_companion.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/secret_input.h"
#include "instruments/instrument_model.h"
#include "web/access.h"

namespace tomq {

namespace {

// Both bounds are inclusive: lengths 8 and 1024 pass, 7 and 1025 are refused.
constexpr std::size_t kMinPassword = 8;
constexpr std::size_t kMaxPassword = 1024;

// Gives a null address for any host name other than "localhost"; no lookup is made.
QHostAddress hostAddress(const std::string& host) {
  const QString h = QString::fromStdString(host);
  return QHostAddress(h == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : h);
}

}  // namespace

// An empty result means the program can go on, with or without the companion; out.listen tells
// which. After a 2, `out` may be partly filled.
std::optional<int> readWebOptions(const cli::CommandLine& line, WebCompanionOptions& out) {
  const auto& listen = line.web;
  const auto& cert = line.webCert;
  const auto& key = line.webKey;
  if (listen) {
    out.listen = remote::parseListen(*listen);
    if (!out.listen || hostAddress(out.listen->host).isNull()) {
      std::fputs(
          "tomq: --web needs [ADDRESS:]PORT with an IP address, for example 8080 or "
          "192.168.1.5:8080\n",
          stderr);
      return 2;
    }
  }
  // Refuses an empty file name, and one option without the other.
  if ((cert && cert->empty()) || (key && key->empty()) || cert.has_value() != key.has_value()) {
    std::fputs("tomq: --web-cert FILE and --web-key FILE go together\n", stderr);
    return 2;
  }
  // Testing the certificate is enough, as the check above has made sure that the key comes with
  // it.
  if (cert && !listen) {
    std::fputs("tomq: --web-cert and --web-key need --web\n", stderr);
    return 2;
  }
  if (line.webOrigin && !listen) {
    std::fputs("tomq: --web-origin needs --web\n", stderr);
    return 2;
  }
  // Stands after the checks above so that --web-cert or --web-origin without --web is an error and
  // not silently ignored.
  if (!listen) return std::nullopt;
  if (line.webOrigin) {
    const auto origin = web::normalOrigin(QString::fromStdString(*line.webOrigin));
    if (!origin) {
      std::fputs(
          "tomq: --web-origin needs http:// or https:// and a host name, with a port at most, "
          "for example https://station.example.org\n",
          stderr);
      return 2;
    }
    out.origin = *origin;
  }
  out.certFile = cert ? QString::fromStdString(*cert) : QString();
  out.keyFile = key ? QString::fromStdString(*key) : QString();
  out.password = web::loadPasswordHash(web::settingsPath());
  if (!out.password && !web::isLoopback(hostAddress(out.listen->host))) {
    std::fprintf(stderr,
                 "tomq: --web on %s is reachable from other machines and needs a password: set "
                 "one with tomq --set-web-password (without an ADDRESS, --web listens on "
                 "127.0.0.1 only)\n",
                 out.listen->host.c_str());
    return 2;
  }
  return std::nullopt;
}

// Returns 2 for input that cannot be used, 1 when the file cannot be written and 0 once the hash
// is stored.
int setWebPassword() {
  const auto first = readSecret("New password for the browser companion: ");
  if (!first) {
    std::fputs("tomq: no password given\n", stderr);
    return 2;
  }
  if (first->size() < kMinPassword || first->size() > kMaxPassword) {
    std::fprintf(stderr, "tomq: the password needs %zu to %zu characters\n", kMinPassword,
                 kMaxPassword);
    return 2;
  }
  // Only a terminal is asked twice; piped input has a single line to give, and a second read would
  // fail.
  if (isatty(STDIN_FILENO)) {
    const auto again = readSecret("The same again: ");
    if (!again || *again != *first) {
      std::fputs("tomq: the two passwords differ; nothing was changed\n", stderr);
      return 2;
    }
  }
  const QString path = web::settingsPath();
  if (!web::savePasswordHash(path, web::hashPassword(QByteArray::fromStdString(*first)))) {
    std::fprintf(stderr, "tomq: cannot write %s\n", qPrintable(path));
    return 1;
  }
  std::fprintf(stderr, "tomq: the password's salted hash is kept in %s\n", qPrintable(path));
  return 0;
}

// Dereferences options.listen unchecked, so it must be set. `memories` is not owned and may be
// null.
WebCompanion::WebCompanion(InstrumentModel& model, const WebCompanionOptions& options,
                           memories::MemoryBook* memories)
    : instruments_(model), memories_(memories) {
  web::WebOptions o;
  o.address = hostAddress(options.listen->host);
  o.port = options.listen->port;
  o.password = options.password;
  o.certFile = options.certFile;
  o.keyFile = options.keyFile;
  o.publicOrigin = options.origin;
  server_ =
      std::make_unique<web::WebServer>(commands::Context{instruments_, memories_}, std::move(o));
  if (!server_->start()) {
    throw std::runtime_error("--web " + options.listen->host + ":" +
                             std::to_string(options.listen->port) + ": " +
                             server_->errorString().toStdString());
  }
  // Without a password this stays empty, so the first hash stored later counts as a change and is
  // handed to the server.
  if (options.password) password_ = options.password->encoded();
  // The folder is watched: a new file takes the old one's place by a rename.
  const QString path = web::settingsPath();
  // QFileSystemWatcher cannot watch a path that does not exist, so the folder is made first, even
  // before any password has been stored.
  QDir().mkpath(QFileInfo(path).absolutePath());
  watcher_.addPath(QFileInfo(path).absolutePath());
  QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged,
                   [this](const QString&) { passwordFileChanged(); });
}

void WebCompanion::passwordFileChanged() {
  // The watcher fires for any entry added, removed or renamed in the folder, so most of the
  // filtering happens here: an unchanged hash must not end the sessions.
  const auto stored = web::loadPasswordHash(web::settingsPath());
  // A password removed from the file keeps the one in use until the next start.
  if (!stored || stored->encoded() == password_) return;
  // Recorded along with the change, so a further notification for the same file stops at the
  // comparison above.
  password_ = stored->encoded();
  std::fputs("tomq: the browser companion's password changed: every session ends\n", stderr);
  server_->setPassword(*stored);
}

// Ends the server while the other members still exist; by declaration order alone, watcher_ and
// password_ would go before it.
WebCompanion::~WebCompanion() { server_.reset(); }

}  // namespace tomq
