// The loggers' UDP rotor datagrams: what each datagram is read as, and the whole
// program's answers and frames with the simulated KDW behind it, over loopback.
#include "remote/rotor_udp.h"

#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QTest>
#include <QUdpSocket>
#include <random>

#include "../panels/window_rig.h"
#include "app/station.h"

namespace tomq::test {
namespace {

using remote::RotorRequest;
using K = RotorRequest::Kind;

TEST(RotorDatagrams, ReadAsTheirRootSays) {
  // Azimuths are brought into the circle after the offset is taken off: 5 less 20 is -15, which
  // becomes 345, and 400 becomes 40. Adding 360 to -1e-14 would round to exactly 360 in a double,
  // hence the row that wants 0. The row with the NUL passes its length of 34 explicitly, as the
  // byte array would otherwise end at the first NUL and look like a valid turn.
  const std::pair<QByteArray, std::optional<RotorRequest>> cases[] = {
      {"<N1MMRotor><rotor>rotor name</rotor><goazi>55.0</goazi><offset>0.0</offset>"
       "<bidirectional>0</bidirectional><freqband>14</freqband></N1MMRotor>",
       RotorRequest{K::Turn, 55}},
      {"<?xml version=\"1.0\"?>\r\n<N1MMRotor>\r\n  <rotor>Beam</rotor>\r\n  <goazi>270,5</goazi>"
       "\r\n  <offset>10</offset>\r\n  <bidirectional>1</bidirectional>\r\n</N1MMRotor>\r\n",
       RotorRequest{K::Turn, 260.5}},  // goazi less the antenna's offset; a decimal comma
      {"<N1MMRotor><goazi>5</goazi><offset>20</offset></N1MMRotor>", RotorRequest{K::Turn, 345}},
      {"<N1MMRotor><stop><rotor>YaesuCom9</rotor><freqband>21.0</freqband></stop></N1MMRotor>",
       RotorRequest{K::Stop}},
      {"<N1MMRotor><stop>Beam</stop></N1MMRotor>", RotorRequest{K::Stop}},
      {"<PST><AZIMUTH>85</AZIMUTH></PST>", RotorRequest{K::Turn, 85}},
      {"<PST><AZIMUTH>400</AZIMUTH><ELEVATION>10</ELEVATION></PST>\r\n", RotorRequest{K::Turn, 40}},
      {"<PST><AZIMUTH>-1e-14</AZIMUTH></PST>", RotorRequest{K::Turn, 0}},  // not 360
      {"<PST><STOP>1</STOP></PST>", RotorRequest{K::Stop}},
      {"<PST><PARK>1</PARK></PST>", RotorRequest{K::Park}},
      {"<PST>AZ?</PST>", RotorRequest{K::Query}},
      {"<PST> AZ? </PST>\r", RotorRequest{K::Query}},
      // Junk: not XML, another root, no azimuth, not a number, nesting, entities.
      {"", std::nullopt},
      {"goazi 55", std::nullopt},
      {"<N1MMRotor><goazi>55</goazi>", std::nullopt},  // not closed
      {"<Rotor><goazi>55</goazi></Rotor>", std::nullopt},
      {"<pst><AZIMUTH>85</AZIMUTH></pst>", std::nullopt},  // names are exact
      {"<N1MMRotor><rotor>Beam</rotor></N1MMRotor>", std::nullopt},
      {"<N1MMRotor><goazi>north</goazi></N1MMRotor>", std::nullopt},
      {"<N1MMRotor><goazi>nan</goazi></N1MMRotor>", std::nullopt},
      {"<N1MMRotor><goazi>55</goazi><offset>x</offset></N1MMRotor>", std::nullopt},
      {"<PST><AZIMUTH></AZIMUTH></PST>", std::nullopt},
      {"<PST><AZIMUTH>1e400</AZIMUTH></PST>", std::nullopt},
      {"<PST>EL?</PST>", std::nullopt},
      {"<PST></PST>", std::nullopt},
      {"<PST><AZIMUTH>85</AZIMUTH></PST><PST><AZIMUTH>90</AZIMUTH></PST>", std::nullopt},
      {"<PST><a><b><c>1</c></b></a></PST>", std::nullopt},
      {"<!DOCTYPE PST [<!ENTITY a \"85\">]><PST><AZIMUTH>&a;</AZIMUTH></PST>", std::nullopt},
      {QByteArray("<PST><AZIMUTH>85</AZIMUTH></PST>\0", 34), std::nullopt},
      {"<PST><AZIMUTH>85</AZIMUTH></PST>" + QByteArray(3000, ' '), std::nullopt},  // oversize
  };
  for (const auto& [datagram, want] : cases) {
    SCOPED_TRACE(datagram.left(120).toStdString());
    const auto got = remote::readRotorDatagram(datagram);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (got) {
      EXPECT_EQ(got->kind, want->kind);
      // Compared for the other kinds too, so a stop, park or query must carry the default azimuth.
      // The tolerance allows for rounding in the offset and wrap arithmetic.
      EXPECT_NEAR(got->azimuth, want->azimuth, 1e-9);
    }
  }
  EXPECT_EQ(remote::rotorAzimuthAnswer(85.34), "AZ:85\r");
  // Rounding comes before the wrap: 359.6 becomes 360 and then 0, so "AZ:360" is not sent.
  EXPECT_EQ(remote::rotorAzimuthAnswer(359.6), "AZ:0\r");
  EXPECT_EQ(remote::rotorAzimuthAnswer(400), "AZ:40\r");
}

// Datagrams cut and spliced at random from real ones: never a turn outside 0 … 360.
TEST(RotorDatagrams, RandomDatagramsTurnOnlyWithinTheCircle) {
  // Tags of both formats are mixed with numbers far outside the circle and with bits of markup.
  // Pieces may also join into new numbers, such as "55.5" followed by ",5".
  const QByteArray pieces[] = {"<N1MMRotor>", "</N1MMRotor>",
                               "<goazi>",     "</goazi>",
                               "<offset>",    "</offset>",
                               "<stop>",      "</stop>",
                               "<PST>",       "</PST>",
                               "<AZIMUTH>",   "</AZIMUTH>",
                               "<STOP>",      "</STOP>",
                               "AZ?",         "55.5",
                               "-720",        "3600",
                               "1e9",         ",5",
                               "&amp;",       "<!--",
                               "-->",         "<?xml version=\"1.0\"?>",
                               "\xff",        " ",
                               "<a>",         "</a>"};
  // A new seed on each run covers new datagrams over time. The trace prints it, so a failing run
  // can be repeated by putting that number here.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  for (int i = 0; i < 20000; ++i) {
    QByteArray d;
    const int n = std::uniform_int_distribution<int>(1, 12)(random);
    for (int k = 0; k < n; ++k) d += pieces[random() % std::size(pieces)];
    const auto r = remote::readRotorDatagram(d);
    // Refusals and the other kinds pass unchecked, because most random splices are not valid XML.
    if (r && r->kind == K::Turn) {
      EXPECT_GE(r->azimuth, 0) << d.toStdString();
      // Strictly below, since a full circle has to be given as 0.
      EXPECT_LT(r->azimuth, 360) << d.toStdString();
    }
  }
}

// A sender on a loopback address of its own, so that its answers can be read.
class Sender {
 public:
  explicit Sender(const char* address = "127.0.0.1") {
    s_.setProxy(QNetworkProxy::NoProxy);  // as the program's own socket: loopback only
    // Port 0 lets the system pick a free one. The bound address is what the receiver sees as the
    // sender, which is how the test plays an outsider. A constructor cannot use the ASSERT macros,
    // as they return from the function.
    EXPECT_TRUE(s_.bind(QHostAddress(QString::fromLatin1(address)), 0));
  }
  void send(const QByteArray& d, quint16 port) {
    s_.writeDatagram(d, QHostAddress::LocalHost, port);
  }
  // Returns an empty array when nothing arrives in time, so comparing with an empty one checks for
  // silence. The wait runs the event loop, which the station in this same process needs in order
  // to answer.
  QByteArray answer(int ms) {
    if (!QTest::qWaitFor([&] { return s_.hasPendingDatagrams(); }, ms)) return {};
    return s_.receiveDatagram().data();
  }

