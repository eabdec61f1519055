// Watches one HTTP connection of the browser companion until it answers or becomes a
// WebSocket: a request must arrive whole within a deadline of the connection's start
// or of its last answer, and hold at most kMaxRequestBytes. A client that sends
// nothing, dribbles its request a byte at a time or sends no end of its headers is
// closed; one that sends too much is answered 431 first. Lives as a child of its
// socket, so it goes with it; it also counts the server's open connections down then.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>

class QTcpSocket;

namespace tomq::web {

// Most a request (head and body) may hold: the login's body is at most 1 KiB, and a
// browser's headers take a few.
inline constexpr qint64 kMaxRequestBytes = 16 * 1024;

class ConnectionGuard : public QObject {
  Q_OBJECT
 public:
  // `open` counts the connections; it is decremented when the guard goes.
  ConnectionGuard(QTcpSocket* socket, std::chrono::milliseconds deadline,
                  std::shared_ptr<int> open);
  ~ConnectionGuard() override;

  // The socket became a WebSocket: no deadline or byte count from now on.
  static void release(QTcpSocket* socket);

 private:
  void arrived();
  void answered();
  void refuse();
  void leave();  // counts the connection out of `open`, once

  QTcpSocket* socket_;
  QTimer deadline_;
  qint64 received_ = 0;  // since the last answer
  bool released_ = false;
  bool counted_ = true;
  std::shared_ptr<int> open_;
};

}  // namespace tomq::web
