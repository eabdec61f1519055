// Station programs' own conversations with the program's servers, byte for byte as
// each one's source writes them, replayed over loopback against the whole program
// with the simulated KDW behind it. Each client formats its numbers with the user's
// locale where its source does, so those conversations run in both conventions.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "../panels/window_rig.h"
#include "app/station.h"

namespace tomq::test {
namespace {

// A client on a plain socket, so that it can end its sending side as scripts do.
class Peer {
 public:
  explicit Peer(quint16 port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "connect";
  }
  ~Peer() { ::close(fd_); }
  void send(const QByteArray& b) {
    ::send(fd_, b.constData(), static_cast<size_t>(b.size()), MSG_NOSIGNAL);
  }
  void endSending() { ::shutdown(fd_, SHUT_WR); }
  // What came back, waiting (while the program runs) until `done` holds or the peer closed.
  template <class Done>
  QByteArray collect(Done done) {
    (void)QTest::qWaitFor(
        [&] {
          char buf[4096];
          for (;;) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
              got_.append(buf, static_cast<qsizetype>(n));
            } else {
              closed_ = closed_ || n == 0;
              break;
            }
          }
          return closed_ || done(got_);
        },
        10000);
    return std::exchange(got_, {});
  }
  bool closedByServer() {
    collect([](const QByteArray&) { return false; });
    return closed_;
  }

 private:
  int fd_;
  QByteArray got_;
  bool closed_ = false;
};

struct Step {
  QByteArray send;
  QByteArray answer;  // all of it, or its end when `tail`
  bool tail = false;
  int settleStep = 0;  // before sending: until the TNX reports this step
  int settleKHz = 0;   // before sending: until the frequency instrument reports this
};

struct Conversation {
  const char* client;  // and the source file its bytes come from
  sim::InstrumentSet set;
  bool rotator;
  std::vector<Step> steps;
  bool closedAfter = false;  // the last step closes the connection
};

void replay(const Conversation& c) {
  SCOPED_TRACE(c.client);
  WindowRig rig(c.set);
  rig.sim().setReportInterval(20);  // the TNX reports while it turns
  StationOptions o;
  (c.rotator ? o.rotctld : o.rigctld) = remote::Endpoint{"127.0.0.1", 0};
  Station station(rig.main().instruments(), o, followInTitle(rig.main()));
  Peer peer((c.rotator ? station.rotator() : station.receiver())->port());
  for (const Step& s : c.steps) {
    SCOPED_TRACE(s.send.toStdString());
    if (s.settleStep) {
      EXPECT_TRUE(
          QTest::qWaitFor([&] { return rig.link().reportedPosition() == s.settleStep; }, 10000));
    }
    if (s.settleKHz) {
      EXPECT_TRUE(
          QTest::qWaitFor([&] { return rig.link().reportedFrequency() == s.settleKHz; }, 10000));
    }
    peer.send(s.send);
    const QByteArray got = peer.collect([&](const QByteArray& g) {
      return s.tail ? g.endsWith(s.answer) : g.size() >= s.answer.size();
    });
    if (s.tail) {
      EXPECT_TRUE(got.endsWith(s.answer)) << got.toStdString();
    } else {
      EXPECT_EQ(got.toStdString(), s.answer.toStdString());
    }
  }
  if (c.closedAfter) {
    EXPECT_TRUE(peer.closedByServer());
  }
}

// gpredict's rotator controller (src/gtk-rot-ctrl.c): "P %.2f %.2f\n" from
// g_strdup_printf, which follows the locale; "p\n" read once into 128 bytes; "S\n" from
// the stop button; "q\n" before it closes.
Conversation gpredictRotator(bool comma) {
  const auto num = [comma](const char* text) {
    QByteArray b(text);
    if (comma) b.replace('.', ',');
    return b;
  };
  return {comma ? "gpredict rotator, decimal comma" : "gpredict rotator",
          sim::InstrumentSet::TnxVbk,
          true,
          {
              {"P " + num("180.00") + " " + num("45.00") + "\n", "RPRT 0\n"},
              {"p\n", "180.00\n45.00\n", false, 232},
              {"P " + num("10.00") + " " + num("12.50") + "\n", "RPRT 0\n"},
              {"p\n", "10.09\n12.50\n", false, 13},
              {"P " + num("263.70") + " " + num("3.10") + "\n", "RPRT 0\n"},  // step 108
              {"p\n", "263.79\n3.10\n", false, 108},
              {"S\n", "RPRT 0\n"},
              {"q\n", ""},
          },
          true};
}

