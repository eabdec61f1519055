/*
 * Serves the browser companion: the page's files, login and logout over HTTP or HTTPS, and the
 * WebSockets that carry commands and state. Plain requests go through handleRequest(); upgrades
 * come from the connection table to upgrade(), which joins the client to hub_. From then on text
 * messages pass to the hub, which answers through send() and close() by client id. sockets_,
 * clientSession_ and clientPeer_ are keyed by that id, and closeNow() or drop() takes a client out
 * of all three. State changes are gathered by stateChanged() and paced by pushState().
 */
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
#include <cstdio>

#include "web/bounded_server.h"
#include "web/web_socket.h"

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

// `extraHeaders` are whole lines, each with its own CRLF, since they go in just ahead of
// Content-Length. The length counts the bytes of the body, so text must be encoded by then.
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
    // Broken JSON, a missing field or a value that is not a string falls through this chain to an
    // empty password, which is then checked like any other.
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
  // A failed parse leaves entries in this thread's OpenSSL error queue, where a later TLS call
  // could take them for its own.
  ERR_clear_error();
  return match;
}

}  // namespace

WebServer::WebServer(const commands::Context& context, WebOptions options, QObject* parent)
    : QAbstractHttpServer(parent),
      instruments_(context.instruments),
      options_(std::move(options)),
      hub_(
          context, [this](int c, const QByteArray& t) { send(c, t); },
          [this](int c, int code, const QString& why) { close(c, code, why); }),
      sessions_(options_.sessionLifetime) {
  pace_.setSingleShot(true);
  // Runs only after a state was held back. If another push sent it meanwhile, stateDirty_ is clear
  // and there is nothing to do.
  connect(&pace_, &QTimer::timeout, this, [this] {
    if (stateDirty_) pushState();
  });
  requestTimer_.setSingleShot(true);
  requestTimer_.setInterval(kRequestTimeout);
  connect(&requestTimer_, &QTimer::timeout, this, [this] { hub_.requestTimedOut(); });
  sessions_.onEnded([this](const QByteArray& token) { endSession(token); });
  sessionTimer_.setSingleShot(true);
  refusals_.setInterval(kRefusalSummary);
  // Repeats while upgrades are being refused: one told at once and five more give a count of 5 at
  // the next tick. A tick with none stops the timer, so the next refusal is told at once again.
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
  connect(&sessionTimer_, &QTimer::timeout, this, &WebServer::watchSessions);
  instruments_.setChangeListener([this] { stateChanged(); });
}

// The callbacks are cut first because they hold `this`: the instruments outlive the server, and
// the sessions and sockets would otherwise call into it while its members are being destroyed.
WebServer::~WebServer() {
  instruments_.setChangeListener({});
  sessions_.onEnded({});
  for (auto& [id, socket] : sockets_) socket->disconnect(this);
}

bool WebServer::start() {
  connections_ = std::make_shared<ConnectionTable>(options_.maxConnections, options_.maxPerAddress);
  const GuardTimes times{options_.requestDeadline, options_.idleTimeout};
  connections_->onUpgrade(
      [this](QTcpSocket* socket, const QByteArray& head) { return upgrade(socket, head); });
  // Either file name alone takes this branch and fails to open the other, so half a setting does
  // not end in plain HTTP.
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
    // Only the first certificate is matched with the key: it is the server's own, and the rest of
    // the chain leads to its issuers.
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
  // Connections wait in the kernel while the loop is busy, rather than be dropped:
  // a flood of them must not keep the owner's from getting in.
  listener_->setListenBacklogSize(options_.maxConnections);
  if (!listener_->listen(options_.address, options_.port)) {
    error_ = QStringLiteral("cannot listen on %1:%2: %3")
                 .arg(options_.address.toString())
                 .arg(options_.port)
                 .arg(listener_->errorString());
    return false;
  }
  // Bound once it listens, with the port read back from the listener: for a configured port of 0
  // the system picks one, and port_ holds what it picked.
  bind(listener_);
  port_ = listener_->serverPort();
  return true;
}

bool WebServer::authenticated(const QByteArray& cookie) {
  if (!options_.password) return true;
  return sessions_.valid(cookieValue(cookie, kSessionCookie), Clock::now());
}

