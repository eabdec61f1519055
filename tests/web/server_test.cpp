// The server over real loopback sockets: the page's headers, who may open the
// WebSocket, the login and its slowing, and the bounds on what a browser may send or
// leave unread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QWebSocket>
#include <algorithm>
#include <functional>
#include <memory>

#include "tests/support/fake_instruments.h"
#include "web/bounded_server.h"
#include "web/web_server.h"

namespace tomq::web {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until done() or the deadline; the server lives on this thread.
bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  // The predicate is asked before the clock, so a condition that already holds returns true
  // without running one event. A predicate that stays false turns this into a plain wait of the
  // given length, and the tests use it so, ignoring the false that comes back.
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limit.count()) return false;
    // Handles what is pending for at most 5 ms and returns, so done() is asked again often. Server
    // and clients share this thread, so a blocking wait here would stop both sides. Predicates may
    // call exchange(), which pumps again from inside.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// What came back from one request, split at the blank line. A status of 0 means that no answer
// arrived before the connection closed or the time ran out.
struct Response {
  int status = 0;
  QByteArray head;
  QByteArray body;
  QByteArray header(const QByteArray& name) const {
    // Splitting at '\n' leaves a '\r' on the line ends, which trimmed() removes. The status line
    // has no colon before its end and is passed over. Names compare without regard to case, and
    // the first match wins.
    for (const QByteArray& line : head.split('\n')) {
      const auto colon = line.indexOf(':');
      if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
        return line.mid(colon + 1).trimmed();
    }
    // A missing header and one with an empty value look the same to the caller.
    return {};
  }
};

const QString kCert = QStringLiteral(TOMQ_WEB_TEST_DIR "/test_cert.pem");
const QString kKey = QStringLiteral(TOMQ_WEB_TEST_DIR "/test_key.pem");
// Does not belong to kCert; the TLS test pairs the two to see the start refused.
const QString kOtherKey = QStringLiteral(TOMQ_WEB_TEST_DIR "/other_key.pem");

// One request on a fresh connection (over TLS trusting the test certificate when asked);
// the answer's head and body.
Response exchange(quint16 port, const QByteArray& request, bool tls = false,
                  const QHostAddress& from = {}) {
  // The socket is local, so its connection ends when the function returns. An upgrade answered
  // with 101 therefore leaves no lasting WebSocket client behind.
  QSslSocket s;
  // Binding before connecting chooses the source address the server sees, which lets one machine
  // play several loopback clients. A null address leaves the choice to the system.
  if (!from.isNull()) s.bind(from);
  if (tls) {
    // The list of authorities is replaced by the test certificate alone. If verification fails the
    // handshake ends, nothing is received and the status stays 0.
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setCaCertificates(QSslCertificate::fromPath(kCert));
    s.setSslConfiguration(c);
    s.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
  } else {
    s.connectToHost(QHostAddress::LocalHost, port);
  }
  QByteArray got;
  QObject::connect(&s, &QTcpSocket::readyRead, [&] { got += s.readAll(); });
  // The socket is still connecting here. Qt keeps the bytes and sends them once it is connected,
  // or once it is encrypted when TLS is on.
  s.write(request);
  Response r;
  // Done when the head is in and the body has reached Content-Length. A head without that header,
  // such as a 101, is enough by itself; a closed connection ends the wait too. On a timeout the
  // caller gets whatever has arrived.
  pump([&] {
    const auto end = got.indexOf("\r\n\r\n");
    if (end < 0) return s.state() == QAbstractSocket::UnconnectedState;
    r.head = got.left(end);
    r.body = got.mid(end + 4);
    const QByteArray length = r.header("content-length");
    return length.isEmpty() || r.body.size() >= length.toInt() ||
           s.state() == QAbstractSocket::UnconnectedState;
  });
  // In "HTTP/1.1 200 OK" the code is the three characters from index 9. With nothing received
  // mid() is empty and toInt() gives 0.
  r.status = got.mid(9, 3).toInt();
  return r;
}

QByteArray upgrade(quint16 port, const QByteArray& origin, const QByteArray& host = {},
                   const QByteArray& cookie = {}, const QByteArray& path = "/ws") {
  QByteArray r = "GET " + path + " HTTP/1.1\r\nHost: " +
                 (host.isEmpty() ? "127.0.0.1:" + QByteArray::number(port) : host) +
                 "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
  if (!origin.isEmpty()) r += "Origin: " + origin + "\r\n";
  if (!cookie.isEmpty()) r += "Cookie: " + cookie + "\r\n";
  return r + "\r\n";
}

// The password goes into the JSON unescaped, so it must hold no quotes or backslashes. Without an
// origin the header is left out, as a client that is not a browser would do.
QByteArray login(quint16 port, const QByteArray& password, const QByteArray& origin = {}) {
  // (the Host is the same with and without TLS)
  const QByteArray body = R"({"password":")" + password + R"("})";
  QByteArray r =
      "POST /login HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
      "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
      "\r\n";
  if (!origin.isEmpty()) r += "Origin: " + origin + "\r\n";
  return r + "\r\n" + body;
}

// A started server on loopback together with the instruments behind it. The instruments are
// declared first and so are destroyed last, after the server that uses them.
struct ServerRig {
  FakeInstruments instruments;
  std::unique_ptr<WebServer> server;
  // Has the http scheme even when the server runs with TLS; the TLS test builds its own https
  // origin and uses this one as a wrong origin.
  QByteArray self;  // this server's origin