// SatDump's rotator client (src-core/common/tracking/rotator/rotcl_handler.cpp):
// "P %.2f %.2f\n" from sprintf, which follows the locale, and "p\n".
Conversation satdumpRotator(bool comma) {
  return {comma ? "SatDump rotator, decimal comma" : "SatDump rotator",
          sim::InstrumentSet::TnxVbk,
          true,
          {
              {comma ? "P 45,00 30,00\n" : "P 45.00 30.00\n", "RPRT 0\n"},
              {"p\n", "45.00\n30.00\n", false, 58},
          }};
}

// gpredict's radio controller (src/gtk-rig-ctrl.c) with a receiver: "F %10.0f\n" (no
// decimals, so the same in every locale) and "f\n", each read once; its default
// downlink, 145.890 MHz, is beyond the VBK; "q\n" before it closes.
Conversation gpredictRadio() {
  return {"gpredict radio",
          sim::InstrumentSet::TnxVbk,
          false,
          {
              {"F    7100000\n", "RPRT 0\n"},
              {"f\n", "7100000\n", false, 0, 7100},
              {"F  145890000\n", "RPRT -17\n"},
              {"f\n", "7100000\n"},
              {"q\n", "RPRT 0\n"},
          },
          true};
}

// CQRLOG 2.5 (src/uRigControl.pas, tag v2.5.2): "fmv\n" every poll, and set commands
// such as "F " + FloatToStr(Hz), which writes the locale's decimal separator.
Conversation cqrlog25(bool comma) {
  return {comma ? "CQRLOG 2.5, decimal comma" : "CQRLOG 2.5",
          sim::InstrumentSet::TnxVbk,
          false,
          {
              {comma ? "F 3500000,1\n" : "F 3500000.1\n", "RPRT 0\n"},
              {"fmv\n", "3500000\nAM\n0\nVFOA\n", false, 0, 3500},
              {"V VFOA\n", "RPRT 0\n"},
          }};
}

// CQRLOG as it is now (src/uRigControl.pas): extended answers throughout; it opens
// with "+\chk_vfo" and "+\dump_caps", then polls "+f +m +v" on one line.
Conversation cqrlogNow(bool comma) {
  return {comma ? "CQRLOG now, decimal comma" : "CQRLOG now",
          sim::InstrumentSet::TnxVbk,
          false,
          {
              {"+\\chk_vfo\n", "ChkVFO: 0\n"},
              {"+\\dump_caps\n",
               "Can get VFO:\tY\nCan set PTT:\tN\nCan get PTT:\tY\n"
               "Can set Split VFO:\tN\nCan get Split VFO:\tY\n"
               "Can set Power Stat:\tY\nCan get Power Stat:\tY\n"
               "Can send Morse:\tN\nCan send Voice:\tN\nRPRT 0\n",
               true},
              {comma ? "+\\set_freq 7074000,5\n" : "+\\set_freq 7074000.5\n",
               comma ? "set_freq: 7074000,5\nRPRT 0\n" : "set_freq: 7074000.5\nRPRT 0\n"},
              {"+f +m +v\n",
               "get_freq:\nFrequency: 7074000\nRPRT 0\n"
               "get_mode:\nMode: AM\nPassband: 0\nRPRT 0\n"
               "get_vfo:\nVFO: VFOA\nRPRT 0\n",
               false, 0, 7074},
          }};
}