// A request without Origin passes here, as programs other than browsers often send none;
// upgradeAllowed() insists on one itself. publicOrigin covers a browser that sees another origin
// than this server's own, and must match byte for byte.
bool WebServer::sameOrigin(const QByteArray& origin, const QByteArray& host) const {
  if (origin.isEmpty()) return true;
  return originAllowed(origin, host, tls_) ||
         (!options_.publicOrigin.isEmpty() && origin == options_.publicOrigin);
}

bool WebServer::upgradeAllowed(const QByteArray& path, const QByteArray& origin,
                               const QByteArray& host, const QByteArray& cookie) {
  if (path != "/ws") return false;
  if (origin.isEmpty() || !sameOrigin(origin, host)) return false;
  // With no password the Host must be loopback or publicOrigin's. Origin and Host agreeing is not
  // enough then: a foreign name can resolve to this machine, and its page would send that same
  // name in both.
  if (!options_.password && !loopbackHost(host) &&
      (options_.publicOrigin.isEmpty() ||
       host.compare(originHost(options_.publicOrigin), Qt::CaseInsensitive) != 0))
    return false;
  return authenticated(cookie);
}

// Answers a WebSocket handshake. A refusal fills in the status and the reason and leaves the
// client unjoined; on success the 101 is written here and the answer carries the reader for the
// bytes that follow.
UpgradeAnswer WebServer::upgrade(QTcpSocket* socket, const QByteArray& head) {
  UpgradeAnswer answer;
  if (headerValue(head, "upgrade").compare("websocket", Qt::CaseInsensitive) != 0) {
    answer.status = "400 Bad Request";
    answer.why = "only WebSocket upgrades";
    return answer;
  }
  if (headerValue(head, "sec-websocket-version") != "13") {
    answer.status = "426 Upgrade Required";
    answer.why = "WebSocket version 13 only";
    answer.extraHeaders = "Sec-WebSocket-Version: 13\r\n";
    return answer;
  }
  const QByteArray key = headerValue(head, "sec-websocket-key");
  const auto decoded = QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != 16) {
    answer.status = "400 Bad Request";
    answer.why = "no WebSocket key";
    return answer;
  }
  const QByteArray cookie = headerValue(head, "cookie");
  // Path, origin, host, session and a full hub share one answer, so the client does not learn
  // which it was.
  if (!upgradeAllowed(requestTarget(head), headerValue(head, "origin"), headerValue(head, "host"),
                      cookie) ||
      hub_.full()) {
    refusedUpgrade(socket->peerAddress());
    answer.status = "403 Forbidden";
    answer.why = "not allowed";
    return answer;
  }
  // The 101 has to go out before the first frame. welcome() therefore comes last, and also because
  // send() finds a client only once it is in sockets_.
  socket->write(
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      webSocketAccept(key) + "\r\n\r\n");
  const int client = *hub_.join();  // (not full: checked above)
  auto* ws = new WebSocket(socket, kMaxMessage);
  QPointer<WebSocket> guarded(ws);
  // The reader may be called after the WebSocket was deleted; the guarded pointer is null by then
  // and the bytes are dropped.
  answer.reader = [guarded](const QByteArray& bytes) {
    if (guarded) guarded->received(bytes);
  };
  sockets_[client].reset(ws);
  clientSession_[client] = options_.password ? cookieValue(cookie, kSessionCookie) : QByteArray();
  connect(ws, &WebSocket::textMessage, this, [this, client](const QByteArray& text) {
    // A session past its time commands nothing, even before its timer has run.
    if (options_.password && !sessions_.valid(clientSession_[client], Clock::now())) {
      closeNow(client, Hub::kPolicyViolation, QStringLiteral("session ended"));
      return;
    }
    hub_.receive(client, text);
    watchRequest();
  });
  connect(ws, &WebSocket::binaryMessage, this, [this, client] { hub_.receiveBinary(client); });
  connect(ws, &WebSocket::disconnected, this, [this, client] { drop(client); });
  const QString peer =
      socket->peerAddress().toString() + QLatin1Char(':') + QString::number(socket->peerPort());
  clientPeer_[client] = peer;
  if (clientNote_) clientNote_(peer, true);
  hub_.welcome(client);
  return answer;
}

