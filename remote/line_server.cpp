#include "remote/line_server.h"

#include <QAbstractSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#include "link/socket_options.h"

namespace tomq::remote {

namespace {
constexpr qint64 kReadChunk = 4096;
const char* const kTooLong = "RPRT -1\n";
}  // namespace

struct LineServer::Client {
  QTcpSocket* socket = nullptr;
  LineHandler handle;
  std::string pending;      // received, not yet handled
  bool discarding = false;  // inside a line that was too long
  bool scheduled = false;   // a later turn will serve it
  bool closing = false;
};

LineServer::LineServer(SessionFactory factory, LineLimits limits, QObject* parent)
    : QObject(parent), factory_(std::move(factory)), limits_(limits), server_(new QTcpServer(this)) {
  server_->setMaxPendingConnections(limits_.maxClients + 1);
  connect(server_, &QTcpServer::newConnection, this, [this] { accept(); });
}

LineServer::~LineServer() {
  for (auto& c : clients_) {
    c->socket->disconnect(this);
    c->socket->abort();
  }
}

bool LineServer::listen(const QHostAddress& address, quint16 port) { return server_->listen(address, port); }
QString LineServer::errorString() const { return server_->errorString(); }
quint16 LineServer::port() const { return server_->serverPort(); }
int LineServer::clientCount() const { return static_cast<int>(clients_.size()); }

void LineServer::accept() {
  while (QTcpSocket* s = server_->nextPendingConnection()) {
    if (clientCount() >= limits_.maxClients) {
      s->abort();
      s->deleteLater();
      continue;
    }
    s->setReadBufferSize(limits_.readBuffer);
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // An idle client keeps its place; one on a dead path is dropped within seconds.
    enablePathProbes(static_cast<int>(s->socketDescriptor()));
    auto c = std::make_shared<Client>();
    c->socket = s;
    c->handle = factory_();
    clients_.push_back(c);
    std::weak_ptr<Client> weak = c;
    auto later = [this, weak](void (LineServer::*step)(const std::shared_ptr<Client>&)) {
      return [this, weak, step] {
        if (auto k = weak.lock()) (this->*step)(k);
      };
    };
    connect(s, &QTcpSocket::readyRead, this, later(&LineServer::schedule));
    connect(s, &QTcpSocket::bytesWritten, this, later(&LineServer::schedule));
    // Signals of a socket may come from inside a write: the client goes in a later turn.
    auto dropLater = [this, weak] {
      QTimer::singleShot(0, this, [this, weak] {
        if (auto k = weak.lock()) drop(k);
      });
    };
    connect(s, &QTcpSocket::disconnected, this, dropLater);
    connect(s, &QTcpSocket::errorOccurred, this, dropLater);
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

void LineServer::serve(const std::shared_ptr<Client>& c) {
  std::string line;
  for (int handled = 0; handled < limits_.linesPerTurn; ++handled) {
    if (c->closing || c->socket->state() != QAbstractSocket::ConnectedState) return;
    if (c->socket->bytesToWrite() > limits_.maxUnsent) return;  // bytesWritten resumes it
    bool tooLong = false;
    if (!takeLine(*c, line, tooLong)) return;  // readyRead resumes it
    bool quit = false;
    const std::string answer = tooLong ? std::string(kTooLong) : c->handle(line, quit);
    if (!answer.empty()) c->socket->write(answer.data(), static_cast<qint64>(answer.size()));
    if (quit) {
      c->closing = true;
      c->socket->disconnectFromHost();
      return;
    }
  }
  schedule(c);  // more may be waiting: the next turn goes on
}

void LineServer::drop(const std::shared_ptr<Client>& c) {
  const auto it = std::find(clients_.begin(), clients_.end(), c);
  if (it == clients_.end()) return;
  c->closing = true;
  c->socket->disconnect(this);
  c->socket->deleteLater();
  clients_.erase(it);
}

}  // namespace tomq::remote