// WSJT-X (Transceiver/HamlibTransceiver.cpp) drives libhamlib's network rig backend,
// whose bytes are those of Hamlib's rigs/dummy/netrigctl.c ("F %.6f" in C): rig_open,
// then the start-up's frequency resolution probe, then one poll; the QMS cannot take
// the 20 m FT8 frequency; rig_close.
Conversation wsjtx() {
  return {"WSJT-X through Hamlib's network rig backend",
          sim::InstrumentSet::Qms,
          false,
          {
              {"F 7100000.000000\n", "RPRT 0\n"},
              {"\\chk_vfo\n", "0\n", false, 0, 7100},
              {"\\dump_state\n",
               "has_get_freq=1\nhas_set_conf=0\nhas_get_conf=0\nhas_power2mW=0\n"
               "has_mW2power=0\ntimeout=0\ndone\n",
               true},
              {"v\n", "VFOA\n"},
              {"f\n", "7100000\n"},
              {"s\n", "0\nVFOA\n"},
              {"m\n", "AM\n0\n"},
              {"\\get_powerstat\n", "1\n"},
              {"F 7100055.000000\n", "RPRT 0\n"},
              {"f\n", "7100000\n"},
              {"F 7100000.000000\n", "RPRT 0\n"},
              {"v\n", "VFOA\n"},
              {"s\n", "0\nVFOA\n"},
              {"f\n", "7100000\n"},
              {"m\n", "AM\n0\n"},
              {"t\n", "0\n"},
              {"F 14074000.000000\n", "RPRT -17\n"},
              {"q\n", "RPRT 0\n"},
          },
          true};
}

// SDR++'s rigctl client (core/src/utils/proto/rigctl.cpp): "F %lf\n" from sprintf,
// which follows the locale, one answer line read back; "f\n".
Conversation sdrppRadio(bool comma) {
  return {comma ? "SDR++ radio, decimal comma" : "SDR++ radio",
          sim::InstrumentSet::Qms,
          false,
          {
              {comma ? "F 5000000,000000\n" : "F 5000000.000000\n", "RPRT 0\n"},
              {"f\n", "5000000\n", false, 0, 5000},
          }};
}

// fldigi through Hamlib's network rig backend (rigs/dummy/netrigctl.c): before it sets
// a mode it asks whether the radio is locked; its mode command is "M%s %s %li\n"
// with no VFO named. The instruments receive AM only.
Conversation fldigi() {
  return {"fldigi",
          sim::InstrumentSet::Qms,
          false,
          {
              {"\\get_lock_mode\n", "0\n"},
              {"M AM 0\n", "RPRT 0\n"},
              {"M USB 3000\n", "RPRT -1\n"},
              {"m\n", "AM\n0\n"},
          }};
}

// grig's power button through the network rig backend: "\\set_powerstat %d\n", then
// the state read back with "\\get_powerstat\n" right away; on again.
Conversation grig() {
  return {"grig",
          sim::InstrumentSet::Qms,
          false,
          {
              {"F 7100000\n", "RPRT 0\n"},
              {"\\get_powerstat\n", "1\n", false, 0, 7100},
              {"\\set_powerstat 0\n", "RPRT 0\n"},
              {"\\get_powerstat\n", "0\n"},
              {"\\get_powerstat\n", "0\n"},
              {"\\set_powerstat 1\n", "RPRT 0\n"},
              {"\\get_powerstat\n", "1\n"},
              {"f\n", "7100000\n", false, 0, 7100},
          }};
}

// gpredict's radio controller with its "signal AOS" and "signal LOS" options: "AOS\n"
// at the satellite's rise, "LOS\n" at its set, each answered with a report.
Conversation gpredictAosLos() {
  return {"gpredict radio, AOS and LOS",
          sim::InstrumentSet::TnxVbk,
          false,
          {
              {"AOS\n", "RPRT 0\n"},
              {"F    7100000\n", "RPRT 0\n"},
              {"f\n", "7100000\n"},
              {"LOS\n", "RPRT 0\n"},
              {"q\n", "RPRT 0\n"},
          },
          true};
}

// Hamlib's Python bindings through the network rig backend: rig.set_freq writes
// "F %.6f\n" (in C), rig.get_freq "f\n", back to back: the frequency set is read back.
Conversation pythonSetGet() {
  Conversation c{
      "Hamlib's Python bindings, set_freq then get_freq", sim::InstrumentSet::Qms, false, {}};
  for (const char* hz : {"7100000", "3600000", "7300000", "9999000"}) {
    c.steps.push_back({QByteArray("F ") + hz + ".000000\n", "RPRT 0\n"});
    c.steps.push_back({"f\n", QByteArray(hz) + "\n"});
  }
  c.steps.push_back({"F 129000.000000\n", "RPRT -17\n"});  // refused: nothing changes
  c.steps.push_back({"f\n", "9999000\n"});
  return c;
}

