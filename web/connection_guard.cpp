#include "web/connection_guard.h"

#include <sys/socket.h>

#include <QSslSocket>
#include <QTcpSocket>

namespace tomq::web {

ConnectionGuard::ConnectionGuard(QTcpSocket* socket, std::chrono::milliseconds deadline,
                                 std::shared_ptr<int> open)
    : QObject(socket), socket_(socket), open_(std::move(open)) {
  ++*open_;
  deadline_.setSingleShot(true);
  deadline_.setInterval(deadline);
  // abort() gives up what is still unsent; the HTTP server deletes the socket once it
  // is closed.
  connect(&deadline_, &QTimer::timeout, socket_, &QTcpSocket::abort);
  deadline_.start();
  // Connected before the HTTP server connects its own reader, so the bytes that just
  // came are still there to count.
  connect(socket_, &QTcpSocket::readyRead, this, &ConnectionGuard::arrived);
  connect(socket_, &QTcpSocket::bytesWritten, this, &ConnectionGuard::answered);
  // A closed connection counts no more, though its socket is deleted only later.
  connect(socket_, &QTcpSocket::disconnected, this, &ConnectionGuard::leave);
}

ConnectionGuard::~ConnectionGuard() { leave(); }

void ConnectionGuard::leave() {
  if (counted_) --*open_;
  counted_ = false;
}

void ConnectionGuard::release(QTcpSocket* socket) {
  if (auto* guard = socket->findChild<ConnectionGuard*>(QString(), Qt::FindDirectChildrenOnly)) {
    guard->released_ = true;
    guard->deadline_.stop();
  }
}

void ConnectionGuard::arrived() {
  if (released_) return;
  received_ += socket_->bytesAvailable();
  if (received_ > kMaxRequestBytes) refuse();
}

void ConnectionGuard::answered() {
  if (released_) return;
  received_ = 0;
  deadline_.start();
}

void ConnectionGuard::refuse() {
  released_ = true;  // nothing more to count; the deadline still ends what hangs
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
  socket_->write(
      "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain\r\n"
      "Content-Length: 18\r\nConnection: close\r\n\r\nrequest too large\n");
  const auto closeSending = [this] {
    if (socket_->bytesToWrite() > 0) return;
    if (qobject_cast<QSslSocket*>(socket_)) {
      socket_->disconnectFromHost();  // TLS closes with its own goodbye
    } else {
      ::shutdown(static_cast<int>(socket_->socketDescriptor()), SHUT_WR);
    }
  };
  connect(socket_, &QTcpSocket::bytesWritten, this, closeSending);
  deadline_.start();
}

}  // namespace tomq::web
