#include "remote/rotor_udp.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QUdpSocket>
#include <QXmlStreamReader>
#include <cmath>

#include "remote/command_line.h"

namespace tomq::remote {

namespace {

// Deeper than any rotor packet nests.
constexpr int kMaxDepth = 3;

// An azimuth as a sender writes it (a decimal comma too), folded into 0 … 360.
std::optional<double> azimuthOf(const QString& text) {
  const QByteArray t = text.trimmed().toLatin1();
  const auto v = readNumber(std::string_view(t.constData(), static_cast<std::size_t>(t.size())));
  if (!v || std::fabs(*v) > 3600) return std::nullopt;
  double az = std::fmod(*v, 360);
  if (az < 0) az += 360;
  return az >= 360 ? 0 : az;  // a tiny negative one rounds up to 360
}

// The elements of one rotor packet: name → text, children of <stop> as their own.
struct Elements {
  QString root;
  std::optional<QString> goazi, offset, azimuth, pstText;
  bool stop = false, park = false;
};

std::optional<Elements> readElements(const QByteArray& datagram) {
  QXmlStreamReader xml(datagram);
  Elements e;
  int depth = 0;
  QString inside;  // the child of the root being read
  while (!xml.atEnd()) {
    switch (xml.readNext()) {
      case QXmlStreamReader::StartElement:
        if (++depth > kMaxDepth) return std::nullopt;
        if (depth == 1) {
          e.root = xml.name().toString();
          if (e.root != QLatin1String("N1MMRotor") && e.root != QLatin1String("PST"))
            return std::nullopt;
        } else if (depth == 2) {
          inside = xml.name().toString();
          if (inside == QLatin1String("stop") || inside == QLatin1String("STOP")) e.stop = true;
          if (inside == QLatin1String("PARK")) e.park = true;
        }
        break;
      case QXmlStreamReader::EndElement:
        if (depth == 2) inside.clear();
        --depth;
        break;
      case QXmlStreamReader::Characters: {
        if (xml.isWhitespace()) break;
        const QString text = xml.text().toString();
        if (depth == 1) {
          e.pstText = e.pstText.value_or(QString()) + text;
        } else if (depth == 2) {
          if (inside == QLatin1String("goazi")) e.goazi = text;
          if (inside == QLatin1String("offset")) e.offset = text;
          if (inside == QLatin1String("AZIMUTH")) e.azimuth = text;
        }
        break;
      }
      case QXmlStreamReader::DTD:
      case QXmlStreamReader::EntityReference:
        return std::nullopt;  // no entities, nothing from outside the packet
      default:
        break;
    }
  }
  if (xml.hasError() || e.root.isEmpty()) return std::nullopt;
  return e;
}

}  // namespace

std::optional<RotorRequest> readRotorDatagram(const QByteArray& datagram) {
  if (datagram.size() > kMaxRotorDatagram) return std::nullopt;
  const auto e = readElements(datagram);
  if (!e) return std::nullopt;
  using K = RotorRequest::Kind;
  if (e->root == QLatin1String("N1MMRotor")) {
    if (e->stop) return RotorRequest{K::Stop};
    if (!e->goazi) return std::nullopt;
    const auto az = azimuthOf(*e->goazi);
    const auto offset = e->offset ? azimuthOf(*e->offset) : std::optional<double>(0.0);
    if (!az || !offset) return std::nullopt;
    const double to = std::fmod(*az - *offset + 360, 360);
    return RotorRequest{K::Turn, to >= 360 ? 0 : to};
  }
  if (e->azimuth) {
    const auto az = azimuthOf(*e->azimuth);
    if (!az) return std::nullopt;
    return RotorRequest{K::Turn, *az};
  }
  if (e->stop) return RotorRequest{K::Stop};
  if (e->park) return RotorRequest{K::Park};
  if (e->pstText && e->pstText->trimmed() == QLatin1String("AZ?")) return RotorRequest{K::Query};
  return std::nullopt;
}

QByteArray rotorAzimuthAnswer(double azimuth) {
  int whole = static_cast<int>(std::lround(azimuth)) % 360;
  if (whole < 0) whole += 360;
  return "AZ:" + QByteArray::number(whole) + "\r";
}

bool RotorUdp::onThisNetwork(const QHostAddress& sender) {
  if (sender.isLoopback()) return true;
  for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
    for (const QNetworkAddressEntry& a : i.addressEntries()) {
      if (a.prefixLength() >= 0 && sender.isInSubnet(a.ip(), a.prefixLength())) return true;
    }
  }
  return false;
}

