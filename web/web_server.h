// The browser companion's server: one page (with its script and styles, shipped
// inside the program), a login, and the WebSocket at /ws that carries the JSON API.
// Runs on the main thread's event loop; the slow password check runs on a thread of
// its own, one at a time (PasswordChecker). Qt's HTTP server answers the plain
// requests; each request head is read strictly before it (ConnectionGuard), and the
// WebSocket upgrades are taken there and served by WebSocket, never by Qt's.
//
// Bounds that keep a browser from hurting the panel: at most 512 connections, 8 HTTP
// ones per address, and 64 KiB unread on each (BoundedServer); a request must come
// whole within 10 s and hold at most 16 KiB, a kept-alive connection idles 5 s at most
// (ConnectionGuard); at most Hub::kMaxClients WebSockets; a message over 4 KiB, a
// binary or a junk message closes its socket; a client that does not read is dropped once 256 KiB
// wait to go to it; the state goes out 50 times a second at most, three back to back (the
// newest always follows), however fast the KDW reports, and the changes of one report go out as
// one state.
#pragma once

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "commands/commands.h"
#include "instruments/instrument_access.h"
#include "web/access.h"
#include "web/bounded_server.h"
#include "web/connection_guard.h"
#include "web/hub.h"
#include "web/password.h"
#include "web/password_checker.h"
#include "web/web_socket.h"

namespace tomq::web {

struct WebOptions {
  QHostAddress address{QHostAddress::LocalHost};
  quint16 port = 0;
  std::optional<PasswordHash> password;  // none: no login (loopback only)
  QString certFile;                      // both set: HTTPS and WSS
  QString keyFile;
  // A client with more than this waiting to go to it does not read: it is dropped.
  qint64 maxUnsent = 256 * 1024;
  // Least time between two state pushes, on average: a few may go back to back.
  std::chrono::milliseconds stateInterval{20};
  // Time a connection has to send a whole request, from its start or its last answer.
  std::chrono::milliseconds requestDeadline{std::chrono::seconds(10)};
  // Connections open at once, and from one address (an IPv6 one by its /64).
  int maxConnections = kMaxConnections;
  int maxPerAddress = kMaxPerAddress;
  // Time a kept-alive connection may wait for its next request after an answer.
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(5)};
  // How long a login lasts.
  Clock::duration sessionLifetime = SessionStore::kLifetime;
  // The origin the page is served under when a reverse proxy stands in front, for
  // example https://station.example.org: requests from it are taken as this server's
  // own. Empty: only the origin of the Host header as the browser reached this server.
  QByteArray publicOrigin;
};

class WebServer : public QAbstractHttpServer {
  Q_OBJECT
 public:
  static constexpr std::chrono::seconds kRequestTimeout{10};
  // Refused upgrades are told on standard error at most once in this time.
  static constexpr std::chrono::minutes kRefusalSummary{1};

  // `context`'s instruments and memory book must outlive this.
  WebServer(const commands::Context& context, WebOptions options, QObject* parent = nullptr);
  ~WebServer() override;

  // Starts listening; false with errorString() set when the address, the certificate
  // or the key cannot be used.
  bool start();
  QString errorString() const { return error_; }
  quint16 port() const { return port_; }
  Hub& hub() { return hub_; }
  const ConnectionTable& connections() const { return *connections_; }
  // A new password (the stored one changed): every session ends, and every WebSocket
  // closes.
  void setPassword(PasswordHash password);
  // Told of each WebSocket that opens and each that goes (closed by either side,
  // dropped), with its peer as "address:port"; for the service's log.
  using ClientNote = std::function<void(const QString& peer, bool connected)>;
  void setClientNote(ClientNote note) { clientNote_ = std::move(note); }

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  bool upgradeAllowed(const QByteArray& path, const QByteArray& origin, const QByteArray& host,
                      const QByteArray& cookie);
  // A WebSocket upgrade, taken from its connection before the HTTP server saw it.
  UpgradeAnswer upgrade(QTcpSocket* socket, const QByteArray& head);
  // Whether a request that changes something came from this server's own page: one
  // from a browser carries its page's Origin, which must be this server (or the public
  // origin); a client that is no browser sends none.
  bool sameOrigin(const QByteArray& origin, const QByteArray& host) const;
  // A session ended: its WebSockets are closed (1008) and read no more.
  void endSession(const QByteArray& token);
  void closeNow(int client, int code, const QString& reason);
  void watchSessions();
  void refusedUpgrade(const QHostAddress& from);
  bool authenticated(const QByteArray& cookie);
  void serveFile(const QHttpServerRequest& request, QTcpSocket* socket, const QString& resource,
                 const QByteArray& type);
  void serveSession(const QHttpServerRequest& request, QTcpSocket* socket);
  void login(const QHttpServerRequest& request, QTcpSocket* socket);
  void logout(const QHttpServerRequest& request, QTcpSocket* socket);
  void send(int client, const QByteArray& text);
  void close(int client, int code, const QString& reason);
  void drop(int client);
  // The instruments changed: the state goes out once the change is complete.
  void stateChanged();
  void pushState();
  // Runs the request's timer while a request for control waits.
  void watchRequest();
  // A WebSocket left the table: its note, once.
  void gone(int client);

  InstrumentAccess& instruments_;
  WebOptions options_;
  bool tls_ = false;
  QString error_;
  quint16 port_ = 0;
  Hub hub_;
  std::map<int, std::unique_ptr<WebSocket>> sockets_;
  SessionStore sessions_;
  std::map<int, QByteArray> clientSession_;  // each WebSocket's session token
  std::map<int, QString> clientPeer_;        // each WebSocket's peer, "address:port"
  ClientNote clientNote_;
  QTimer sessionTimer_;  // the next session's end
  QTimer refusals_;      // runs while refused upgrades are being counted
  int refused_ = 0;
  LoginThrottle throttle_;
  PasswordChecker checker_{this};
  QTimer pace_;  // the state's pacing
  static constexpr int kStateBurst = 3;
  double stateTokens_ = kStateBurst;  // states that may go out at once
  Clock::time_point tokensAt_ = Clock::now();
  bool stateDirty_ = false;
  bool stateQueued_ = false;
  QTimer requestTimer_;
  QTcpServer* listener_ = nullptr;
  std::shared_ptr<ConnectionTable> connections_;
};

}  // namespace tomq::web