  // Without a password the WebSocket opens with no login. A constructor cannot use gtest's ASSERT
  // macros, so a failed start is recorded here and the test runs on.
  explicit ServerRig(std::optional<PasswordHash> password = std::nullopt, WebOptions o = {}) {
    // Loopback needs no proxy; the system's look-up runs on a thread of its own that
    // races with a socket's bind inside Qt.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    o.password = std::move(password);
    server = std::make_unique<WebServer>(commands::Context{instruments}, o);
    EXPECT_TRUE(server->start()) << server->errorString().toStdString();
    // Read after start(), when the server knows the port it listens on.
    self = "http://127.0.0.1:" + QByteArray::number(server->port());
  }

  // The constructor's argument is the Origin header to send. The socket is returned while still
  // connecting, so callers pump until it is connected or until the hub counts it.
  std::unique_ptr<QWebSocket> client() {
    auto ws = std::make_unique<QWebSocket>(QString::fromLatin1(self));
    ws->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(server->port())));
    return ws;
  }
};

// Checks the page and its files first, then sends a table of handshakes that differ from a good
// one in one respect, to see which status each gets.
TEST(ServerTest, PageCarriesSecurityHeadersAndUpgradesNeedThisOriginOnLoopback) {
  ServerRig rig;
  const quint16 p = rig.server->port();
  const Response page = exchange(p, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.body.contains("Direction knob"));
  const QByteArray csp = page.header("content-security-policy");
  for (const char* part : {"default-src 'none'", "script-src 'self'", "frame-ancestors 'none'"})
    EXPECT_TRUE(csp.contains(part)) << part;
  EXPECT_FALSE(csp.contains("unsafe-inline"));
  EXPECT_EQ(page.header("x-frame-options"), "DENY");
  EXPECT_EQ(page.header("x-content-type-options"), "nosniff");
  EXPECT_FALSE(page.body.contains("<script>"));  // no inline script
  for (const char* file : {"/app.js", "/style.css", "/icon.svg"})
    EXPECT_EQ(exchange(p, QByteArray("GET ") + file + " HTTP/1.1\r\nHost: x\r\n\r\n").status, 200)
        << file;
  EXPECT_EQ(exchange(p, "GET /KDW3.CFG HTTP/1.1\r\nHost: x\r\n\r\n").status, 404);
  // Sent as raw text so the dots reach the server as written; many HTTP clients would shorten such
  // a path before sending it.
  EXPECT_EQ(exchange(p, "GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n").status, 404);

  const QByteArray port = QByteArray::number(p);
  struct Case {
    const char* what;
    QByteArray request;
    int status;
  };
  // The origin has to agree with the Host, and the Host has to name loopback. The rebound name
  // shows why agreement is not enough: its Origin and Host match each other, yet it gets 403.
  // Malformed handshakes come from a right origin, so their 400 or 426 cannot be due to the
  // origin.
  const Case cases[] = {
      {"this origin", upgrade(p, rig.self), 101},
      {"localhost", upgrade(p, "http://localhost:" + port, "localhost:" + port), 101},
      {"no origin", upgrade(p, {}), 403},
      {"another site", upgrade(p, "http://evil.example"), 403},
      {"another port", upgrade(p, "http://127.0.0.1:1"), 403},
      {"a name rebound to loopback",
       upgrade(p, "http://evil.example:" + port, "evil.example:" + port), 403},
      {"another path", upgrade(p, rig.self, {}, {}, "/socket"), 403},
      {"another WebSocket version",
       upgrade(p, rig.self).replace("Sec-WebSocket-Version: 13", "Sec-WebSocket-Version: 8"), 426},
      {"no WebSocket key", upgrade(p, rig.self).replace("Sec-WebSocket-Key: ", "X-Key: "), 400},
      {"another protocol", upgrade(p, rig.self).replace("Upgrade: websocket", "Upgrade: h2c"), 400},
  };
  for (const Case& c : cases) EXPECT_EQ(exchange(p, c.request).status, c.status) << c.what;
}

// The steps depend on their order: the refusals before any login, one failure that starts the
// wait, a try within that wait, then tries until it is over.
TEST(ServerTest, LoginGivesAStrictSessionAndFailuresAreSlowed) {
  ServerRig rig(hashPassword("correct horse", 1000));
  const quint16 p = rig.server->port();
  // With a password set, the right origin alone is not enough, and neither is a session cookie
  // with a made-up value.
  EXPECT_EQ(exchange(p, upgrade(p, rig.self)).status, 403);
  EXPECT_EQ(exchange(p, upgrade(p, rig.self, {}, "tomq_session=0123")).status, 403);
  // Another site's origin is refused even with the right password. The next attempt is answered
  // 401 and not 429, so this refusal does not start the wait.
  EXPECT_EQ(exchange(p, login(p, "correct horse", "http://evil.example")).status, 403);

  // This failure starts the wait that the next login runs into, so nothing slow may come between
  // the two.
  EXPECT_EQ(exchange(p, login(p, "wrong")).status, 401);
  const Response slowed = exchange(p, login(p, "correct horse"));
  EXPECT_EQ(slowed.status, 429);  // even the right password waits its turn
  EXPECT_EQ(slowed.header("retry-after"), "1");

  Response ok;
  // The predicate itself posts a login on each round, so it is tried again until the wait has
  // passed. The last answer stays in ok, and the cookie is read from it.
  ASSERT_TRUE(pump([&] {
    ok = exchange(p, login(p, "correct horse"));
    return ok.status == 200;
  }));
  const QByteArray cookie = ok.header("set-cookie");
  EXPECT_TRUE(cookie.contains("HttpOnly"));
  EXPECT_TRUE(cookie.contains("SameSite=Strict"));
  // Everything from the first ';' on is attributes for the browser. What is left is the name=value
  // pair that a browser sends back in its Cookie header.
  const QByteArray session = cookie.left(cookie.indexOf(';'));
  EXPECT_EQ(exchange(p, upgrade(p, rig.self, {}, session)).status, 101);
  // A valid session does not make up for a foreign origin; both are needed.
  EXPECT_EQ(exchange(p, upgrade(p, "http://evil.example", {}, session)).status, 403);
}