// Returning false hands the request to missingHandler(). The origin check stands ahead of the
// routes, so it covers methods other than GET on paths that no route takes as well.
bool WebServer::handleRequest(const QHttpServerRequest& r, QTcpSocket* socket) {
  // Upgrades never come here (the connection's guard takes them): one that would is
  // refused by missingHandler.
  if (isUpgrade(r)) return false;
  const QString path = r.url().path();
  const bool get = r.method() == QHttpServerRequest::Method::Get;
  const bool post = r.method() == QHttpServerRequest::Method::Post;
  // Whatever changes something is refused when a page of another origin asks for it
  // (a form posted from another site or another port of this machine).
  if (!get && !sameOrigin(r.value("origin"), r.value("host"))) {
    respondJson(socket, 403, "Forbidden",
                {{QStringLiteral("error"), QStringLiteral("foreign origin")}});
    return true;
  }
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
    refusedUpgrade(r.remoteAddress());
    respond(socket, 403, "Forbidden", "text/plain", "not allowed\n", "Connection: close\r\n");
  } else {
    respond(socket, 404, "Not Found", "text/plain", "not found\n");
  }
}

void WebServer::refusedUpgrade(const QHostAddress& from) {
  // The first in a quiet minute is told at once, the rest once a minute as a count.
  if (refusals_.isActive()) {
    ++refused_;
    return;
  }
  std::fprintf(stderr,
               "tomq: the browser companion refused a WebSocket upgrade from %s (no session, "
               "another Origin or Host, or all places taken); more are counted\n",
               qPrintable(from.toString()));
  refusals_.start();
}

// `resource` is one of the fixed names in handleRequest(), built into the program; the requested
// path is only compared and does not become a file name.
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
               {QStringLiteral("authenticated"), authenticated(r.value("cookie"))}});
}

void WebServer::login(const QHttpServerRequest& r, QTcpSocket* socket) {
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
    // Rounded up: 1.2 s left is told as 2, since a retry after 1 would come too early.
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
        // The throttle hears the outcome before the connection is looked at, so a browser that
        // hangs up early still has its wrong password counted.
        if (result == PasswordChecker::Result::Match) {
          throttle_.succeeded(from);
        } else if (result == PasswordChecker::Result::NoMatch) {
          throttle_.failed(from, Clock::now());
        } else {
          throttle_.dropped(from);
        }
        // A browser that has gone gets no session either: the cookie could not reach it.
        if (!target || target->state() != QAbstractSocket::ConnectedState) return;
        if (result == PasswordChecker::Result::Busy) {
          busy(target);
        } else if (result == PasswordChecker::Result::NoMatch) {
          respondJson(target, 401, "Unauthorized",
                      {{QStringLiteral("error"), QStringLiteral("wrong password")}});
        } else {
          const QByteArray token = sessions_.create(Clock::now());
          watchSessions();
          // tls_ alone does not settle how the browser sees this server: with HTTPS ended in front
          // of it, the connection here is plain while publicOrigin begins with https.
          respondJson(target, 200, "OK", {{QStringLiteral("authenticated"), true}},
                      "Set-Cookie: " +
                          sessionCookie(token, tls_ || options_.publicOrigin.startsWith("https:"),
                                        sessions_.lifetime()) +
                          "\r\n");
        }
      });
  // began() comes after check() and still ahead of this job's result: `done` runs on this thread,
  // which is busy here, and check() itself calls only the `done` of a job it pushed out.
  if (queued) {
    throttle_.began(from);
  } else {
    throttle_.refusedBusy(from);
    busy(socket);
  }
}

void WebServer::logout(const QHttpServerRequest& r, QTcpSocket* socket) {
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
  // The ids are copied first, as closeNow() erases from sockets_ and would invalidate the iterator
  // of a loop over it.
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
  // Rounded up so that the timer does not aim short of the expiry: 0.4 ms left gives 1 ms. The
  // clock is read a second time here, so the moment may have passed already, and the floor of 1 ms
  // covers that. If the timer still fires early, this runs again and sets it anew.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
  sessionTimer_.start(std::max(left, std::chrono::milliseconds(1)));
}

void WebServer::endSession(const QByteArray& token) {
  std::vector<int> ended;
  // Two passes again, since closeNow() erases from clientSession_ too. One token can have several
  // clients, such as two tabs that share a cookie.
  for (const auto& [client, t] : clientSession_)
    if (t == token) ended.push_back(client);
  for (const int client : ended)
    closeNow(client, Hub::kPolicyViolation, QStringLiteral("session ended"));
}

