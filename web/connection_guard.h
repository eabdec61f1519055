// Watches one HTTP connection of the browser companion until it answers or becomes a
// WebSocket, and reads each request's head before the HTTP server does:
// - a request must arrive whole within a deadline of the connection's start or of
//   its last answer, and hold at most kMaxRequestBytes (answered 431 beyond);
// - a kept-alive connection may wait idle for its next request a few seconds only,
//   and one whose request asked to close is closed after the answer;
// - a head that is not plain, unambiguous HTTP/1.1 is answered 400 and the connection
//   closed before the HTTP server sees a byte of it: a bare LF or CR, a folded line, a
//   control character in a header, a line without a colon or with space before it,
//   Transfer-Encoding of any kind, a Content-Length that is not one plain number,
//   more than one Host, an Upgrade without "Connection: upgrade", and a second request
//   sent before the first was answered (the HTTP server would run leftover bytes as a
//   request of their own).
// Lives as a child of its socket, so it goes with it; it is counted in the server's
// ConnectionTable while its connection is open.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;

namespace tomq::web {

// Most a request (head and body) may hold: the login's body is at most 1 KiB, and a
// browser's headers take a few.
inline constexpr qint64 kMaxRequestBytes = 16 * 1024;

// Why a request head is refused; empty when it is sound. `bodyLength` gets its
// Content-Length (0 without), `upgrade` whether it asks for a WebSocket and `close`
// whether the connection is to close after the answer.
QByteArray headFault(const QByteArray& head, qint64& bodyLength, bool& upgrade, bool& close);

class ConnectionGuard;

// What the server makes of a WebSocket upgrade. The HTTP server never sees one: the
// guard takes its head out of the connection and hands it over. Taken (the server has
// answered 101), `reader` gets every byte that comes from then on; refused, the guard
// answers `status` ("403 Forbidden") and closes.
struct UpgradeAnswer {
  QByteArray status;
  QByteArray why;
  QByteArray extraHeaders;
  std::function<void(const QByteArray&)> reader;
};
using UpgradeHandler = std::function<UpgradeAnswer(QTcpSocket*, const QByteArray& head)>;

// The value of a header in a head headFault() found sound: several lines of one name
// joined with ", "; null when absent.
QByteArray headerValue(const QByteArray& head, const QByteArray& name);
// The request target of a sound head ("/ws").
QByteArray requestTarget(const QByteArray& head);

// The open connections, by the address they come from (an IPv6 address by its /64).
class ConnectionTable {
 public:
  ConnectionTable(int total, int perAddress) : total_(total), perAddress_(perAddress) {}
  // Makes room for one more connection from `from`: false when it must be refused
  // (its address holds its share of HTTP connections; WebSockets, bounded on their
  // own, count in the total only). When all are taken, the oldest HTTP connection of
  // the address that holds the most, if that is more than `from` holds, is closed.
  bool admit(const QHostAddress& from);
  int total() const { return static_cast<int>(open_.size()); }
  int of(const QHostAddress& from) const;
  void onUpgrade(UpgradeHandler handler) { upgrade_ = std::move(handler); }

 private:
  friend class ConnectionGuard;
  int total_;
  int perAddress_;
  std::vector<ConnectionGuard*> open_;
  UpgradeHandler upgrade_;
};

struct GuardTimes {
  std::chrono::milliseconds request;  // to send a whole request
  std::chrono::milliseconds idle;     // to begin the next one after an answer
};

class ConnectionGuard : public QObject {
  Q_OBJECT
 public:
  ConnectionGuard(QTcpSocket* socket, GuardTimes times, std::shared_ptr<ConnectionTable> table);
  ~ConnectionGuard() override;

  QString key() const { return key_; }
  bool released() const { return state_ == State::Released; }
  static QString keyOf(const QHostAddress& address);

 private:
  enum class State { Head, Body, Answering, Released, Refused };
  void arrived();
  void answered();
  void refuse(const QByteArray& status, const QByteArray& why, const QByteArray& extraHeaders = {});
  void takeUpgrade(const QByteArray& after);
  void leave();  // leaves the table, once

  QTcpSocket* socket_;
  GuardTimes times_;
  QTimer deadline_;
  QHostAddress peer_;
  quint16 peerPort_ = 0;
  QString key_;
  std::chrono::steady_clock::time_point opened_;
  State state_ = State::Head;
  QByteArray head_;      // of the request under way
  qint64 bodyLeft_ = 0;  // its body still to come
  bool upgrade_ = false;
  bool closeAfter_ = false;
  std::function<void(const QByteArray&)> reader_;  // a WebSocket's
  std::shared_ptr<ConnectionTable> table_;
  bool counted_ = true;
  friend class ConnectionTable;
};

}  // namespace tomq::web
