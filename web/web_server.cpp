#include "web/web_server.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QFile>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <cstdio>

#include "web/bounded_server.h"

namespace tomq::web {

namespace {

constexpr qsizetype kMaxLoginBody = 1024;

// The script and the styles come from this server only; nothing is inline, nothing
// may frame the page, and the socket goes back to where the page came from.
constexpr char kSecurityHeaders[] =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
    "img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'\r\n"
    "X-Frame-Options: DENY\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Cache-Control: no-store\r\n";

void respond(QTcpSocket* socket, int status, const char* reason, const QByteArray& type,
             const QByteArray& body, const QByteArray& extraHeaders = {}) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
  out += kSecurityHeaders;
  if (!type.isEmpty()) out += "Content-Type: " + type + "\r\n";
  out += extraHeaders;
  out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
  out += body;
  socket->write(out);
}

void respondJson(QTcpSocket* socket, int status, const char* reason, const QJsonObject& o,
                 const QByteArray& extraHeaders = {}) {
  respond(socket, status, reason, "application/json",
          QJsonDocument(o).toJson(QJsonDocument::Compact), extraHeaders);
}

bool isUpgrade(const QHttpServerRequest& r) {
  return r.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
}

// A login's password: JSON {"password": "..."} or a form field password=...
QByteArray passwordOf(const QHttpServerRequest& r) {
  const QByteArray body = r.body();
  if (r.value("content-type").startsWith("application/json")) {
    return QJsonDocument::fromJson(body)
        .object()
        .value(QLatin1String("password"))
        .toString()
        .toUtf8();
  }
  return QUrlQuery(QString::fromUtf8(body))
      .queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded)
      .toUtf8();
}

// Whether the private key in PEM belongs to the certificate in PEM.
bool keyMatchesCertificate(const QByteArray& certificatePem, const QByteArray& keyPem) {
  BIO* c = BIO_new_mem_buf(certificatePem.constData(), static_cast<int>(certificatePem.size()));
  BIO* k = BIO_new_mem_buf(keyPem.constData(), static_cast<int>(keyPem.size()));
  X509* certificate = c ? PEM_read_bio_X509(c, nullptr, nullptr, nullptr) : nullptr;
  EVP_PKEY* key = k ? PEM_read_bio_PrivateKey(k, nullptr, nullptr, nullptr) : nullptr;
  const bool match = certificate && key && X509_check_private_key(certificate, key) == 1;
  EVP_PKEY_free(key);
  X509_free(certificate);
  BIO_free(k);
  BIO_free(c);
  ERR_clear_error();
  return match;
}

// The HTTP server warns on standard error of every upgrade it was told to refuse; the
// server counts them instead (refusedUpgrade()).
QtMessageHandler previousHandler = nullptr;

void quietRefusals(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (context.category && qstrcmp(context.category, "qt.httpserver") == 0 &&
      message.startsWith(QLatin1String("WebSocket received but no slots")))
    return;
  if (previousHandler) {
    previousHandler(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  }
}

}  // namespace

WebServer::WebServer(InstrumentPort& port, WebOptions options, QObject* parent)
    : QAbstractHttpServer(parent),
      instruments_(port),
      options_(std::move(options)),
      hub_(
          port, [this](int c, const QByteArray& t) { send(c, t); },
          [this](int c, int code, const QString& why) { close(c, code, why); }),
      sessions_(options_.sessionLifetime) {
  pace_.setSingleShot(true);
  connect(&pace_, &QTimer::timeout, this, [this] {
    if (stateDirty_) pushState();
  });
  requestTimer_.setSingleShot(true);
  requestTimer_.setInterval(kRequestTimeout);
  connect(&requestTimer_, &QTimer::timeout, this, [this] { hub_.requestTimedOut(); });
  connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &WebServer::acceptWebSockets);
  sessions_.onEnded([this](const QByteArray& token) { endSession(token); });
  sessionTimer_.setSingleShot(true);
  refusals_.setInterval(kRefusalSummary);
  connect(&refusals_, &QTimer::timeout, this, [this] {
    if (refused_ == 0) {
      refusals_.stop();
      return;
    }
    std::fprintf(stderr,
                 "tomq: the browser companion refused %d WebSocket upgrades in the last minute\n",
                 refused_);
    refused_ = 0;
  });
  static const bool quiet = [] {
    previousHandler = qInstallMessageHandler(quietRefusals);
    return true;
  }();
  (void)quiet;
  connect(&sessionTimer_, &QTimer::timeout, this, &WebServer::watchSessions);
  instruments_.setChangeListener([this] { stateChanged(); });
}

