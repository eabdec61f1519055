// The listening socket of the browser companion, with bounds the HTTP server itself
// lacks: at most kMaxConnections open at once and kMaxPerAddress from one address
// (ConnectionTable: when all are taken, a newcomer from an address that holds fewer
// takes the place of the oldest HTTP connection of the one that holds the most), at
// most kReadBuffer bytes held unread per connection, so a body of any size holds no
// more memory than that, and each request watched by a ConnectionGuard (deadlines, a
// size and a strict reading of its head). Each connection sends at once, without
// waiting to fill a packet: the page's states are small and late ones are worthless.
#pragma once

#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <map>
#include <memory>

#include "web/connection_guard.h"

namespace tomq::web {

inline constexpr int kMaxConnections = 512;
inline constexpr int kMaxPerAddress = 8;
inline constexpr qint64 kReadBuffer = 64 * 1024;

template <class Base>
class BoundedServer : public Base {
 public:
  BoundedServer(GuardTimes times, std::shared_ptr<ConnectionTable> table, QObject* parent)
      : Base(parent), times_(times), table_(std::move(table)) {}

  QTcpSocket* nextPendingConnection() override {
    while (QTcpSocket* s = Base::nextPendingConnection()) {
      if (!table_->admit(s->peerAddress())) {
        s->abort();
        s->deleteLater();
        continue;
      }
      new ConnectionGuard(s, times_, table_);
      s->setReadBufferSize(kReadBuffer);
      s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      return s;
    }
    return nullptr;
  }

 private:
  GuardTimes times_;
  std::shared_ptr<ConnectionTable> table_;
};

// The TLS listener: a connection whose first byte is no TLS handshake is a browser
// that was sent to http:// by mistake. It is answered in plain HTTP that this server
// speaks https, and closed, as common servers do, instead of a silent close.
class TlsListener : public BoundedServer<QSslServer> {
 public:
  // Connections that have not sent their first byte: at most these, kMaxPerAddress
  // from one address.
  static constexpr int kMaxWaiting = 256;

  TlsListener(GuardTimes times, std::shared_ptr<ConnectionTable> table, QObject* parent)
      : BoundedServer<QSslServer>(times, std::move(table), parent), times_(times) {}

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  GuardTimes times_;
  int waiting_ = 0;
  std::map<QString, int> waitingFrom_;
};

}  // namespace tomq::web
