/*
 * Turns the bytes of an upgraded TCP or TLS connection into whole text messages, and wraps
 * outgoing text in unmasked frames. received() collects bytes in buffer_, cuts off one complete
 * frame at a time, answers control frames itself and joins data frames in message_ until the final
 * one hands over to deliver(), which emits the signal. Errors and both sides' closes go through
 * close(), whose closing_ flag stops the parsing and sendText() from then on.
 */
#include "web/web_socket.h"

#include <QCryptographicHash>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>

namespace tomq::web {

namespace {

constexpr int kContinuation = 0x0;
constexpr int kText = 0x1;
constexpr int kBinary = 0x2;
constexpr int kClose = 0x8;
constexpr int kPing = 0x9;
constexpr int kPong = 0xA;

// The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the higher
// bits. The caller makes sure at + bytes lies within b. For example, 0x03 0xE8 gives 1000.
quint64 bigEndian(const QByteArray& b, qsizetype at, int bytes) {
  quint64 v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

}  // namespace

QByteArray webSocketAccept(const QByteArray& key) {
  return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                  QCryptographicHash::Sha1)
      .toBase64();
}

// The peer is copied now because the socket forgets its address once it disconnects. The socket is
// held by a QPointer and not owned here, so later uses check it for null.
WebSocket::WebSocket(QTcpSocket* socket, qint64 maxMessage, QObject* parent)
    : QObject(parent),
      socket_(socket),
      maxMessage_(maxMessage),
      peer_(socket->peerAddress()),
      peerPort_(socket->peerPort()) {
  connect(socket, &QTcpSocket::disconnected, this, &WebSocket::disconnected);
}

WebSocket::~WebSocket() = default;

qint64 WebSocket::bytesToWrite() const {
  if (!socket_) return 0;
  qint64 n = socket_->bytesToWrite();
  // Over TLS, data already encrypted has left the plain count but may still wait for the network,
  // so both are added.
  if (auto* tls = qobject_cast<QSslSocket*>(socket_.data())) n += tls->encryptedBytesToWrite();
  return n;
}

void WebSocket::abort() {
  closing_ = true;
  if (socket_) socket_->abort();
}

void WebSocket::sendFrame(int opcode, const QByteArray& payload) {
  if (!socket_) return;
  QByteArray frame;
  frame.append(static_cast<char>(0x80 | opcode));
  // The length takes the shortest form: a payload of 300 bytes is written as 126, 0x01, 0x2C.
  const quint64 n = static_cast<quint64>(payload.size());
  if (n < 126) {
    frame.append(static_cast<char>(n));
  } else if (n <= 0xFFFF) {
    frame.append(static_cast<char>(126));
    frame.append(static_cast<char>(n >> 8));
    frame.append(static_cast<char>(n & 0xFF));
  } else {
    frame.append(static_cast<char>(127));
    for (int i = 7; i >= 0; --i) frame.append(static_cast<char>((n >> (8 * i)) & 0xFF));
  }
  socket_->write(frame + payload);
}

void WebSocket::sendText(const QByteArray& utf8) {
  if (!closing_) sendFrame(kText, utf8);
}

void WebSocket::close(int code, const QString& reason) {
  if (closing_) return;
  closing_ = true;
  buffer_.clear();
  message_.clear();
  // The code goes first, high byte first: 1002 becomes 0x03 0xEA. With these two bytes, a reason
  // cut to 123 bytes keeps the payload within the 125 a control frame may hold.
  QByteArray payload;
  payload.append(static_cast<char>((code >> 8) & 0xFF));
  payload.append(static_cast<char>(code & 0xFF));
  payload += reason.toUtf8().left(123);
  sendFrame(kClose, payload);
  if (!socket_) return;
  // The server closes the connection once the close frame is out.
  socket_->disconnectFromHost();
  QPointer<QTcpSocket> socket = socket_;
  // The timer is bound to the socket, not to this object, so a peer that never finishes the close
  // is cut off even if the WebSocket is deleted first.
  QTimer::singleShot(std::chrono::seconds(2), socket, [socket] {
    if (socket) socket->abort();
  });
}

void WebSocket::received(const QByteArray& bytes) {
  if (closing_) return;
  buffer_ += bytes;
  while (!closing_ && buffer_.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(buffer_[0]);
    const auto b1 = static_cast<unsigned char>(buffer_[1]);
    const bool fin = (b0 & 0x80) != 0;
    const int opcode = b0 & 0x0F;
    if ((b0 & 0x70) != 0) return close(kProtocolError, QStringLiteral("reserved bits set"));
    if ((b1 & 0x80) == 0) return close(kProtocolError, QStringLiteral("unmasked frame"));
    if (opcode != kContinuation && opcode != kText && opcode != kBinary && opcode != kClose &&
        opcode != kPing && opcode != kPong)
      return close(kProtocolError, QStringLiteral("unknown opcode"));
    quint64 length = b1 & 0x7F;
    qsizetype at = 2;
    if (length == 126) {
      if (buffer_.size() < 4) return;
      length = bigEndian(buffer_, 2, 2);
      at = 4;
    } else if (length == 127) {
      if (buffer_.size() < 10) return;
      length = bigEndian(buffer_, 2, 8);
      at = 10;
    }
    const bool control = (opcode & 0x8) != 0;
    if (control && (!fin || length > 125))
      return close(kProtocolError, QStringLiteral("malformed control frame"));
    // Checked before the payload arrives, so an oversized frame is refused from its header alone,
    // and the cast and sum below work on a bounded length.
    if (length > static_cast<quint64>(maxMessage_))
      return close(kTooBig, QStringLiteral("message too long"));
    const qsizetype whole = at + 4 + static_cast<qsizetype>(length);
    // An incomplete frame stays in buffer_ and its header is parsed again on the next call. A
    // 5-byte text needs 2 + 4 + 5 = 11 bytes.
    if (buffer_.size() < whole) return;
    const QByteArray mask = buffer_.mid(at, 4);
    QByteArray payload = buffer_.mid(at + 4, static_cast<qsizetype>(length));
    for (qsizetype i = 0; i < payload.size(); ++i) payload[i] = payload[i] ^ mask[i % 4];
    buffer_.remove(0, whole);

    switch (opcode) {
      case kPing:
        sendFrame(kPong, payload);
        break;
      case kPong:
        break;
      case kClose: {
        if (payload.size() == 1) return close(kProtocolError, QStringLiteral("malformed close"));
        const int code = payload.size() >= 2 ? static_cast<int>(bigEndian(payload, 0, 2)) : 1000;
        return close(code, QString());
      }
      case kContinuation:
        if (messageOpcode_ == 0) return close(kProtocolError, QStringLiteral("stray continuation"));
        message_ += payload;
        break;
      default:  // text or binary
        if (messageOpcode_ != 0)
          return close(kProtocolError, QStringLiteral("message inside another"));
        messageOpcode_ = opcode;
        message_ = payload;
        break;
    }
    // Control frames may come between the fragments of a message, so they must not touch message_
    // or complete it.
    if (control) continue;
    // Fragments that each pass the frame limit can exceed it together: with a limit of 4096, two
    // of 3000 are refused here.
    if (message_.size() > maxMessage_) return close(kTooBig, QStringLiteral("message too long"));
    if (fin) deliver();
  }
}

void WebSocket::deliver() {
  const int opcode = messageOpcode_;
  // The copy and the reset come before the signal, so a slot that calls close(), which clears
  // message_, leaves the text it was handed intact.
  const QByteArray message = message_;
  messageOpcode_ = 0;
  message_.clear();
  if (opcode == kBinary) {
    emit binaryMessage();
    return;
  }
  // The check runs on the joined message, so a character split between two fragments is accepted.
  // The conversion to QString is what runs the decoder; hasError() means nothing before it.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  (void)QString(utf8(message));
  if (utf8.hasError()) return close(kBadData, QStringLiteral("not UTF-8"));
  emit textMessage(message);
}

}  // namespace tomq::web