// Covers a server that starts with a matching pair of files, then four pairs with which start()
// has to fail.
TEST(ServerTest, TlsServesThePageAndSecureCookiesAndWantsAnHttpsOrigin) {
  WebOptions o;
  o.certFile = kCert;
  o.keyFile = kKey;
  ServerRig rig(hashPassword("correct horse", 1000), o);
  const quint16 p = rig.server->port();
  const QByteArray https = "https://127.0.0.1:" + QByteArray::number(p);
  EXPECT_EQ(exchange(p, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true).status, 200);
  // Connections from one address that never begin their handshake keep nobody else's out.
  std::vector<std::unique_ptr<QTcpSocket>> silent;
  for (int i = 0; i < 70; ++i) {
    silent.push_back(std::make_unique<QTcpSocket>());
    silent.back()->bind(QHostAddress(QStringLiteral("127.0.0.5")));
    silent.back()->connectToHost(QHostAddress::LocalHost, p);
  }
  // A plain wait, so the server can take in the silent connections before the next request
  // competes with them.
  pump([] { return false; }, 300ms);
  EXPECT_EQ(exchange(p, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true).status, 200);
  silent.clear();
  // Plain HTTP is told to use https, then closed.
  const Response plain = exchange(p, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(plain.status, 400);
  EXPECT_TRUE(plain.body.contains("https://")) << plain.body.toStdString();
  const Response ok = exchange(p, login(p, "correct horse", https), true);
  ASSERT_EQ(ok.status, 200);
  const QByteArray cookie = ok.header("set-cookie");
  EXPECT_TRUE(cookie.contains("; Secure"));
  const QByteArray session = cookie.left(cookie.indexOf(';'));
  EXPECT_EQ(exchange(p, upgrade(p, https, {}, session), true).status, 101);
  // Same host, port and session as the line before; only the scheme differs, and that is enough
  // for 403.
  EXPECT_EQ(exchange(p, upgrade(p, rig.self, {}, session), true).status, 403);  // http:// origin

  struct Bad {
    const char* what;
    QString cert, key;
  };
  // Covers an absent file, files of the wrong kind in either place, and a pair whose halves do not
  // match.
  const Bad bad[] = {{"missing key", kCert, QStringLiteral("/nonexistent/key.pem")},
                     {"key given as certificate", kKey, kKey},
                     {"certificate given as key", kCert, kCert},
                     {"a key of another certificate", kCert, kOtherKey}};
  // No event loop runs between start() and the checks, so the failure and its text have to be
  // there as soon as start() returns.
  for (const Bad& b : bad) {
    FakeInstruments instruments;
    WebOptions w;
    w.certFile = b.cert;
    w.keyFile = b.key;
    WebServer server(commands::Context{instruments}, w);
    EXPECT_FALSE(server.start()) << b.what;
    EXPECT_FALSE(server.errorString().isEmpty()) << b.what;
    if (b.key == kOtherKey) {  // the operator is told which two files do not go together
      EXPECT_TRUE(server.errorString().contains(kOtherKey)) << server.errorString().toStdString();
      EXPECT_TRUE(server.errorString().contains(kCert)) << server.errorString().toStdString();
    }
  }
}

// The reader connects first and stays connected through all the bad messages, then shows that it
// still receives states and can still command.
TEST(ServerTest, OversizeJunkAndBinaryCloseTheirSocketWhileOthersGoOn) {
  ServerRig rig;
  auto reader = rig.client();
  QList<QByteArray> seen;
  QObject::connect(reader.get(), &QWebSocket::textMessageReceived,
                   [&](const QString& t) { seen.push_back(t.toUtf8()); });
  ASSERT_TRUE(pump([&] { return reader->state() == QAbstractSocket::ConnectedState; }));

  struct Case {
    const char* what;
    std::function<void(QWebSocket&)> send;
    int code;
  };
  // The text is made of 'x', one byte each in UTF-8, so characters and bytes agree. The codes are
  // WebSocket close codes: 1009 for too big, 1008 for a policy violation, 1003 for a kind of data
  // that is not accepted.
  const Case cases[] = {
      {"4 KiB and one", [](QWebSocket& w) { w.sendTextMessage(QString(kMaxMessage + 1, u'x')); },
       1009},
      {"a megabyte", [](QWebSocket& w) { w.sendTextMessage(QString(1 << 20, u'x')); }, 1009},
      {"junk", [](QWebSocket& w) { w.sendTextMessage(QStringLiteral("turn 45")); }, 1008},
      {"binary", [](QWebSocket& w) { w.sendBinaryMessage("{}"); }, 1003},
  };
  for (const Case& c : cases) {
    // A new socket for each case, since the one before ended closed.
    auto ws = rig.client();
    ASSERT_TRUE(pump([&] { return ws->state() == QAbstractSocket::ConnectedState; })) << c.what;
    c.send(*ws);
    // The close code is read only after the socket is fully closed, because it arrives with the
    // server's close frame.
    EXPECT_TRUE(pump([&] { return ws->state() == QAbstractSocket::UnconnectedState; })) << c.what;
    EXPECT_EQ(ws->closeCode(), c.code) << c.what;
  }
  EXPECT_TRUE(rig.instruments.calls.empty());
  // The server may notice a closed socket later than the client does, so wait until only the
  // reader is counted.
  ASSERT_TRUE(pump([&] { return rig.server->hub().clients() == 1; }));

  rig.instruments.alive = 77;
  rig.instruments.report();
  // A state sent earlier may come first, so the latest message is looked at until it carries the
  // new value.
  EXPECT_TRUE(pump([&] { return !seen.isEmpty() && seen.back().contains("\"alive\":77"); }));
  reader->sendTextMessage(QStringLiteral(R"({"cmd":"power"})"));
  EXPECT_TRUE(pump([&] { return rig.instruments.calls.size() == 1; }));
}

// Fills the hub to its limit, sees one more refused, then frees a place and sees it given to a
// newcomer.
TEST(ServerTest, SixteenBrowsersAtMost) {
  ServerRig rig;
  std::vector<std::unique_ptr<QWebSocket>> in;
  for (int i = 0; i < Hub::kMaxClients; ++i) {  // (one address opens a handful at a time)
    in.push_back(rig.client());
    ASSERT_TRUE(pump([&] { return rig.server->hub().clients() == i + 1; }));
  }
  auto extra = rig.client();
  // A socket that has not started connecting is unconnected too. UnknownSocketError is what it
  // reports before anything went wrong, so asking for another error tells a refusal from a socket
  // that has not yet tried.
  EXPECT_TRUE(pump([&] {
    return extra->state() == QAbstractSocket::UnconnectedState &&
           extra->error() != QAbstractSocket::UnknownSocketError;
  }));
  EXPECT_EQ(rig.server->hub().clients(), Hub::kMaxClients);
  in.front()->close();
  in.erase(in.begin());
  // The place is free only once the server has seen the close; a client opened sooner could still
  // be refused.
  ASSERT_TRUE(pump([&] { return rig.server->hub().clients() == Hub::kMaxClients - 1; }));
  auto next = rig.client();
  EXPECT_TRUE(pump([&] { return next->state() == QAbstractSocket::ConnectedState; }));
}

// A raw connection that keeps what it is answered and when it was closed.
struct RawClient {
  QTcpSocket socket;
  QByteArray got;
  QElapsedTimer since;
  qint64 closedAfter = -1;  // ms from the start, -1 while open
  explicit RawClient(quint16 port) {
    // The handlers hold this, so the object must stay where it was built. Its socket member cannot
    // be copied or moved, which rules that out at compile time.
    QObject::connect(&socket, &QTcpSocket::readyRead, [this] { got += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closedAfter = since.elapsed(); });
    // Started before connecting, so closedAfter also includes the connect and does not come out
    // shorter than the time the server allowed.
    since.start();
    socket.connectToHost(QHostAddress::LocalHost, port);
  }
  bool closed() const { return closedAfter >= 0; }
};

// Works through the limits in turn: the size of one request, the connections of one address, then
// those of all addresses together. Counts are settled between the steps, as each relies on the
// total left by the one before.
TEST(ServerTest, ConnectionsAndUnreadBytesAreBoundedAndTheServerGoesOn) {
  WebOptions o;
  // With 24 in all and 6 for an address, four addresses fill the server exactly.
  o.maxConnections = 24;
  o.maxPerAddress = 6;
  ServerRig rig(std::nullopt, o);
  const quint16 p = rig.server->port();
  // A login body far beyond what a request may hold: refused, and the connection closed.
  RawClient huge(p);
  // Announces 100,000,000 bytes, but only 8 MiB are written below. The refusal thus has to come
  // without waiting for the whole body.
  huge.socket.write(
      "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: 100000000\r\n\r\n");
  const QByteArray chunk(1 << 20, 'x');
  for (int i = 0; i < 8; ++i) huge.socket.write(chunk);
  EXPECT_TRUE(pump([&] { return huge.closed(); }));
  EXPECT_TRUE(huge.got.startsWith("HTTP/1.1 431")) << huge.got.left(40).toStdString();
  EXPECT_EQ(exchange(p, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").status, 200);

  // Connections held open by one address, then by every address, without a request.
  const auto a = [](int i) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(i)); };
  const QByteArray get = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<std::unique_ptr<QTcpSocket>> idle;
  // Opens n connections from one address and keeps them in idle. The wait covers all of idle, so
  // it also fails when an earlier connection has been dropped in the meantime.
  const auto hold = [&](const QHostAddress& from, int n) {
    for (int i = 0; i < n; ++i) {
      idle.push_back(std::make_unique<QTcpSocket>());
      idle.back()->bind(from);
      idle.back()->connectToHost(QHostAddress::LocalHost, p);
    }
    // Beyond the listen backlog a connect is retried by the kernel a second later.
    return pump([&] {
      return std::all_of(idle.begin(), idle.end(), [](const auto& s) {
        return s->state() == QAbstractSocket::ConnectedState;
      });
    });
  };
  huge.socket.close();
  // The counts below are exact, so the connections of the first part must be gone before any is
  // held.
  ASSERT_TRUE(pump([&] { return rig.server->connections().total() == 0; }));
  ASSERT_TRUE(hold(a(1), o.maxPerAddress));
  // A client counts as connected once the kernel has completed the connection, which can be before
  // the server has accepted it. The wait lets the server's count catch up.
  pump([] { return false; }, 300ms);
  EXPECT_EQ(exchange(p, get, false, a(1)).status, 0) << "one more from an address at its cap";
  EXPECT_EQ(exchange(p, get, false, a(2)).status, 200) << "another address is served";
  // The connection of the request just served has to be released first, leaving the six held by
  // 127.0.0.1.
  ASSERT_TRUE(pump([&] { return rig.server->connections().total() == o.maxPerAddress; }));
  // From 6 held, addresses 2, 3 and 4 add 6 each: 12, 18, 24, and the loop ends. The min() keeps
  // the last address from going past the total if the limits do not divide evenly.
  for (int i = 2; idle.size() < static_cast<std::size_t>(o.maxConnections); ++i)
    ASSERT_TRUE(hold(a(i), std::min<int>(o.maxPerAddress, o.maxConnections - idle.size())));
  pump([] { return false; }, 300ms);
  EXPECT_EQ(rig.server->connections().total(), o.maxConnections);
  EXPECT_EQ(exchange(p, get, false, a(200)).status, 200)
      << "all are taken: a newcomer takes the place of the oldest of the most held";
  EXPECT_EQ(rig.server->connections().of(a(1)), o.maxPerAddress - 1);
  idle.clear();
  // The server learns of the closed sockets as its events run, so the request is repeated until
  // one is answered.
  EXPECT_TRUE(pump([&] { return exchange(p, get).status == 200; }))
      << rig.server->connections().total() << " open, " << rig.server->connections().of(a(1));
}

// Four connections share one run of six seconds against a deadline of two: one silent, one sending
// a byte at a time, one asking again and again, and one WebSocket.
TEST(ServerTest, ARequestMustComeWholeInTimeAndAWebSocketMayStay) {
  WebOptions o;
  o.requestDeadline = 2s;
  ServerRig rig(std::nullopt, o);
  const quint16 p = rig.server->port();
  auto ws = rig.client();
  ASSERT_TRUE(pump([&] { return ws->state() == QAbstractSocket::ConnectedState; }));
  QList<QByteArray> seen;
  QObject::connect(ws.get(), &QWebSocket::textMessageReceived,
                   [&](const QString& t) { seen.push_back(t.toUtf8()); });

  RawClient silent(p);
  RawClient dribbling(p);
  RawClient keptAlive(p);
  const QByteArray get = "GET /style.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  keptAlive.socket.write(get);
  // The blank line that ends a head is missing, so this request is never complete. At 241 bytes
  // and ten a second it would take about 24 seconds, far longer than the run; some 20 bytes are
  // out when the deadline comes.
  const QByteArray slow = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + QByteArray(200, 'x');
  qsizetype dribbled = 0;
  // Counts the requests written on the kept connection; the first has just been sent.
  int answers = 1;
  QElapsedTimer lastAnswer;
  lastAnswer.start();
  // The predicate does the sending and returns false throughout, so the run lasts its full six
  // seconds.
  pump(
      [&] {
        // One byte of the slow request every 100 ms; a request on the kept connection
        // every 1.2 s once the one before is answered: each within the deadline of the
        // answer before it, all of them past the deadline of the connection's start.
        const qsizetype due = std::min<qint64>(slow.size(), dribbling.since.elapsed() / 100);
        // due follows from the clock, not from the number of rounds. When a round comes late, the
        // bytes missed are sent together: with 3 sent and 5 due, two go out.
        if (!dribbling.closed() && due > dribbled) {
          dribbling.socket.write(slow.mid(dribbled, due - dribbled));
          dribbled = due;
        }
        // A new request goes out only when all the earlier ones have been answered, at most four
        // in all. The timer restarts when a request is sent, so they leave at about 1.2, 2.4 and
        // 3.6 seconds.
        if (answers < 4 && keptAlive.got.count("HTTP/1.1 200") == answers &&
            lastAnswer.elapsed() > 1200) {
          keptAlive.socket.write(get);
          ++answers;
          lastAnswer.start();
        }
        return false;
      },
      6s);
  EXPECT_TRUE(silent.closed());
  // The lower bound is 200 ms under the deadline, to allow for timer inaccuracy.
  EXPECT_GE(silent.closedAfter, 1800) << "closed before its deadline";
  // A connection that runs out of time is closed without an HTTP answer.
  EXPECT_TRUE(silent.got.isEmpty());
  EXPECT_TRUE(dribbling.closed()) << "a request dribbled past its deadline";
  EXPECT_TRUE(dribbling.got.isEmpty());
  EXPECT_EQ(keptAlive.got.count("HTTP/1.1 200"), 4) << "each answer gives the next request time";
  EXPECT_EQ(ws->state(), QAbstractSocket::ConnectedState) << "a WebSocket has no deadline";
  rig.instruments.alive = 5;
  rig.instruments.report();
  EXPECT_TRUE(pump([&] { return !seen.isEmpty() && seen.back().contains("\"alive\":5"); }));
}

// Three reports without an event between them must give one message, and it must carry the last
// value.
TEST(ServerTest, TheChangesOfOneReportGoOutAsOneState) {
  ServerRig rig;
  auto ws = rig.client();
  QList<QByteArray> states;
  QObject::connect(ws.get(), &QWebSocket::textMessageReceived, [&](const QString& t) {
    // Other kinds of message are left out, so the counts below are of states alone.
    if (t.contains(QLatin1String("\"type\":\"state\""))) states.push_back(t.toUtf8());
  });
  // The first state has to be in before the reports; otherwise it could not be told apart from the
  // one they cause.
  ASSERT_TRUE(pump([&] { return states.size() == 1; }));  // the welcome
  // The snapshot, then the values adopted from it: three changes before the loop runs.
  for (int alive : {1, 2, 3}) {
    rig.instruments.alive = alive;
    rig.instruments.report();
  }
  ASSERT_TRUE(pump([&] { return states.size() > 1; }));
  // Waits on after the first new state, so that a second one sent late would still be counted.
  pump([] { return false; }, 200ms);
  ASSERT_EQ(states.size(), 2);
  // The value is that of the third report, so the state sent is not the one from the first change.
  EXPECT_TRUE(states.back().contains("\"alive\":3"));
}

// One client reads and one does not, while states are produced as fast as the loop runs. The one
// that does not read has to be dropped without the other losing its connection or the last state.
TEST(ServerTest, AClientThatNeverReadsIsDroppedAndTheOthersKeepTheirStates) {
  WebOptions o;
  o.maxUnsent = 64 * 1024;
  o.stateInterval = 0ms;
  ServerRig rig(std::nullopt, o);
  auto reader = rig.client();
  int last = -1;
  QObject::connect(reader.get(), &QWebSocket::textMessageReceived, [&](const QString& t) {
    const QJsonObject o = QJsonDocument::fromJson(t.toUtf8()).object();
    if (o.value(QLatin1String("type")) == QLatin1String("state"))
      last = o.value(QLatin1String("alive")).toInt();
  });
  // A raw client that completes the handshake and then never reads again.
  QTcpSocket stuck;
  // Qt stops taking data from the system while its own buffer is full. With room for one byte and
  // no read, the data backs up through the system's buffers until it waits on the server's side.
  stuck.setReadBufferSize(1);
  stuck.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
  stuck.connectToHost(QHostAddress::LocalHost, rig.server->port());
  stuck.write(upgrade(rig.server->port(), rig.self));
  // The reader and the stuck client are both counted, so a later count of one means that one of
  // them was dropped.
  ASSERT_TRUE(pump([&] { return rig.server->hub().clients() == 2; }));

  int i = 0;
  // Each round changes the values, so there is a new state to send. The system's buffers must fill
  // before bytes stay unsent in the server, which is why this gets 60 seconds.
  const bool dropped = pump(
      [&] {
        rig.instruments.alive = ++i;
        rig.instruments.frequency = i * 7;
        rig.instruments.report();
        return rig.server->hub().clients() == 1;
      },
      60s);
  EXPECT_TRUE(dropped) << i << " states sent";
  EXPECT_EQ(reader->state(), QAbstractSocket::ConnectedState);
  // i stands at the last value reported, so the reader must have received the newest state, though
  // it may have missed some between.
  EXPECT_TRUE(pump([&] { return last == i; })) << last << " of " << i;
}

}  // namespace
}  // namespace tomq::web

