#include "remote/line_server.h"

#include <sys/socket.h>

#include <QAbstractSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#include "link/socket_options.h"

namespace tomq::remote {

namespace {
constexpr qint64 kReadChunk = 4096;

// The client has ended its sending and all it sent is in the socket's buffer. Qt
// learns of it only on its next read, and then closes the socket at once.
bool sendingEnded(QTcpSocket& s) {
  char b;
  return ::recv(static_cast<int>(s.socketDescriptor()), &b, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

const char* const kTooLong = "RPRT -1\n";
}  // namespace

struct LineServer::Client {
  QTcpSocket* socket = nullptr;
  LineHandler handle;
  std::string pending;      // received, not yet handled
  bool discarding = false;  // inside a line that was too long
  bool scheduled = false;   // a later turn will serve it
  bool closing = false;
  unsigned long long lastActive = 0;  // the server's activity count at its last line
  QString peer;                       // "address:port", for the client notes
};

LineServer::LineServer(SessionFactory factory, LineLimits limits, QObject* parent)
    : QObject(parent),
      factory_(std::move(factory)),
      limits_(limits),
      server_(new QTcpServer(this)) {
  server_->setMaxPendingConnections(limits_.maxClients + 1);
  connect(server_, &QTcpServer::newConnection, this, [this] { accept(); });
}

LineServer::~LineServer() {
  for (auto& c : clients_) {
    c->socket->disconnect(this);
    c->socket->abort();
  }
}

bool LineServer::listen(const QHostAddress& address, quint16 port) {
  return server_->listen(address, port);
}
QString LineServer::errorString() const { return server_->errorString(); }
quint16 LineServer::port() const { return server_->serverPort(); }
int LineServer::clientCount() const { return static_cast<int>(clients_.size()); }

void LineServer::accept() {
  while (QTcpSocket* s = server_->nextPendingConnection()) {
    if (clientCount() >= limits_.maxClients) makeRoom();
    s->setReadBufferSize(limits_.readBuffer);
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // An idle client keeps its place; one on a dead path is dropped within seconds.
    enablePathProbes(static_cast<int>(s->socketDescriptor()));
    auto c = std::make_shared<Client>();
    c->socket = s;
    c->peer = s->peerAddress().toString() + QLatin1Char(':') + QString::number(s->peerPort());
    if (clientNote_) clientNote_(c->peer, true);
    c->handle = factory_();
    c->lastActive = ++activity_;
    clients_.push_back(c);
    std::weak_ptr<Client> weak = c;
    auto later = [this, weak](void (LineServer::*step)(const std::shared_ptr<Client>&)) {
      return [this, weak, step] {
        if (auto k = weak.lock()) (this->*step)(k);
      };
    };
    connect(s, &QTcpSocket::readyRead, this, [this, weak] {
      auto k = weak.lock();
      if (!k) return;
      if (sendingEnded(*k->socket)) {
        finish(k);
      } else {
        schedule(k);
      }
    });
    // The client ended its side: Qt closes the socket as soon as nothing waits to be
    // written, so the rest of its lines are answered now, before that.
    connect(s, &QAbstractSocket::stateChanged, this, [this, weak](QAbstractSocket::SocketState st) {
      if (auto k = weak.lock(); k && st == QAbstractSocket::ClosingState) finish(k);
    });
    connect(s, &QTcpSocket::bytesWritten, this, later(&LineServer::schedule));
    // Signals of a socket may come from inside a write: the client goes in a later turn.
    auto dropLater = [this, weak] {
      QTimer::singleShot(0, this, [this, weak] {
        if (auto k = weak.lock()) drop(k);
      });
    };
    connect(s, &QTcpSocket::disconnected, this, dropLater);
    // The end of the client's sending is reported as an error just before the socket
    // closes; its last answers are written then, and `disconnected` follows.
    connect(s, &QTcpSocket::errorOccurred, this, [dropLater](QAbstractSocket::SocketError e) {
      if (e != QAbstractSocket::RemoteHostClosedError) dropLater();
    });
  }
}

void LineServer::schedule(const std::shared_ptr<Client>& c) {
  if (c->scheduled || c->closing) return;
  c->scheduled = true;
  // Served in a later turn of the event loop, after what is already waiting there.
  std::weak_ptr<Client> weak = c;
  QTimer::singleShot(0, this, [this, weak] {
    auto k = weak.lock();
    if (!k) return;
    k->scheduled = false;
    serve(k);
  });
}

// Moves the next whole line out of the client's input; false when none is there yet.
// tooLong marks the end of a line that was longer than the limit (its text is gone).
bool LineServer::takeLine(Client& c, std::string& line, bool& tooLong) {
  for (;;) {
    const auto nl = c.pending.find('\n');
    if (nl != std::string::npos) {
      tooLong = c.discarding || nl > limits_.maxLine;
      c.discarding = false;
      if (!tooLong) line.assign(c.pending, 0, nl);
      c.pending.erase(0, nl + 1);
      return true;
    }
    if (c.discarding || c.pending.size() > limits_.maxLine) {
      c.discarding = true;
      c.pending.clear();
    }
    const qint64 n = std::min(c.socket->bytesAvailable(), kReadChunk);
    if (n <= 0) return false;
    const QByteArray chunk = c.socket->read(n);
    c.pending.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
  }
}

// Handles one line and writes its answer; false when the line asked to close.
bool LineServer::answer(Client& c, std::string_view line, bool tooLong) {
  c.lastActive = ++activity_;
  bool quit = false;
  const std::string text = tooLong ? std::string(kTooLong) : c.handle(line, quit);
  if (!text.empty()) c.socket->write(text.data(), static_cast<qint64>(text.size()));
  if (quit) {
    c.closing = true;
    c.socket->flush();
    c.socket->disconnectFromHost();
  }
  return !quit;
}

void LineServer::serve(const std::shared_ptr<Client>& c) {
  std::string line;
  for (int handled = 0; handled < limits_.linesPerTurn; ++handled) {
    if (c->closing || c->socket->state() != QAbstractSocket::ConnectedState) return;
    if (c->socket->bytesToWrite() > limits_.maxUnsent) return;  // bytesWritten resumes it
    bool tooLong = false;
    if (!takeLine(*c, line, tooLong)) break;  // readyRead resumes it
    if (!answer(*c, line, tooLong)) return;
    if (handled + 1 == limits_.linesPerTurn) schedule(c);  // more may be waiting
  }
  // Out now rather than in a later turn: sooner, and before an end of the client's
  // sending that may already be on its way makes Qt close the socket.
  c->socket->flush();
}

// All that is left of the client's input, at most readBuffer bytes and a line.
void LineServer::finish(const std::shared_ptr<Client>& c) {
  if (c->closing) return;
  c->closing = true;
  std::string line;
  bool tooLong = false;
  bool open = true;
  while (open && takeLine(*c, line, tooLong)) open = answer(*c, line, tooLong);
  if (open && (c->discarding || !c->pending.empty())) answer(*c, c->pending, c->discarding);
  c->pending.clear();
  c->socket->flush();  // now: a socket that Qt closes does not write what still waits
  c->socket->disconnectFromHost();
}

// Closes the client that has been quiet longest.
void LineServer::makeRoom() {
  const auto quietest =
      std::min_element(clients_.begin(), clients_.end(),
                       [](const auto& a, const auto& b) { return a->lastActive < b->lastActive; });
  if (quietest == clients_.end()) return;
  const std::shared_ptr<Client> c = *quietest;
  c->socket->abort();
  drop(c);
}

void LineServer::drop(const std::shared_ptr<Client>& c) {
  const auto it = std::find(clients_.begin(), clients_.end(), c);
  if (it == clients_.end()) return;
  c->closing = true;
  c->socket->disconnect(this);
  c->socket->deleteLater();
  clients_.erase(it);
  if (clientNote_) clientNote_(c->peer, false);
}

}  // namespace tomq::remote