 private:
  QUdpSocket s_;
};

// Searches the simulator's whole command log, including frames from earlier steps, so a check only
// tells something if its frame has not been sent before.
bool received(sim::KdwSim& kdw, const Frame& frame) {
  return QTest::qWaitFor(
      [&] {
        for (const auto& c : kdw.commands())
          if (c.bytes == frame) return true;
        return false;
      },
      5000);
}

// The datagrams against the whole program: turns reach the KDW as the knob's frames,
// the query is answered to its sender, everything else is ignored and counted, and
// the port keeps serving.
TEST(RotorDatagrams, TurnTheTnxAndAnswerTheQuery) {
  WindowRig rig(sim::InstrumentSet::TnxVbk);
  rig.sim().setReportInterval(20);
  StationOptions o;
  // Port 0 again means any free port; the real one is read back from the running station below.
  o.rotorUdp = remote::Endpoint{"127.0.0.1", 0};
  Station station(rig.main().instruments(), o, followInTitle(rig.main()));
  remote::RotorUdp& udp = *station.rotorUdp();
  // Only 127.0.0.1 here; 127.0.0.2 stands for a sender from outside.
  udp.setAllowed([](const QHostAddress& a) { return a == QHostAddress::LocalHost; });
  const quint16 port = udp.port();
  Sender logger;

  logger.send(
      "<N1MMRotor><rotor>Beam</rotor><goazi>45.0</goazi><offset>0.0</offset>"
      "<bidirectional>0</bidirectional><freqband>14</freqband></N1MMRotor>",
      port);
  // The expected steps fit 232 steps to 180 degrees: 45 × 232 / 180 is 58. The later 263.7 fits as
  // 83.7, half a turn less, which gives 107.9 and so step 108.
  EXPECT_TRUE(received(rig.sim(), stepFrame(58)));
  // The turn has to be finished before the query, or the answer would not be 45.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.link().reportedPosition() == 58; }, 10000));
  logger.send("<PST>AZ?</PST>", port);
  EXPECT_EQ(logger.answer(5000), "AZ:45\r");

  logger.send("<PST><AZIMUTH>263.7</AZIMUTH></PST>", port);
  EXPECT_TRUE(received(rig.sim(), stepFrame(108)));
  // Waits only until the TNX has left 58, so that the stop arrives while it is still on its way to
  // 108.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.link().reportedPosition() > 58; }, 10000));
  logger.send("<PST><STOP>1</STOP></PST>", port);
  // The datagram is handled in a later turn of the event loop, so the held position is read only
  // once the stop has been counted.
  ASSERT_TRUE(QTest::qWaitFor([&] { return udp.counts().stops == 1; }, 5000));
  const int held = rig.link().reportedPosition();
  // A stop shows up at the KDW as an ordinary step frame naming the position already reached.
  EXPECT_TRUE(received(rig.sim(), stepFrame(held)));

  // Each row names the counter it must raise. The padded datagram holds a valid turn but is
  // counted by size: its 32 + 65,436 = 65,468 bytes still fit the 65,507 that UDP over IPv4 can
  // carry, so it does get sent.
  const struct {
    QByteArray datagram;
    quint64 remote::RotorUdp::Counts::*counter;
  } ignored[] = {
      {"hello", &remote::RotorUdp::Counts::junk},
      {"<Rotor><goazi>90</goazi></Rotor>", &remote::RotorUdp::Counts::junk},  // wrong root
      {"<PST><AZIMUTH>east</AZIMUTH></PST>", &remote::RotorUdp::Counts::junk},
      {"<PST><AZIMUTH>90</AZIMUTH></PST>" + QByteArray(64 * 1024 - 100, ' '),
       &remote::RotorUdp::Counts::oversize},
  };
  for (const auto& c : ignored) {
    SCOPED_TRACE(c.datagram.left(60).toStdString());
    // Read afresh for each row because several rows raise the same counter.
    const quint64 before = udp.counts().*c.counter;
    const auto frames = rig.sim().commands().size();
    logger.send(c.datagram, port);
    EXPECT_TRUE(QTest::qWaitFor([&] { return udp.counts().*c.counter == before + 1; }, 5000));
    // Gives a frame sent by mistake time to reach the log before its length is compared.
    QTest::qWait(50);
    EXPECT_EQ(rig.sim().commands().size(), frames);
  }
  Sender outsider("127.0.0.2");
  outsider.send("<PST>AZ?</PST>", port);
  outsider.send("<PST><AZIMUTH>90</AZIMUTH></PST>", port);
  // The query and the turn both count as refused, and the wait below checks that the query got no
  // answer.
  EXPECT_TRUE(QTest::qWaitFor([&] { return udp.counts().refused == 2; }, 5000));
  EXPECT_EQ(outsider.answer(200), QByteArray());

  // Still serving; rapid turns are merged as the rotator server merges them, and the
  // latest one is where the TNX goes.
  for (int az = 100; az <= 180; az += 2) {
    logger.send("<PST><AZIMUTH>" + QByteArray::number(az) + "</AZIMUTH></PST>", port);
  }
  // Only the last azimuth, 180, is sure to appear as a frame, at step 232; those before it may
  // have been merged away.
  EXPECT_TRUE(received(rig.sim(), stepFrame(232)));
  EXPECT_TRUE(QTest::qWaitFor([&] { return rig.link().reportedPosition() == 232; }, 10000));
  logger.send("<PST>AZ?</PST>", port);
  EXPECT_EQ(logger.answer(5000), "AZ:180\r");
  // Counts datagrams, not frames: the turns to 45 and 263.7, then 41 from 100 to 180 in steps of
  // 2. The stop, the ignored datagrams and the outsider's turn are not among them.
  EXPECT_EQ(udp.counts().turns, 2u + 41u);
  EXPECT_EQ(udp.counts().failed, 0u);
}

}  // namespace
}  // namespace tomq::test
