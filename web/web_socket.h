// The server's side of one WebSocket (RFC 6455) on a connection whose upgrade was
// answered 101: the frames come in through received(), in the order they arrived.
// Strict where the standard says a server must be: a frame that is not masked, has a
// reserved bit or an unknown opcode, a control frame that is fragmented or too long, or
// a continuation out of place closes with 1002; a message over the limit with 1009; a
// text that is not UTF-8 with 1007. Once a close is sent (by either side or by the
// server), nothing more is read: no message arrives after close() returns. Pings are
// answered; a close from the browser is answered and the connection closed.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpSocket;

namespace tomq::web {

// Sec-WebSocket-Accept for a Sec-WebSocket-Key.
QByteArray webSocketAccept(const QByteArray& key);

class WebSocket : public QObject {
  Q_OBJECT
 public:
  static constexpr int kProtocolError = 1002;
  static constexpr int kTooBig = 1009;
  static constexpr int kBadData = 1007;

  WebSocket(QTcpSocket* socket, qint64 maxMessage, QObject* parent = nullptr);
  ~WebSocket() override;

  void received(const QByteArray& bytes);
  void sendText(const QByteArray& utf8);
  // Sends a close frame and reads no more; the connection closes once it is out (or
  // after a short grace at the latest).
  void close(int code, const QString& reason);
  void abort();
  qint64 bytesToWrite() const;
  QHostAddress peerAddress() const { return peer_; }
  quint16 peerPort() const { return peerPort_; }
  bool closing() const { return closing_; }

 signals:
  void textMessage(const QByteArray& utf8);
  void binaryMessage();
  void disconnected();

 private:
  void sendFrame(int opcode, const QByteArray& payload);
  void deliver();

  QPointer<QTcpSocket> socket_;
  qint64 maxMessage_;
  QHostAddress peer_;
  quint16 peerPort_ = 0;
  QByteArray buffer_;
  QByteArray message_;
  int messageOpcode_ = 0;  // 0: no message under way
  bool closing_ = false;
};

}  // namespace tomq::web