WebServer::~WebServer() {
  instruments_.setChangeListener({});
  sessions_.onEnded({});
  for (auto& [id, socket] : sockets_) socket->disconnect(this);
}

bool WebServer::start() {
  connections_ = std::make_shared<ConnectionTable>(options_.maxConnections, options_.maxPerAddress);
  const GuardTimes times{options_.requestDeadline, options_.idleTimeout};
  if (!options_.certFile.isEmpty() || !options_.keyFile.isEmpty()) {
    QFile certFile(options_.certFile);
    QFile keyFile(options_.keyFile);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
      error_ = QStringLiteral("cannot read the certificate or the key");
      return false;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    const QByteArray keyPem = keyFile.readAll();
    QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    if (chain.isEmpty() || key.isNull()) {
      error_ = QStringLiteral("the certificate or the key is not PEM");
      return false;
    }
    if (!keyMatchesCertificate(chain.first().toPem(), keyPem)) {
      // Every handshake would fail later, with nothing said.
      error_ = QStringLiteral("the key %1 does not belong to the certificate %2")
                   .arg(options_.keyFile, options_.certFile);
      return false;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    auto* server = new TlsListener(times, connections_, this);
    server->setSslConfiguration(tls);
    listener_ = server;
    tls_ = true;
  } else {
    listener_ = new BoundedServer<QTcpServer>(times, connections_, this);
  }
  if (!listener_->listen(options_.address, options_.port)) {
    error_ = QStringLiteral("cannot listen on %1:%2: %3")
                 .arg(options_.address.toString())
                 .arg(options_.port)
                 .arg(listener_->errorString());
    return false;
  }
  bind(listener_);
  port_ = listener_->serverPort();
  return true;
}

bool WebServer::authenticated(const QHttpServerRequest& r) {
  if (!options_.password) return true;
  return sessions_.valid(cookieValue(r.value("cookie"), kSessionCookie), Clock::now());
}

bool WebServer::sameOrigin(const QHttpServerRequest& r) const {
  const QByteArray origin = r.value("origin");
  if (origin.isEmpty()) return true;
  return originAllowed(origin, r.value("host"), tls_) ||
         (!options_.publicOrigin.isEmpty() && origin == options_.publicOrigin);
}

bool WebServer::upgradeAllowed(const QHttpServerRequest& r) {
  if (r.url().path() != QLatin1String("/ws")) return false;
  const QByteArray host = r.value("host");
  const QByteArray origin = r.value("origin");
  if (origin.isEmpty() || !sameOrigin(r)) return false;
  if (!options_.password && !loopbackHost(host) &&
      (options_.publicOrigin.isEmpty() ||
       host.compare(originHost(options_.publicOrigin), Qt::CaseInsensitive) != 0))
    return false;
  if (!authenticated(r)) return false;
  return !hub_.full();
}

bool WebServer::handleRequest(const QHttpServerRequest& r, QTcpSocket* socket) {
  if (isUpgrade(r)) {
    if (!upgradeAllowed(r)) return false;  // answered 403 by missingHandler
    upgrading_[{socket->peerAddress().toString(), socket->peerPort()}] =
        options_.password ? cookieValue(r.value("cookie"), kSessionCookie) : QByteArray();
    while (upgrading_.size() > 2 * kMaxConnections) upgrading_.erase(upgrading_.begin());
    return true;
  }
  const QString path = r.url().path();
  const bool get = r.method() == QHttpServerRequest::Method::Get;
  const bool post = r.method() == QHttpServerRequest::Method::Post;
  if (get && (path == QLatin1String("/") || path == QLatin1String("/index.html"))) {
    serveFile(r, socket, QStringLiteral(":/web/index.html"), "text/html; charset=utf-8");
  } else if (get && path == QLatin1String("/app.js")) {
    serveFile(r, socket, QStringLiteral(":/web/app.js"), "text/javascript; charset=utf-8");
  } else if (get && path == QLatin1String("/style.css")) {
    serveFile(r, socket, QStringLiteral(":/web/style.css"), "text/css; charset=utf-8");
  } else if (get && path == QLatin1String("/icon.svg")) {
    serveFile(r, socket, QStringLiteral(":/web/icon.svg"), "image/svg+xml");
  } else if (get && path == QLatin1String("/favicon.ico")) {
    respond(socket, 204, "No Content", {}, {});
  } else if (get && path == QLatin1String("/session")) {
    serveSession(r, socket);
  } else if (post && path == QLatin1String("/login")) {
    login(r, socket);
  } else if (post && path == QLatin1String("/logout")) {
    logout(r, socket);
  } else {
    return false;
  }
  return true;
}

void WebServer::missingHandler(const QHttpServerRequest& r, QTcpSocket* socket) {
  if (isUpgrade(r)) {
    refusedUpgrade(r);
    respond(socket, 403, "Forbidden", "text/plain", "not allowed\n", "Connection: close\r\n");
  } else {
    respond(socket, 404, "Not Found", "text/plain", "not found\n");
  }
}

void WebServer::refusedUpgrade(const QHttpServerRequest& r) {
  // The first in a quiet minute is told at once, the rest once a minute as a count.
  if (refusals_.isActive()) {
    ++refused_;
    return;
  }
  std::fprintf(stderr,
               "tomq: the browser companion refused a WebSocket upgrade from %s (no session, "
               "another Origin or Host, or all places taken); more are counted\n",
               qPrintable(r.remoteAddress().toString()));
  refusals_.start();
}

void WebServer::serveFile(const QHttpServerRequest&, QTcpSocket* socket, const QString& resource,
                          const QByteArray& type) {
  QFile f(resource);
  if (!f.open(QIODevice::ReadOnly)) {
    respond(socket, 500, "Internal Server Error", "text/plain", "missing\n");
    return;
  }
  respond(socket, 200, "OK", type, f.readAll());
}

void WebServer::serveSession(const QHttpServerRequest& r, QTcpSocket* socket) {
  respondJson(socket, 200, "OK",
              {{QStringLiteral("login"), options_.password.has_value()},
               {QStringLiteral("authenticated"), authenticated(r)}});
}

void WebServer::login(const QHttpServerRequest& r, QTcpSocket* socket) {
  // A login posted from another site's page is refused like a WebSocket from it.
  if (!sameOrigin(r)) {
    respondJson(socket, 403, "Forbidden",
                {{QStringLiteral("error"), QStringLiteral("foreign origin")}});
    return;
  }
  if (!options_.password) {
    respondJson(socket, 200, "OK", {{QStringLiteral("authenticated"), true}});
    return;
  }
  if (r.body().size() > kMaxLoginBody) {
    respondJson(socket, 413, "Payload Too Large",
                {{QStringLiteral("error"), QStringLiteral("refused")}}, "Connection: close\r\n");
    return;
  }
  const QHostAddress from = r.remoteAddress();
  const auto wait = throttle_.wait(from, Clock::now());
  if (wait > Clock::duration::zero()) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
    respondJson(socket, 429, "Too Many Requests",
                {{QStringLiteral("error"), QStringLiteral("too many attempts")},
                 {QStringLiteral("retryAfter"), static_cast<int>(seconds)}},
                "Retry-After: " + QByteArray::number(seconds) + "\r\n");
    return;
  }
  const auto busy = [](QTcpSocket* s) {
    respondJson(s, 503, "Service Unavailable", {{QStringLiteral("error"), QStringLiteral("busy")}},
                "Retry-After: 1\r\n");
  };
  // The check takes a good part of a second: it runs on the checker's thread and the
  // answer is written when it is done, if the browser is still there. Checks from
  // addresses that failed less go first.
  QPointer<QTcpSocket> target(socket);
  const bool queued = checker_.check(
      passwordOf(r), *options_.password, throttle_.rank(from),
      [this, target, from, busy](PasswordChecker::Result result) {
        if (result == PasswordChecker::Result::Match) {
          throttle_.succeeded(from);
        } else if (result == PasswordChecker::Result::NoMatch) {
          throttle_.failed(from, Clock::now());
        } else {
          throttle_.dropped(from);
        }
        if (!target || target->state() != QAbstractSocket::ConnectedState) return;
        if (result == PasswordChecker::Result::Busy) {
          busy(target);
        } else if (result == PasswordChecker::Result::NoMatch) {
          respondJson(target, 401, "Unauthorized",
                      {{QStringLiteral("error"), QStringLiteral("wrong password")}});
        } else {
          const QByteArray token = sessions_.create(Clock::now());
          watchSessions();
          respondJson(target, 200, "OK", {{QStringLiteral("authenticated"), true}},
                      "Set-Cookie: " +
                          sessionCookie(token, tls_ || options_.publicOrigin.startsWith("https:"),
                                        sessions_.lifetime()) +
                          "\r\n");
        }
      });
  if (queued) {
    throttle_.began(from);
  } else {
    throttle_.refusedBusy(from);
    busy(socket);
  }
}

