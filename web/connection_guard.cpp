#include "web/connection_guard.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QSslSocket>
#include <QTcpSocket>
#include <algorithm>
#include <map>

#include "web/access.h"
#include "web/bounded_server.h"

namespace tomq::web {

namespace {

bool tokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool token(QByteArrayView s) { return !s.isEmpty() && std::all_of(s.begin(), s.end(), tokenChar); }

// Whether a comma-separated header value names `t` (any case).
bool listHas(const QByteArray& value, const char* t) {
  for (const QByteArray& part : value.split(','))
    if (part.trimmed().compare(t, Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace

QByteArray headFault(const QByteArray& head, qint64& bodyLength, bool& upgrade, bool& close) {
  bodyLength = 0;
  upgrade = false;
  close = false;
  // Every line ends in CR LF, and neither comes alone.
  for (qsizetype i = 0; i < head.size(); ++i) {
    if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) return "bare LF";
    if (head[i] == '\r' && (i + 1 >= head.size() || head[i + 1] != '\n')) return "bare CR";
  }
  QList<QByteArray> lines = head.split('\n');
  for (QByteArray& l : lines) l.chop(1);  // the CR
  while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  if (lines.isEmpty()) return "no request line";
  const QList<QByteArray> start = lines.front().split(' ');
  if (start.size() != 3 || !token(start[0]) || !start[1].startsWith('/') ||
      (start[2] != "HTTP/1.1" && start[2] != "HTTP/1.0"))
    return "malformed request line";
  for (const char c : start[1])
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return "malformed request line";
  int hosts = 0;
  int lengths = 0;
  QByteArray connection;
  QByteArray upgradeValue;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray& l = lines[i];
    if (l.startsWith(' ') || l.startsWith('\t')) return "folded header line";
    const auto colon = l.indexOf(':');
    if (colon < 0) return "header line without a colon";
    const QByteArray name = l.left(colon).toLower();
    if (!token(name)) return "malformed header name";
    const QByteArray value = l.mid(colon + 1).trimmed();
    for (const char c : value) {
      const auto u = static_cast<unsigned char>(c);
      if ((u < 0x20 && c != '\t') || u == 0x7f) return "control character in a header";
    }
    if (name == "transfer-encoding") return "Transfer-Encoding";
    if (name == "content-length") {
      if (++lengths > 1) return "more than one Content-Length";
      if (value.isEmpty() || value.size() > 9 ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return "malformed Content-Length";
      bodyLength = value.toLongLong();
    } else if (name == "host") {
      ++hosts;
    } else if (name == "connection") {
      connection += ',' + value;
    } else if (name == "upgrade") {
      if (!upgradeValue.isNull()) return "more than one Upgrade";
      upgradeValue = value;
    }
  }
  if (hosts > 1 || (hosts == 0 && start[2] == "HTTP/1.1")) return "not exactly one Host";
  close = listHas(connection, "close") ||
          (start[2] == "HTTP/1.0" && !listHas(connection, "keep-alive"));
  if (!upgradeValue.isNull()) {
    if (!listHas(connection, "upgrade") || start[0] != "GET" || bodyLength != 0)
      return "Upgrade without Connection: upgrade";
    upgrade = true;
  }
  return {};
}

QByteArray headerValue(const QByteArray& head, const QByteArray& name) {
  QByteArray value;
  for (const QByteArray& line : head.split('\n').mid(1)) {
    const auto colon = line.indexOf(':');
    if (colon <= 0 || line.left(colon).compare(name, Qt::CaseInsensitive) != 0) continue;
    const QByteArray v = line.mid(colon + 1).trimmed();
    value = value.isNull() ? v : value + ", " + v;
  }
  return value;
}

QByteArray requestTarget(const QByteArray& head) {
  const QList<QByteArray> start = head.left(head.indexOf('\r')).split(' ');
  return start.size() == 3 ? start[1] : QByteArray();
}

QString ConnectionGuard::keyOf(const QHostAddress& address) { return addressKey(address); }

int ConnectionTable::of(const QHostAddress& from) const {
  const QString key = ConnectionGuard::keyOf(from);
  return static_cast<int>(std::count_if(open_.begin(), open_.end(),
                                        [&](auto* g) { return g->key_ == key && !g->released(); }));
}

bool ConnectionTable::admit(const QHostAddress& from) {
  const int mine = of(from);
  if (mine >= perAddress_) return false;
  if (total() < total_) return true;
  std::map<QString, int> held;
  for (const auto* g : open_)
    if (!g->released()) ++held[g->key_];
  ConnectionGuard* victim = nullptr;
  for (auto* g : open_) {
    if (g->released() || held[g->key_] <= mine) continue;
    if (!victim || held[g->key_] > held[victim->key_] ||
        (held[g->key_] == held[victim->key_] && g->opened_ < victim->opened_))
      victim = g;
  }
  if (!victim) return false;
  victim->leave();
  victim->socket_->abort();
  return true;
}

ConnectionGuard::ConnectionGuard(QTcpSocket* socket, GuardTimes times,
                                 std::shared_ptr<ConnectionTable> table)
    : QObject(socket),
      socket_(socket),
      times_(times),
      peer_(socket->peerAddress()),
      peerPort_(socket->peerPort()),
      key_(keyOf(peer_)),
      opened_(std::chrono::steady_clock::now()),
      table_(std::move(table)) {
  table_->open_.push_back(this);
  deadline_.setSingleShot(true);
  // abort() gives up what is still unsent; the HTTP server deletes the socket once it
  // is closed.
  connect(&deadline_, &QTimer::timeout, socket_, &QTcpSocket::abort);
  deadline_.start(times_.request);
  // Connected before the HTTP server connects its own reader, so the bytes that just
  // came are read here first. The HTTP server reads all there is each time, so what
  // is there when this runs came since it last ran.
  connect(socket_, &QTcpSocket::readyRead, this, &ConnectionGuard::arrived);
  connect(socket_, &QTcpSocket::bytesWritten, this, &ConnectionGuard::answered);
  // A closed connection counts no more, though its socket is deleted only later.
  connect(socket_, &QTcpSocket::disconnected, this, &ConnectionGuard::leave);
}

ConnectionGuard::~ConnectionGuard() { leave(); }

void ConnectionGuard::leave() {
  if (!counted_) return;
  counted_ = false;
  auto& open = table_->open_;
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

void ConnectionGuard::arrived() {
  if (state_ == State::Released && reader_) {
    // The HTTP server reads in a transaction, which would keep every byte.
    if (socket_->isTransactionStarted()) socket_->commitTransaction();
    const auto reader = reader_;  // (it may end this guard's connection)
    reader(socket_->readAll());
    return;
  }
  if (state_ == State::Released || state_ == State::Refused) return;
  QByteArray fresh = socket_->peek(socket_->bytesAvailable());
  while (!fresh.isEmpty()) {
    switch (state_) {
      case State::Head: {
        const qsizetype before = head_.size();
        head_ += fresh;
        // Only the head's end is looked for, from a little before the new bytes.
        const auto end = head_.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3));
        const auto bareEnd = head_.indexOf("\n\n", std::max<qsizetype>(0, before - 1));
        if (bareEnd >= 0 && (end < 0 || bareEnd < end)) {
          refuse("400 Bad Request", "bare LF");
          return;
        }
        if (end < 0) {
          if (head_.size() > kMaxRequestBytes) refuse("431 Request Header Fields Too Large", {});
          return;
        }
        fresh = head_.mid(end + 4);
        head_.truncate(end + 4);
        qint64 length = 0;
        const QByteArray fault = headFault(head_, length, upgrade_, closeAfter_);
        if (!fault.isEmpty()) {
          refuse("400 Bad Request", fault);
          return;
        }
        if (head_.size() + length > kMaxRequestBytes) {
          refuse("431 Request Header Fields Too Large", {});
          return;
        }
        if (upgrade_) {
          takeUpgrade(fresh);
          return;
        }
        bodyLeft_ = length;
        state_ = length > 0 ? State::Body : State::Answering;
        break;
      }
      case State::Body: {
        const qint64 take = std::min<qint64>(bodyLeft_, fresh.size());
        bodyLeft_ -= take;
        fresh.remove(0, take);
        if (bodyLeft_ == 0) state_ = State::Answering;
        break;
      }
      case State::Answering:
        refuse("400 Bad Request", "a request before the last was answered");
        return;
      case State::Released:
      case State::Refused:
        return;
    }
  }
}

void ConnectionGuard::takeUpgrade(const QByteArray& after) {
  // What the HTTP server read of this head in its transaction goes with it, and the
  // rest (the head's end and frames sent right behind it) is read here.
  if (socket_->isTransactionStarted()) socket_->commitTransaction();
  socket_->readAll();
  UpgradeAnswer answer;
  if (table_->upgrade_) {
    answer = table_->upgrade_(socket_, head_);
  } else {
    answer.status = "404 Not Found";
    answer.why = "not found";
  }
  head_.clear();
  if (!answer.reader) {
    refuse(answer.status, answer.why, answer.extraHeaders);
    return;
  }
  state_ = State::Released;
  deadline_.stop();
  reader_ = std::move(answer.reader);
  if (!after.isEmpty()) reader_(after);
}

void ConnectionGuard::answered() {
  if (state_ == State::Released || state_ == State::Refused) return;
  if (state_ == State::Answering && closeAfter_) {
    // The browser asked to close after this answer: the sending side closes once
    // it is out, and the deadline ends the rest.
    if (socket_->bytesToWrite() > 0) return;
    state_ = State::Refused;
    connect(socket_, &QTcpSocket::readyRead, this, [this] {
      if (socket_->isTransactionStarted()) socket_->commitTransaction();
      socket_->readAll();
    });
    if (qobject_cast<QSslSocket*>(socket_)) {
      socket_->disconnectFromHost();
    } else {
      ::shutdown(static_cast<int>(socket_->socketDescriptor()), SHUT_WR);
    }
    deadline_.start(times_.idle);
    return;
  }
  if (state_ == State::Answering) {
    state_ = State::Head;
    head_.clear();
    upgrade_ = false;
  }
  deadline_.start(std::min(times_.idle, times_.request));
}

void ConnectionGuard::refuse(const QByteArray& status, const QByteArray& why,
                             const QByteArray& extraHeaders) {
  state_ = State::Refused;
  // What still comes is read and dropped, so the HTTP server sees no more of it; the
  // answer goes out and then only the sending side closes: a close with unread bytes
  // would reset the connection and could take the answer with it.
  const auto drop = [this] {
    // The HTTP server reads in a transaction, which would keep every byte.
    if (socket_->isTransactionStarted()) socket_->commitTransaction();
    socket_->readAll();
  };
  connect(socket_, &QTcpSocket::readyRead, this, drop);
  drop();
  const QByteArray body = why.isEmpty() ? QByteArray("request too large\n") : why + '\n';
  socket_->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extraHeaders +
                 "\r\n" + body);
  const auto closeSending = [this] {
    if (socket_->bytesToWrite() > 0) return;
    if (qobject_cast<QSslSocket*>(socket_)) {
      socket_->disconnectFromHost();  // TLS closes with its own goodbye
    } else {
      ::shutdown(static_cast<int>(socket_->socketDescriptor()), SHUT_WR);
    }
  };
  connect(socket_, &QTcpSocket::bytesWritten, this, closeSending);
  deadline_.start(times_.request);
}

void TlsListener::incomingConnection(qintptr descriptor) {
  const int fd = static_cast<int>(descriptor);
  // Those waiting for their first byte are bounded per address too, so idle
  // connections from one address cannot keep the others' handshakes out.
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  QHostAddress from;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0)
    from.setAddress(reinterpret_cast<const sockaddr*>(&peer));
  const QString key = addressKey(from);
  if (waiting_ >= kMaxWaiting || waitingFrom_[key] >= kMaxPerAddress) {
    ::close(fd);
    return;
  }
  ++waiting_;
  ++waitingFrom_[key];
  auto* readable = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
  auto* deadline = new QTimer(readable);
  deadline->setSingleShot(true);
  const auto done = [this, readable, key] {
    readable->setEnabled(false);
    readable->deleteLater();
    --waiting_;
    if (--waitingFrom_[key] <= 0) waitingFrom_.erase(key);
  };
  connect(deadline, &QTimer::timeout, this, [fd, done] {
    done();
    ::close(fd);
  });
  deadline->start(times_.request);
  connect(readable, &QSocketNotifier::activated, this, [this, fd, descriptor, done, deadline] {
    deadline->stop();
    done();
    unsigned char first = 0;
    const ssize_t n = ::recv(fd, &first, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 1 && first == 0x16) {  // a TLS record of the handshake
      QSslServer::incomingConnection(descriptor);
      return;
    }
    if (n != 1) {
      ::close(fd);
      return;
    }
    auto* plain = new QTcpSocket(this);
    if (!plain->setSocketDescriptor(descriptor)) {
      delete plain;
      ::close(fd);
      return;
    }
    const QByteArray body = "This server speaks HTTPS only: use an https:// address.\n";
    plain->write("HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + "\r\n" + body);
    // The answer goes out, then the sending side closes; what the browser still sends
    // is read and dropped, so the close resets nothing.
    connect(plain, &QTcpSocket::readyRead, plain, [plain] { plain->readAll(); });
    connect(plain, &QTcpSocket::bytesWritten, plain, [plain] {
      if (plain->bytesToWrite() == 0)
        ::shutdown(static_cast<int>(plain->socketDescriptor()), SHUT_WR);
    });
    connect(plain, &QTcpSocket::disconnected, plain, &QObject::deleteLater);
    QTimer::singleShot(times_.request, plain, [plain] {
      plain->abort();
      plain->deleteLater();
    });
  });
}

}  // namespace tomq::web