namespace tomq::web {
namespace {

// The session cookie ("tomq_session=...") a right login is given.
QByteArray logIn(const ServerRig& rig, const QByteArray& password) {
  // Sends the server's own origin, as its page would. The name=value pair is then cut from
  // Set-Cookie for use in later requests.
  const Response ok = exchange(rig.server->port(), login(rig.server->port(), password, rig.self));
  EXPECT_EQ(ok.status, 200) << ok.body.toStdString();
  const QByteArray cookie = ok.header("set-cookie");
  return cookie.left(cookie.indexOf(';'));
}

std::unique_ptr<QWebSocket> sessionClient(const ServerRig& rig, const QByteArray& cookie) {
  // Like ServerRig::client(), but opened from a request, since that can carry the Cookie header.
  // It too is returned while still connecting.
  auto ws = std::make_unique<QWebSocket>(QString::fromLatin1(rig.self));
  QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(rig.server->port())));
  request.setRawHeader("Cookie", cookie);
  ws->open(request);
  return ws;
}

QByteArray logout(const ServerRig& rig, const QByteArray& cookie, const QByteArray& origin) {
  // The origin is a parameter because the tests also post a logout from foreign ones. There is no
  // body, which Content-Length: 0 tells the server.
  return "POST /logout HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(rig.server->port()) +
         "\r\nOrigin: " + origin + "\r\nCookie: " + cookie + "\r\nContent-Length: 0\r\n\r\n";
}