void WebServer::logout(const QHttpServerRequest& r, QTcpSocket* socket) {
  if (!sameOrigin(r)) {
    respondJson(socket, 403, "Forbidden",
                {{QStringLiteral("error"), QStringLiteral("foreign origin")}});
    return;
  }
  sessions_.remove(cookieValue(r.value("cookie"), kSessionCookie));
  respondJson(socket, 200, "OK", {{QStringLiteral("authenticated"), false}},
              QByteArray("Set-Cookie: ") + kSessionCookie +
                  "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0\r\n");
}

void WebServer::setPassword(PasswordHash password) {
  options_.password = std::move(password);
  sessions_.clear();
  // Those that came in without a password, when there was none, end too.
  std::vector<int> open;
  for (const auto& [client, socket] : sockets_) open.push_back(client);
  for (const int client : open)
    closeNow(client, Hub::kPolicyViolation, QStringLiteral("the password changed"));
}

void WebServer::watchSessions() {
  const auto next = sessions_.expire(Clock::now());
  if (!next) {
    sessionTimer_.stop();
    return;
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
  sessionTimer_.start(std::max(left, std::chrono::milliseconds(1)));
}

void WebServer::endSession(const QByteArray& token) {
  for (auto it = upgrading_.begin(); it != upgrading_.end();)
    it = it->second == token ? upgrading_.erase(it) : std::next(it);
  std::vector<int> ended;
  for (const auto& [client, t] : clientSession_)
    if (t == token) ended.push_back(client);
  for (const int client : ended)
    closeNow(client, Hub::kPolicyViolation, QStringLiteral("session ended"));
}

void WebServer::closeNow(int client, int code, const QString& reason) {
  const auto it = sockets_.find(client);
  if (it == sockets_.end()) return;
  QWebSocket* ws = it->second.release();
  sockets_.erase(it);
  clientSession_.erase(client);
  // Nothing more it sends is read; it goes once closed, or once it had its time.
  ws->disconnect(this);
  connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
  QTimer::singleShot(std::chrono::seconds(2), ws, [ws] {
    ws->abort();
    ws->deleteLater();
  });
  ws->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
  hub_.leave(client);
  watchRequest();
}

void WebServer::acceptWebSockets() {
  while (hasPendingWebSocketConnections()) {
    std::unique_ptr<QWebSocket> ws = nextPendingWebSocketConnection();
    if (!ws) continue;
    // A WebSocket may stay as long as it likes.
    connections_->release(ws->peerAddress(), ws->peerPort());
    ws->setMaxAllowedIncomingFrameSize(kMaxMessage);
    ws->setMaxAllowedIncomingMessageSize(kMaxMessage);
    const auto joined = hub_.join();
    if (!joined) {
      ws->close(static_cast<QWebSocketProtocol::CloseCode>(1013),
                QStringLiteral("too many browsers"));
      ws.release()->deleteLater();
      continue;
    }
    const auto up = upgrading_.find({ws->peerAddress().toString(), ws->peerPort()});
    const QByteArray token = up == upgrading_.end() ? QByteArray() : up->second;
    if (up != upgrading_.end()) upgrading_.erase(up);
    if (options_.password && !sessions_.valid(token, Clock::now())) {
      // The session ended while the handshake went on.
      hub_.leave(*joined);
      ws->close(static_cast<QWebSocketProtocol::CloseCode>(Hub::kPolicyViolation),
                QStringLiteral("session ended"));
      ws.release()->deleteLater();
      continue;
    }
    QWebSocket* raw = ws.get();
    sockets_[*joined] = std::move(ws);
    const int client = *joined;
    clientSession_[client] = token;
    connect(raw, &QWebSocket::textMessageReceived, this, [this, client](const QString& text) {
      // A session past its time commands nothing, even before its timer has run.
      if (options_.password && !sessions_.valid(clientSession_[client], Clock::now())) {
        closeNow(client, Hub::kPolicyViolation, QStringLiteral("session ended"));
        return;
      }
      hub_.receive(client, text.toUtf8());
      watchRequest();
    });
    connect(raw, &QWebSocket::binaryMessageReceived, this,
            [this, client] { hub_.receiveBinary(client); });
    connect(raw, &QWebSocket::disconnected, this, [this, client] { drop(client); });
    hub_.welcome(client);
  }
}

void WebServer::send(int client, const QByteArray& text) {
  const auto it = sockets_.find(client);
  if (it == sockets_.end()) return;
  QWebSocket* ws = it->second.get();
  if (ws->bytesToWrite() > options_.maxUnsent) {
    // It does not read: it is dropped rather than fed until memory runs out.
    ws->abort();
    QMetaObject::invokeMethod(
        this, [this, client] { drop(client); }, Qt::QueuedConnection);
    return;
  }
  ws->sendTextMessage(QString::fromUtf8(text));
}

void WebServer::close(int client, int code, const QString& reason) {
  const auto it = sockets_.find(client);
  if (it == sockets_.end()) return;
  it->second->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
  QMetaObject::invokeMethod(
      this, [this, client] { drop(client); }, Qt::QueuedConnection);
}

void WebServer::drop(int client) {
  const auto it = sockets_.find(client);
  if (it == sockets_.end()) return;
  clientSession_.erase(client);
  std::unique_ptr<QWebSocket> ws = std::move(it->second);
  sockets_.erase(it);
  ws->disconnect(this);
  ws.release()->deleteLater();
  hub_.leave(client);
  watchRequest();
}

void WebServer::watchRequest() {
  if (!hub_.requestPending()) {
    requestTimer_.stop();
  } else if (!requestTimer_.isActive()) {
    requestTimer_.start();
  }
}

void WebServer::stateChanged() {
  // Without a browser nothing runs. A report changes the snapshot and then the values
  // the display refresh adopts from it: the state waits for the event loop, so they
  // go out together.
  if (hub_.clients() == 0 || stateQueued_) return;
  stateQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        stateQueued_ = false;
        pushState();
      },
      Qt::QueuedConnection);
}

void WebServer::pushState() {
  // A few states may go out back to back (a report right after another one or after a
  // command's answer goes at once); beyond those, one per interval, the newest.
  const auto interval = options_.stateInterval;
  const auto now = Clock::now();
  if (interval.count() > 0) {
    stateTokens_ = std::min<double>(kStateBurst,
                                    stateTokens_ + std::chrono::duration<double>(now - tokensAt_) /
                                                       std::chrono::duration<double>(interval));
  } else {
    stateTokens_ = kStateBurst;
  }
  tokensAt_ = now;
  if (stateTokens_ < 1) {
    stateDirty_ = true;
    if (!pace_.isActive())
      pace_.start(std::chrono::ceil<std::chrono::milliseconds>((1 - stateTokens_) * interval));
    return;
  }
  stateDirty_ = false;
  // Only a state that went out counts: a change the page does not show (a command's
  // kept value) leaves the report that follows it undelayed.
  if (hub_.changed()) stateTokens_ -= 1;
}

}  // namespace tomq::web
