// The browser companion in the program: its options, the command that sets its
// password, and the server wired to the main window's instrument model. Present only
// with --web.
#pragma once

#include <QFileSystemWatcher>
#include <QString>
#include <memory>
#include <optional>

#include "app/command_line.h"
#include "instruments/model_access.h"
#include "remote/endpoint.h"
#include "web/password.h"
#include "web/web_server.h"

namespace tomq {

class InstrumentModel;

struct WebCompanionOptions {
  std::optional<remote::Endpoint> listen;  // --web [ADDRESS:]PORT
  QString certFile;                        // --web-cert FILE
  QString keyFile;                         // --web-key FILE
  QByteArray origin;                       // --web-origin URL, as a browser names it
  std::optional<web::PasswordHash> password;
};

// Takes --web, --web-cert and --web-key and, with --web, the stored password. Returns
// the exit status 2 with a message on standard error when they cannot be used: a
// malformed option, a certificate without a key, or an address beyond loopback with
// no password set. Nothing otherwise.
std::optional<int> readWebOptions(const cli::CommandLine& line, WebCompanionOptions& out);

// Reads a new password from the terminal without echo (or one line of standard input)
// and stores its hash. The exit status.
int setWebPassword();

class WebCompanion {
 public:
  // Throws std::runtime_error naming --web when the server cannot start.
  // `memories`, when given, is the book the memory commands use.
  WebCompanion(InstrumentModel& model, const WebCompanionOptions& options,
               memories::MemoryBook* memories = nullptr);
  ~WebCompanion();
  web::WebServer& server() { return *server_; }

 private:
  // The stored password changed (tomq --set-web-password beside the running one):
  // the server takes the new one, and every session ends.
  void passwordFileChanged();

  ModelAccess instruments_;
  memories::MemoryBook* memories_;
  std::unique_ptr<web::WebServer> server_;
  QFileSystemWatcher watcher_;
  QByteArray password_;  // the stored hash in use, encoded
};

}  // namespace tomq