RotorUdp::RotorUdp(InstrumentAccess& tnx, RotState& state, QObject* parent)
    : QObject(parent), tnx_(tnx), state_(state), socket_(new QUdpSocket(this)) {
  // Datagrams from the station's own network never go through a proxy; asking the
  // system's proxy settings would also start a look-up thread of their own for nothing.
  socket_->setProxy(QNetworkProxy::NoProxy);
  connect(socket_, &QUdpSocket::readyRead, this, [this] { readAll(); });
}

RotorUdp::~RotorUdp() = default;

bool RotorUdp::listen(const QHostAddress& address, quint16 port) {
  return socket_->bind(address, port);
}
QString RotorUdp::errorString() const { return socket_->errorString(); }
quint16 RotorUdp::port() const { return socket_->localPort(); }

void RotorUdp::readAll() {
  while (socket_->hasPendingDatagrams()) {
    const qint64 size = socket_->pendingDatagramSize();
    // Only as much as a rotor packet can be is read; the rest of a longer one is gone.
    const QNetworkDatagram d = socket_->receiveDatagram(kMaxRotorDatagram + 1);
    QHostAddress from = d.senderAddress();
    bool v4 = false;
    if (const quint32 a = from.toIPv4Address(&v4); v4) from = QHostAddress(a);  // ::ffff:a.b.c.d
    if (!allowed_(from)) {
      ++counts_.refused;
      continue;
    }
    if (size > kMaxRotorDatagram || d.data().size() > kMaxRotorDatagram) {
      ++counts_.oversize;
      continue;
    }
    const auto r = readRotorDatagram(d.data());
    if (!r) {
      ++counts_.junk;
      continue;
    }
    serve(*r, from, static_cast<quint16>(d.senderPort()));
  }
}

void RotorUdp::serve(const RotorRequest& r, const QHostAddress& from, quint16 fromPort) {
  // As the rotator server's own commands, with the same position and the same merging.
  using K = RotorRequest::Kind;
  bool quit = false;
  switch (r.kind) {
    case K::Turn: {
      ++counts_.turns;
      const std::string line = "P " + fixed(r.azimuth, 2) + " " + fixed(state_.elevation, 2);
      if (rotLine(line, tnx_, state_, quit) != "RPRT 0\n") ++counts_.failed;
      break;
    }
    case K::Stop:
      ++counts_.stops;
      if (rotLine("S", tnx_, state_, quit) != "RPRT 0\n") ++counts_.failed;
      break;
    case K::Park:
      ++counts_.parks;
      if (rotLine("K", tnx_, state_, quit) != "RPRT 0\n") ++counts_.failed;
      break;
    case K::Query: {
      ++counts_.queries;
      const std::string answer = rotLine("p", tnx_, state_, quit);
      const auto az = readNumber(std::string_view(answer).substr(0, answer.find('\n')));
      if (!az) {  // no TNX to ask: no answer, as a rotator that is off gives none
        ++counts_.failed;
        break;
      }
      const QByteArray text = rotorAzimuthAnswer(*az);
      socket_->writeDatagram(text, from, fromPort);
      // The rotator program answers on its own port + 1, where some clients listen.
      const quint16 next = static_cast<quint16>(port() + 1);
      if (port() != 0xFFFF && next != fromPort) socket_->writeDatagram(text, from, next);
      break;
    }
  }
}

}  // namespace tomq::remote