// Ends a client from the server's side. It leaves the maps before the hub is told, so whatever the
// hub sends during leave() finds no entry for it.
void WebServer::closeNow(int client, int code, const QString& reason) {
  const auto it = sockets_.find(client);
  if (it == sockets_.end()) return;
  // No unique_ptr owns the WebSocket from here on: it is deleted when it disconnects or after 3
  // seconds, whichever comes first. The timer has it as context, so it does not fire on a deleted
  // one.
  WebSocket* ws = it->second.release();
  sockets_.erase(it);
  clientSession_.erase(client);
  // Nothing more it sends is read; it goes once closed, or once it had its time.
  ws->disconnect(this);
  connect(ws, &WebSocket::disconnected, ws, &QObject::deleteLater);
  QTimer::singleShot(std::chrono::seconds(3), ws, &QObject::deleteLater);
  ws->close(code, reason);
  hub_.leave(client);
  gone(client);
  watchRequest();
}

void WebServer::send(int client, const QByteArray& text) {
  const auto it = sockets_.find(client);
  if (it == sockets_.end()) return;
  WebSocket* ws = it->second.get();
  // Measured before this text is added, so one message may take the backlog past maxUnsent; the
  // next one then drops the client.
  if (ws->bytesToWrite() > options_.maxUnsent) {
    // It does not read: it is dropped rather than fed until memory runs out.
    ws->abort();
    QMetaObject::invokeMethod(
        this, [this, client] { drop(client); }, Qt::QueuedConnection);
    return;
  }
  ws->sendText(text);
}

void WebServer::close(int client, int code, const QString& reason) {
  const auto it = sockets_.find(client);
  if (it == sockets_.end()) return;
  it->second->close(code, reason);
  // The hub calls close() from inside its own work, and drop() calls back into hub_.leave(), so it
  // is left to the event loop.
  QMetaObject::invokeMethod(
      this, [this, client] { drop(client); }, Qt::QueuedConnection);
}

// Reached from the disconnected signal and from the queued calls in send() and close(), so it may
// run twice for one client; the second finds no entry and returns. deleteLater() is needed because
// the WebSocket's own signal may be what called this.
void WebServer::drop(int client) {
  const auto it = sockets_.find(client);
  if (it == sockets_.end()) return;
  clientSession_.erase(client);
  std::unique_ptr<WebSocket> ws = std::move(it->second);
  sockets_.erase(it);
  ws->disconnect(this);
  ws.release()->deleteLater();
  hub_.leave(client);
  gone(client);
  watchRequest();
}

// The entry is erased before the note goes out, so an arrival told in upgrade() gets at most one
// departure.
void WebServer::gone(int client) {
  const auto it = clientPeer_.find(client);
  if (it == clientPeer_.end()) return;
  const QString peer = it->second;
  clientPeer_.erase(it);
  if (clientNote_) clientNote_(peer, false);
}

// A running timer is left alone, so further messages do not lengthen the controller's time to
// answer. Called after a text message and after a client leaves, as either can raise or settle a
// request.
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
  // Further changes before the queued call runs are folded into it. A browser that joins later
  // gets its state from welcome().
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
    // Tokens grow by one per interval, up to kStateBurst. With an interval of 50 ms, no tokens
    // left and 20 ms gone by there are 0.4, so the state waits 0.6 x 50 = 30 ms.
    stateTokens_ = std::min<double>(kStateBurst,
                                    stateTokens_ + std::chrono::duration<double>(now - tokensAt_) /
                                                       std::chrono::duration<double>(interval));
  } else {
    // An interval of zero fills the bucket on each call, which turns the pacing off and avoids a
    // division by zero.
    stateTokens_ = kStateBurst;
  }
  // Moved on even when nothing is sent, as the time up to now is credited already and must not
  // count twice.
  tokensAt_ = now;
  if (stateTokens_ < 1) {
    // Only the fact that a state is due is kept, not the state: the timer's push sends the newest.
    // A timer already running is not put off.
    stateDirty_ = true;
    if (!pace_.isActive())
      pace_.start(std::chrono::ceil<std::chrono::milliseconds>((1 - stateTokens_) * interval));
    return;
  }
  // Cleared once a push goes ahead, so a pace_ timer still running from an earlier one finds
  // nothing due.
  stateDirty_ = false;
  // Only a state that went out counts: a change the page does not show (a command's
  // kept value) leaves the report that follows it undelayed.
  if (hub_.changed()) stateTokens_ -= 1;
}

}  // namespace tomq::web