// Each case ends the session in its own way while its WebSocket is open. Then the same checks hold
// for all: a further command is not performed, the socket closes, and the cookie opens no new one.
TEST(ServerTest, AnEndedSessionsWebSocketsCloseBeforeTheyCommandAgain) {
  const QString knob = QStringLiteral(R"({"cmd":"knobKey","key":"Right"})");
  struct Case {
    const char* what;
    std::function<void(ServerRig&, const QByteArray& cookie)> end;
  };
  // The wait of 1600 ms outlasts the lifetime of 1500 ms set below. For the pushing out,
  // kMaxSessions new logins on top of the existing session make one too many, and the oldest has
  // to go.
  const Case cases[] = {
      {"logout",
       [](ServerRig& rig, const QByteArray& cookie) {
         // A logout posted from another page on the same machine changes nothing.
         EXPECT_EQ(exchange(rig.server->port(), logout(rig, cookie, "http://localhost:1")).status,
                   403);
         // Browsers send the origin "null" for pages without one of their own, such as a sandboxed
         // frame.
         EXPECT_EQ(exchange(rig.server->port(), logout(rig, cookie, "null")).status, 403);
         // The refused logouts left the session's WebSocket open.
         EXPECT_EQ(rig.server->hub().clients(), 1);
         EXPECT_EQ(exchange(rig.server->port(), logout(rig, cookie, rig.self)).status, 200);
       }},
      {"its time is up", [](ServerRig&, const QByteArray&) { pump([] { return false; }, 1600ms); }},
      {"pushed out by newer logins",
       [](ServerRig& rig, const QByteArray&) {
         for (int i = 0; i < SessionStore::kMaxSessions; ++i) logIn(rig, "correct horse");
       }},
      {"a new password",
       [](ServerRig& rig, const QByteArray&) {
         rig.server->setPassword(hashPassword("battery staple", 1000));
       }},
  };
  for (const Case& c : cases) {
    WebOptions o;
    o.sessionLifetime = 1500ms;
    ServerRig rig(hashPassword("correct horse", 1000), o);
    const QByteArray cookie = logIn(rig, "correct horse");
    auto ws = sessionClient(rig, cookie);
    ASSERT_TRUE(pump([&] { return ws->state() == QAbstractSocket::ConnectedState; })) << c.what;
    ws->sendTextMessage(knob);
    // Shows that the command works while the session lasts, so its absence later is due to the
    // session's end.
    ASSERT_TRUE(pump([&] { return rig.instruments.calls.size() == 1; })) << c.what;
    c.end(rig, cookie);
    ws->sendTextMessage(knob);  // sent once the end was answered
    EXPECT_TRUE(pump([&] { return ws->state() == QAbstractSocket::UnconnectedState; }, 3s))
        << c.what;
    EXPECT_EQ(ws->closeCode(), Hub::kPolicyViolation) << c.what;
    // Still the one call from before the end.
    EXPECT_EQ(rig.instruments.calls.size(), 1u) << c.what;
    EXPECT_EQ(rig.server->hub().clients(), 0) << c.what;
    // The cookie is dead too: without this check a page could just reconnect with it.
    EXPECT_EQ(
        exchange(rig.server->port(), upgrade(rig.server->port(), rig.self, {}, cookie)).status, 403)
        << c.what;
  }
}

}  // namespace
}  // namespace tomq::web

