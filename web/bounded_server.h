// The listening socket of the browser companion, with bounds the HTTP server itself
// lacks: at most kMaxConnections open at once (one more is closed at once), at most
// kReadBuffer bytes held unread per connection, so a body of any size holds no more
// memory than that, and each request watched by a ConnectionGuard (a deadline and a
// size).
#pragma once

#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <memory>

#include "web/connection_guard.h"

namespace tomq::web {

inline constexpr int kMaxConnections = 64;
inline constexpr qint64 kReadBuffer = 64 * 1024;

template <class Base>
class BoundedServer : public Base {
 public:
  BoundedServer(std::chrono::milliseconds requestDeadline, QObject* parent)
      : Base(parent), requestDeadline_(requestDeadline) {}

  QTcpSocket* nextPendingConnection() override {
    while (QTcpSocket* s = Base::nextPendingConnection()) {
      if (*open_ >= kMaxConnections) {
        s->abort();
        s->deleteLater();
        continue;
      }
      new ConnectionGuard(s, requestDeadline_, open_);
      s->setReadBufferSize(kReadBuffer);
      return s;
    }
    return nullptr;
  }

 private:
  std::chrono::milliseconds requestDeadline_;
  std::shared_ptr<int> open_ = std::make_shared<int>(0);
};

}  // namespace tomq::web
