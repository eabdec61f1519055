// The rotor datagrams of loggers and contest programs that point a rotator over UDP
// instead of the rotator network protocol, both on one port, told apart by their root
// element:
//
//   <N1MMRotor><rotor>name</rotor><goazi>55.0</goazi><offset>0.0</offset>
//              <bidirectional>0</bidirectional><freqband>14</freqband></N1MMRotor>
//   <N1MMRotor><stop><rotor>name</rotor><freqband>21.0</freqband></stop></N1MMRotor>
//   <PST><AZIMUTH>85</AZIMUTH></PST>   <PST><STOP>1</STOP></PST>
//   <PST><PARK>1</PARK></PST>          <PST>AZ?</PST>  (answered "AZ:85\r")
//
// A turn goes to goazi minus offset (the antenna's offset from the rotor's pointer) or
// to AZIMUTH. The TNX turns an axis, so the bidirectional flag changes nothing and any
// rotor name is the TNX. Elements other than these are passed over; a datagram that is
// not well-formed XML with one of the two roots, or whose azimuth is not a number, is
// junk.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "instruments/instrument_access.h"
#include "remote/rot_commands.h"

class QUdpSocket;

namespace tomq::remote {

struct RotorRequest {
  enum class Kind { Turn, Stop, Park, Query };
  Kind kind = Kind::Turn;
  double azimuth = 0;  // Turn: degrees, within 0 … 360
  bool operator==(const RotorRequest&) const = default;
};

// Longest datagram read; the rotor packets are a few hundred bytes.
inline constexpr qint64 kMaxRotorDatagram = 2048;

// The request a datagram holds; nothing for junk.
std::optional<RotorRequest> readRotorDatagram(const QByteArray& datagram);

// The answer to the azimuth query: whole degrees 0 … 359.
QByteArray rotorAzimuthAnswer(double azimuth);

class RotorUdp : public QObject {
 public:
  struct Counts {
    quint64 turns = 0, stops = 0, parks = 0, queries = 0;
    quint64 junk = 0;      // not a rotor packet
    quint64 oversize = 0;  // longer than kMaxRotorDatagram
    quint64 refused = 0;   // from an address that is not allowed
    quint64 failed = 0;    // understood, but the TNX cannot be reached
  };
  using Allowed = std::function<bool(const QHostAddress&)>;

  // `tnx` and `state` (shared with the rotator server) must outlive this.
  RotorUdp(InstrumentAccess& tnx, RotState& state, QObject* parent = nullptr);
  ~RotorUdp() override;

  // Starts listening; false with errorString() set when the address cannot be used.
  bool listen(const QHostAddress& address, quint16 port);
  QString errorString() const;
  quint16 port() const;
  // Which senders are served: by default loopback and the subnets of this machine's
  // own interfaces (the LAN); others are ignored and counted.
  void setAllowed(Allowed allowed) { allowed_ = std::move(allowed); }
  const Counts& counts() const { return counts_; }

  static bool onThisNetwork(const QHostAddress& sender);

 private:
  void readAll();
  void serve(const RotorRequest& r, const QHostAddress& from, quint16 fromPort);

  InstrumentAccess& tnx_;
  RotState& state_;
  QUdpSocket* socket_;
  Allowed allowed_ = &RotorUdp::onThisNetwork;
  Counts counts_;
};

}  // namespace tomq::remote