namespace tomq::web {
namespace {

// A client frame built by hand: masked unless told not, FIN set unless told not.
QByteArray frame(int opcode, const QByteArray& payload, bool masked = true, bool fin = true,
                 int rsv = 0) {
  QByteArray f;
  // FIN is the top bit, the reserved bits come next and the opcode takes the low four. A whole
  // text frame starts with 0x81; rsv 4 sets 0x40 and makes it 0xC1.
  f.append(static_cast<char>((fin ? 0x80 : 0) | (rsv << 4) | opcode));
  const qsizetype n = payload.size();
  const char mask = masked ? '\x80' : '\0';
  if (n < 126) {
    f.append(static_cast<char>(mask | n));
  } else {
    // From 126 bytes on, the marker 126 stands in the short field and the length follows in two
    // bytes, high byte first: 4097 becomes 0x10 0x01. Payloads must stay below 65,536 bytes, as
    // the eight-byte form is not built.
    f.append(static_cast<char>(mask | 126));
    f.append(static_cast<char>(n >> 8));
    f.append(static_cast<char>(n & 0xFF));
  }
  if (!masked) return f + payload;
  // A fixed key will do, because it travels in the frame and the receiver undoes the XOR with it.
  const QByteArray key("\x11\x22\x33\x44", 4);
  f += key;
  for (qsizetype i = 0; i < n; ++i) f.append(static_cast<char>(payload[i] ^ key[i % 4]));
  return f;
}

// The server's frames in `bytes` after the 101 answer: (opcode, payload) each.
std::vector<std::pair<int, QByteArray>> serverFrames(const QByteArray& bytes) {
  std::vector<std::pair<int, QByteArray>> out;
  qsizetype at = bytes.indexOf("\r\n\r\n");
  // The answer's head is not complete yet, so there can be no frames.
  if (at < 0) return out;
  at += 4;
  // Only whole frames are taken. A header or payload cut off at the end of the bytes stops the
  // loop, so this can be called on a partly received stream.
  while (at + 2 <= bytes.size()) {
    // The low seven bits are the length, or 126 when two more bytes hold it. A server's frames are
    // not masked, so the payload can be copied as it is.
    qsizetype n = static_cast<unsigned char>(bytes[at + 1]) & 0x7F;
    qsizetype head = 2;
    if (n == 126) {
      if (at + 4 > bytes.size()) break;
      n = (static_cast<unsigned char>(bytes[at + 2]) << 8) |
          static_cast<unsigned char>(bytes[at + 3]);
      head = 4;
    }
    if (at + head + n > bytes.size()) break;
    out.emplace_back(bytes[at] & 0x0F, bytes.mid(at + head, n));
    at += head + n;
  }
  return out;
}

int closeCodeIn(const QByteArray& bytes) {
  // A close frame starts with its code, high byte first: 0x03 0xEA is 3 * 256 + 234 = 1002.
  // Without such a frame the result is 0.
  for (const auto& [opcode, payload] : serverFrames(bytes))
    if (opcode == 8 && payload.size() >= 2)
      return (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]);
  return 0;
}

// Sends hand-built frames over a raw socket, because QWebSocket would not produce the broken ones.
// A case expects either a close with a given code or a connection that stays open with its command
// performed.
TEST(ServerTest, WebSocketFramesAreReadStrictly) {
  ServerRig rig;
  const QByteArray power = R"({"cmd":"power"})";
  struct Case {
    const char* what;
    QByteArray frames;
    int closeCode;  // 0: stays open
    std::size_t performed;
    int answerOpcode = 0;  // a frame the server must send back
  };
  // Fragments carry the opcode in the first frame and 0 in the next, with FIN on the last only. A
  // ping may come between them and is answered by a pong, opcode 10, with the same payload. After
  // a close frame (0x03E8 is 1000) a command is no longer performed.
  const Case cases[] = {
      {"a masked command", frame(1, power), 0, 1},
      {"a command in two fragments", frame(1, power.left(5), true, false) + frame(0, power.mid(5)),
       0, 1},
      {"a ping between two fragments",
       frame(1, power.left(5), true, false) + frame(9, "hi") + frame(0, power.mid(5)), 0, 1, 10},
      {"an unmasked command", frame(1, power, false), 1002, 0},
      {"a reserved bit", frame(1, power, true, true, 4), 1002, 0},
      {"an unknown opcode", frame(3, power), 1002, 0},
      {"a fragmented ping", frame(9, "x", true, false), 1002, 0},
      {"a continuation out of place", frame(0, power), 1002, 0},
      {"a message inside another", frame(1, power.left(5), true, false) + frame(1, power), 1002, 0},
      {"text that is not UTF-8", frame(1, "{\"cmd\":\"\xff\"}"), 1007, 0},
      {"a frame over the limit", frame(1, QByteArray(kMaxMessage + 1, ' ')), 1009, 0},
      {"a close, then a command", frame(8, QByteArray("\x03\xe8", 2)) + frame(1, power), 1000, 0},
  };
  for (const Case& c : cases) {
    // All cases share one server, so the calls of the one before must not be counted.
    rig.instruments.calls.clear();
    RawClient raw(rig.server->port());
    raw.socket.write(upgrade(rig.server->port(), rig.self));
    // Frames may follow only once the upgrade is answered; the whole head is also what
    // serverFrames() looks for.
    ASSERT_TRUE(pump([&] { return raw.got.contains("\r\n\r\n"); })) << c.what;
    ASSERT_TRUE(raw.got.startsWith("HTTP/1.1 101")) << c.what;
    raw.socket.write(c.frames);
    if (c.closeCode) {
      EXPECT_TRUE(pump([&] { return raw.closed(); }, 5s)) << c.what;
      EXPECT_EQ(closeCodeIn(raw.got), c.closeCode) << c.what;
    } else {
      EXPECT_TRUE(pump([&] { return rig.instruments.calls.size() == c.performed; })) << c.what;
      // A close could come shortly after the command, so wait a little before finding the
      // connection open.
      pump([] { return false; }, 100ms);
      EXPECT_FALSE(raw.closed()) << c.what;
    }
    EXPECT_EQ(rig.instruments.calls.size(), c.performed) << c.what;
    if (c.answerOpcode) {
      const auto frames = serverFrames(raw.got);
      EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](const auto& f) {
        return f.first == c.answerOpcode && f.second == "hi";
      })) << c.what;
    }
    raw.socket.abort();
    // The next case starts only when the server has let go of this client.
    ASSERT_TRUE(pump([&] { return rig.server->hub().clients() == 0; })) << c.what;
  }
}

}  // namespace
}  // namespace tomq::web