// Extended answers to commands the receiver does not have, as loggers send them: each
// with its name line, and the rest of the line answered.
Conversation extendedUnknown() {
  return {"extended lines with unknown commands",
          sim::InstrumentSet::TnxVbk,
          false,
          {
              {"+\\get_lock_mode\n", "get_lock_mode:\nLocked: 0\nRPRT 0\n"},
              {"+\\get_clock\n", "get_clock:\nRPRT -4\n"},
              {"+\\get_vfo_info VFOA\n", "get_vfo_info: VFOA\nRPRT -4\n"},
              {"+\\power2mW 0.5 14000000 USB\n", "power2mW: 0.5 14000000 USB\nRPRT -4\n"},
              {"+l STRENGTH\n", "l: STRENGTH\nRPRT -4\n"},
              {"F 7100000\n", "RPRT 0\n"},
              {"+f +\\nonsense +m\n",
               "get_freq:\nFrequency: 7100000\nRPRT 0\nnonsense:\nRPRT -4\n"
               "get_mode:\nMode: AM\nPassband: 0\nRPRT 0\n"},
          }};
}

TEST(StationClients, RotatorClientsConversations) {
  for (const bool comma : {false, true}) {
    replay(gpredictRotator(comma));
    replay(satdumpRotator(comma));
  }
}

TEST(StationClients, RadioClientsConversations) {
  replay(gpredictRadio());
  replay(wsjtx());
  replay(fldigi());
  replay(grig());
  replay(gpredictAosLos());
  replay(pythonSetGet());
  replay(extendedUnknown());
  for (const bool comma : {false, true}) {
    replay(cqrlog25(comma));
    replay(cqrlogNow(comma));
    replay(sdrppRadio(comma));
  }
}

// Scripts' one-shot queries: the command, then the end of sending (`nc -N`), then the
// answer read until the server closes. Every one is answered in full.
TEST(StationClients, OneShotQueriesThatEndSendingAreAnswered) {
  WindowRig rig(sim::InstrumentSet::TnxVbk);
  rig.sim().setReportInterval(20);
  StationOptions o;
  o.rotctld = remote::Endpoint{"127.0.0.1", 0};
  o.rigctld = remote::Endpoint{"127.0.0.1", 0};
  Station station(rig.main().instruments(), o, followInTitle(rig.main()));
  Peer setter(station.rotator()->port());
  setter.send("P 45 0\n");
  ASSERT_EQ(setter.collect([](const QByteArray& g) { return g.endsWith('\n'); }), "RPRT 0\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.link().reportedPosition() == 58; }, 10000));
  const std::tuple<bool, QByteArray, QByteArray> cases[] = {
      {true, "p\n", "45.00\n0.00\n"},
      {true, "p", "45.00\n0.00\n"},  // the last line needs no newline
      {true, "p\r\n", "45.00\n0.00\n"},
      {true, "P 45 0\np\n", "RPRT 0\n45.00\n0.00\n"},
      {true, "_\n\\dump_state\n",
       "TOMQ TNX\n1\n2\nmin_az=0.000000\nmax_az=450.000000\n"
       "min_el=0.000000\nmax_el=90.000000\nsouth_zero=0\n"
       "rot_type=AzEl\ndone\n"},
      {false, "+\\chk_vfo\n", "ChkVFO: 0\n"},
      {false, "\\get_info\n", "TOMQ VBK\n"},
  };
  for (const auto& [rotator, send, answer] : cases) {
    SCOPED_TRACE(send.toStdString());
    for (int i = 0; i < 20; ++i) {
      Peer once((rotator ? station.rotator() : station.receiver())->port());
      once.send(send);
      once.endSending();
      EXPECT_EQ(once.collect([](const QByteArray&) { return false; }).toStdString(),
                answer.toStdString());
    }
  }
}

}  // namespace
}  // namespace tomq::test
