// The listening socket of the browser companion, with bounds the HTTP server itself
// lacks: at most kMaxConnections open at once (one more is closed at once), and at
// most kReadBuffer bytes held unread per connection, so a request that never ends or
// a body of any size holds no more memory than that; its connection just stalls.
#pragma once

#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace tomq::web {

inline constexpr int kMaxConnections = 64;
inline constexpr qint64 kReadBuffer = 64 * 1024;

template <class Base>
class BoundedServer : public Base {
 public:
  using Base::Base;

  QTcpSocket* nextPendingConnection() override {
    while (QTcpSocket* s = Base::nextPendingConnection()) {
      if (*open_ >= kMaxConnections) {
        s->abort();
        s->deleteLater();
        continue;
      }
      ++*open_;
      QObject::connect(s, &QObject::destroyed, [open = open_] { --*open; });
      s->setReadBufferSize(kReadBuffer);
      return s;
    }
    return nullptr;
  }

 private:
  std::shared_ptr<int> open_ = std::make_shared<int>(0);
};

}  // namespace tomq::web