namespace tomq::web {
namespace {

// Two connections ask the same thing, and only one asks to be closed. The difference in when they
// close separates the idle limit from the Connection header.
TEST(ServerTest, AKeptAliveConnectionIdlesSecondsOnlyAndOneThatAskedToCloseIsClosed) {
  WebOptions o;
  o.idleTimeout = 1s;
  ServerRig rig(std::nullopt, o);
  const quint16 p = rig.server->port();
  RawClient kept(p);
  RawClient closing(p);
  kept.socket.write("GET /session HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  closing.socket.write("GET /session HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(pump([&] { return kept.got.contains("\"login\""); }));
  // Idle time counts from the answer, not from the start of the connection.
  const qint64 answeredAt = kept.since.elapsed();
  // 900 ms is less than the idle time of one second, so a close within it comes from the header
  // and not from idling.
  EXPECT_TRUE(pump([&] { return closing.closed(); }, 900ms)) << "asked to close after its answer";
  EXPECT_TRUE(closing.got.startsWith("HTTP/1.1 200"));
  EXPECT_TRUE(pump([&] { return kept.closed(); }, 5s));
  // 100 ms less than the idle time, since the answer is noticed here a little after the server
  // sent it.
  EXPECT_GE(kept.closedAfter - answeredAt, 900) << "closed before its idle time";
}

}  // namespace
}  // namespace tomq::web
