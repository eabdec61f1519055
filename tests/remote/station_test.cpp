// The whole program's station servers and follow client, driven by Hamlib's own
// network tools (rotctl, rigctl, rigctld) and by misbehaving raw clients over
// loopback, with the simulated KDW behind the program.
#include "app/station.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "../panels/window_rig.h"

#if defined(__SANITIZE_THREAD__)
// The station tools run as child processes started from this multi-threaded test;
// ThreadSanitizer would end such a child should it start a thread before its exec.
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
#endif

namespace tomq::test {
namespace {

struct ToolRun {
  int exitCode = -1;
  QString out;
};

// Runs a Hamlib tool while this thread's event loop keeps serving.
ToolRun runTool(const QString& tool, const QStringList& args) {
  if (QStandardPaths::findExecutable(tool).isEmpty()) {
    ADD_FAILURE() << tool.toStdString() << " not found (libhamlib-utils; tools/deps installs it)";
    return {};
  }
  QProcess p;
  p.start(tool, args);
  if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 15000)) {
    p.kill();
    p.waitForFinished();
    ADD_FAILURE() << tool.toStdString() << " did not finish";
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromUtf8(p.readAllStandardOutput())};
}

QString at(quint16 port) { return QStringLiteral("127.0.0.1:%1").arg(port); }

bool received(sim::KdwSim& kdw, const Frame& frame) {
  return QTest::qWaitFor(
      [&] {
        for (const auto& c : kdw.commands())
          if (c.bytes == frame) return true;
        return false;
      },
      5000);
}

remote::Endpoint loopbackAnyPort() { return {"127.0.0.1", 0}; }

TEST(StationRotator, RotctlTurnsTheTnxAndReadsItBack) {
  WindowRig rig(sim::InstrumentSet::TnxVbk);
  StationOptions o;
  o.rotctld = loopbackAnyPort();
  Station station(rig.main().instruments(), o, followInTitle(rig.main()));
  const QString addr = at(station.rotator()->port());
  rig.sim().clearReceived();

  EXPECT_EQ(runTool("rotctl", {"-m", "2", "-r", addr, "P", "45", "0"}).exitCode, 0);
  EXPECT_TRUE(received(rig.sim(), stepFrame(58)));

  rig.sim().setReportInterval(100);  // the TNX reports while it turns
  EXPECT_EQ(runTool("rotctl", {"-m", "2", "-r", addr, "P", "80", "0"}).exitCode, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.link().reportedPosition() == 103; }, 10000));
  EXPECT_EQ(rig.main().P_TNX->L_Grad->text(), QStringLiteral("80°"));
  // Step 103 read back to two decimals of its own direction (80.15 on the readout's scale).
  EXPECT_EQ(runTool("rotctl", {"-m", "2", "-r", addr, "p"}).out, QStringLiteral("79.91\n0.00\n"));
  // The other end of the same axis, read back on the half turn the client asked for,
  // with the elevation it gave.
  EXPECT_EQ(runTool("rotctl", {"-m", "2", "-r", addr, "P", "260", "30", "p"}).out,
            QStringLiteral("259.91\n30.00\n"));
}

TEST(StationRotator, NothingGoesOutWithoutTheLinkOrTheTnx) {
  WindowRig rig(sim::InstrumentSet::Qms);  // here 0xB2 would set the quality factor
  StationOptions o;
  o.rotctld = loopbackAnyPort();
  Station station(rig.main().instruments(), o, followInTitle(rig.main()));
  const QString addr = at(station.rotator()->port());
  const Frames sent = rig.sentBy([&] {
    EXPECT_NE(runTool("rotctl", {"-m", "2", "-r", addr, "P", "45", "0"}).exitCode, 0);
  });
  EXPECT_TRUE(sent.empty());
}

TEST(StationReceiver, RigctlTunesTheQms) {
  WindowRig rig(sim::InstrumentSet::Qms);
  StationOptions o;
  o.rigctld = loopbackAnyPort();
  Station station(rig.main().instruments(), o, followInTitle(rig.main()));
  const QString addr = at(station.receiver()->port());
  rig.sim().clearReceived();
  EXPECT_EQ(runTool("rigctl", {"-m", "2", "-r", addr, "F", "7100000"}).exitCode, 0);
  EXPECT_TRUE(received(rig.sim(), Frame{0x0D, 0xB0, 0xBC, 0x1B}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.link().reportedFrequency() == 7100; }, 5000));
  EXPECT_EQ(runTool("rigctl", {"-m", "2", "-r", addr, "f"}).out, QStringLiteral("7100000\n"));
  // Above the QMS's range: refused (rigctl reports it and still exits 0), nothing sent.
  const Frames sent = rig.sentBy([&] {
    runTool("rigctl", {"-m", "2", "-r", addr, "F", "29000000"});
  });
  EXPECT_TRUE(sent.empty());
}

// A free loopback port, released again for another program to take.
quint16 freePort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

// Hamlib's dummy radio (or rotator, with rotctld) behind its network server.
class DummyRadio {
 public:
  explicit DummyRadio(QString tool = QStringLiteral("rigctld")) : tool_(std::move(tool)) {
    for (int attempt = 0; attempt < 5 && !up(); ++attempt) start(freePort());
    if (!up()) ADD_FAILURE() << tool_.toStdString() << " did not start";
  }
  ~DummyRadio() { stop(); }
  quint16 port() const { return port_; }
  void start(quint16 port) {
    stop();
    port_ = port;
    p_ = std::make_unique<QProcess>();
    p_->start(tool_, {"-m", "1", "-T", "127.0.0.1", "-t", QString::number(port)});
    (void)QTest::qWaitFor([&] { return up() || p_->state() == QProcess::NotRunning; }, 3000);
  }
  void stop() {
    if (!p_) return;
    p_->kill();
    p_->waitForFinished();
    p_.reset();
  }
  bool up() const {
    if (!p_ || p_->state() != QProcess::Running) return false;
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port_);
    return s.waitForConnected(200);
  }

 private:
  QString tool_;
  std::unique_ptr<QProcess> p_;
  quint16 port_ = 0;
};

TEST(StationFollow, TunesTheQmsWhenTheRadioMoves) {
  WindowRig rig(sim::InstrumentSet::Qms);
  DummyRadio radio;
  StationOptions o;
  o.follow = remote::Endpoint{"127.0.0.1", radio.port()};
  Station station(rig.main().instruments(), o, followInTitle(rig.main()));
  TF_TNX& w = rig.main();
  // The dummy starts far above the QMS's range: shown, nothing sent.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.windowTitle().contains("out of range"); }, 5000))
      << w.windowTitle().toStdString();
  rig.sim().clearReceived();

  EXPECT_EQ(runTool("rigctl", {"-m", "2", "-r", at(radio.port()), "F", "3500000"}).exitCode, 0);
  EXPECT_TRUE(received(rig.sim(), freqFrame(3500)));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return w.windowTitle() == QStringLiteral("TOMQ — following 3.500 MHz"); }, 5000))
      << w.windowTitle().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return rig.link().reportedFrequency() == 3500; }, 5000));

  // Gone, then back on the same port: shown, and followed again without a restart.
  const quint16 port = radio.port();
  radio.stop();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return w.windowTitle() == QStringLiteral("TOMQ — radio not reachable"); }, 5000));
  radio.start(port);
  ASSERT_TRUE(radio.up());
  EXPECT_EQ(runTool("rigctl", {"-m", "2", "-r", at(port), "F", "7000000"}).exitCode, 0);
  EXPECT_TRUE(received(rig.sim(), freqFrame(7000)));
}

TEST(StationFollow, SilentOrGarbledRadioIsNotReachable) {
  for (const QByteArray& answer :
       {QByteArray(), QByteArray("\x01\x02 garbage\n"), QByteArray("RPRT -6\n")}) {
    SCOPED_TRACE(answer.toStdString());
    WindowRig rig(sim::InstrumentSet::Qms);
    QTcpServer radio;
    ASSERT_TRUE(radio.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket*> peers;
    QObject::connect(&radio, &QTcpServer::newConnection, [&] {
      QTcpSocket* s = radio.nextPendingConnection();
      peers.push_back(s);
      QObject::connect(s, &QTcpSocket::readyRead, [s, answer] {
        s->readAll();
        if (!answer.isEmpty()) s->write(answer);
      });
    });
    StationOptions o;
    o.follow = remote::Endpoint{"127.0.0.1", radio.serverPort()};
    const Frames sent = rig.sentBy([&] {
      Station station(rig.main().instruments(), o, followInTitle(rig.main()));
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return rig.main().windowTitle() == QStringLiteral("TOMQ — radio not reachable"); },
          5000));
      // Tried again, later each time.
      EXPECT_TRUE(QTest::qWaitFor([&] { return peers.size() >= 2; }, 5000));
    });
    EXPECT_TRUE(sent.empty());
  }
}

// A raw client: sends bytes, collects what comes back.
struct RawClient {
  QTcpSocket s;
  QByteArray got;
  explicit RawClient(quint16 port) {
    QObject::connect(&s, &QTcpSocket::readyRead, [this] { got += s.readAll(); });
    s.connectToHost(QHostAddress::LocalHost, port);
    s.waitForConnected(2000);
  }
  void send(const QByteArray& b) { s.write(b); }
  bool waitFor(const QByteArray& text) {
    return QTest::qWaitFor([&] { return got.contains(text); }, 5000);
  }
  bool closedByPeer() {
    return QTest::qWaitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, 5000);
  }
};

TEST(StationServers, BadClientsCostNothing) {
  WindowRig rig(sim::InstrumentSet::TnxVbk);
  StationOptions o;
  o.rotctld = loopbackAnyPort();
  Station station(rig.main().instruments(), o, followInTitle(rig.main()));
  const quint16 port = station.rotator()->port();

  std::vector<std::unique_ptr<RawClient>> c;
  for (int i = 0; i < 32; ++i) c.push_back(std::make_unique<RawClient>(port));
  RawClient& good = *c[0];
  RawClient& junk = *c[1];
  RawClient& longLines = *c[2];
  RawClient& halfOpen = *c[3];
  ASSERT_TRUE(QTest::qWaitFor([&] { return station.rotator()->clientCount() == 32; }, 5000));

  halfOpen.send("P 45");  // and never the end of the line
  junk.send(QByteArray("\x00\xff\x13\x10\x0d\x0a", 6) + QByteArray(3000, '\x80') + "\n");
  longLines.send(QByteArray(5000, 'P') + "\n" + QByteArray(1025, ' ') + "p\n");
  for (int i = 0; i < 200; ++i) longLines.send(QByteArray(1000, 'x'));  // never ends

  good.send("P 45 0\n+p\n");
  EXPECT_TRUE(good.waitFor("RPRT 0\nget_pos:\nAzimuth: "));
  EXPECT_TRUE(received(rig.sim(), stepFrame(58)));
  EXPECT_TRUE(junk.waitFor("RPRT -1\nRPRT -1\n"));  // the two lines, one answer each
  EXPECT_TRUE(longLines.waitFor("RPRT -1\nRPRT -1\n"));
  EXPECT_EQ(longLines.got, QByteArray("RPRT -1\nRPRT -1\n"));

  // One more than the bound: the client quiet longest (the half line is no line)
  // gives way, and the newcomer is served.
  RawClient oneTooMany(port);
  oneTooMany.send("_\n");
  EXPECT_TRUE(oneTooMany.waitFor("TOMQ TNX\n"));
  EXPECT_TRUE(halfOpen.closedByPeer());
  EXPECT_EQ(station.rotator()->clientCount(), 32);

  // A slot that frees up takes the next client without closing another.
  junk.s.close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return station.rotator()->clientCount() == 31; }, 5000));
  RawClient next(port);
  next.send("_\n");
  EXPECT_TRUE(next.waitFor("TOMQ TNX\n"));
  EXPECT_EQ(station.rotator()->clientCount(), 32);
  good.send("q\n");
  EXPECT_TRUE(good.closedByPeer());
}

// Idle connections beyond the bound never lock a client out, and a client that
// speaks keeps its place while they come and go.
TEST(StationServers, IdleClientsGiveWay) {
  WindowRig rig(sim::InstrumentSet::TnxVbk);
  StationOptions o;
  o.rigctld = loopbackAnyPort();
  Station station(rig.main().instruments(), o, followInTitle(rig.main()));
  const quint16 port = station.receiver()->port();
  RawClient poller(port);
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 40; ++i) {
    idle.push_back(std::make_unique<RawClient>(port));
    if (i % 8 == 0) {  // the poller polls meanwhile
      poller.got.clear();
      poller.send("v\n");
      EXPECT_TRUE(poller.waitFor("VFOA\n")) << i;
    }
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return station.receiver()->clientCount() == 32; }, 5000));
  RawClient speaker(port);
  speaker.send("\\get_info\n");
  EXPECT_TRUE(speaker.waitFor("TOMQ VBK\n"));
  poller.got.clear();
  poller.send("v\n");
  EXPECT_TRUE(poller.waitFor("VFOA\n"));
  // The first idle ones were closed to make room, the last ones are still there.
  EXPECT_TRUE(idle.front()->closedByPeer());
  EXPECT_EQ(idle.back()->s.state(), QAbstractSocket::ConnectedState);
}

// What came back to bytes sent on a fresh connection, once nothing more comes.
QByteArray answerOf(quint16 port, const QByteArray& send, int firstMs = 10000) {
  RawClient c(port);
  c.send(send);
  (void)QTest::qWaitFor([&] { return !c.got.isEmpty(); }, firstMs);
  QByteArray seen;
  for (int quiet = 0; quiet < 4;) {  // then until nothing more came for 200 ms
    QTest::qWait(50);
    quiet = c.got == seen ? quiet + 1 : 0;
    seen = c.got;
  }
  return seen;
}

bool answersAtAll(quint16 port) {
  for (int attempt = 0; attempt < 10; ++attempt)
    if (!answerOf(port, "_\n", 2000).isEmpty()) return true;
  return false;
}

// The commands real clients send, byte for byte the same as Hamlib's own daemons
// answer them (their dummy radio and rotator, fed the same bytes).
TEST(StationServers, AnswerAsHamlibsDaemons) {
  WindowRig rig(sim::InstrumentSet::Qms);
  rig.sim().setReportInterval(20);
  StationOptions o;
  o.rigctld = loopbackAnyPort();
  o.rotctld = loopbackAnyPort();
  {
    WindowRig tnx(sim::InstrumentSet::TnxVbk);
    tnx.sim().setReportInterval(20);
    StationOptions rotatorOnly;
    rotatorOnly.rotctld = o.rotctld;
    Station rotator(tnx.main().instruments(), rotatorOnly, followInTitle(tnx.main()));
    DummyRadio hamlib(QStringLiteral("rotctld"));
    // Its first connections may go unanswered while the dummy rotator opens (seen under
    // load): it is asked until it answers, and only then compared.
    ASSERT_TRUE(answersAtAll(hamlib.port()));
    for (const QByteArray& send : {
             QByteArray("\\get_status\n+\\get_status\n"),
             QByteArray("K\n+K\n"),
             QByteArray("P 45 0\n+P 45 0\n"),
             QByteArray("+\\set_pos 10 0\n"),
         }) {
      SCOPED_TRACE(send.toStdString());
      EXPECT_EQ(answerOf(rotator.rotator()->port(), send).toStdString(),
                answerOf(hamlib.port(), send).toStdString());
    }
  }
  StationOptions receiverOnly;
  receiverOnly.rigctld = o.rigctld;
  Station station(rig.main().instruments(), receiverOnly, followInTitle(rig.main()));
  DummyRadio hamlib;
  ASSERT_TRUE(answersAtAll(hamlib.port()));
  for (const QByteArray& send : {
           QByteArray("+\\get_lock_mode\n"),
           QByteArray("\\set_powerstat 1\n\\get_powerstat\n+\\set_powerstat 1\n"),
           QByteArray("M AM 0\n+M AM 0\n"),
           QByteArray("V VFOA\nV VFOB\nV Main\nV foo\n+V VFOA\n"),
           QByteArray("R 0\n+R 0\nR +\n"),
           QByteArray("F 7100000.000000\nf\nF 3600000.000000\nf\n"),  // the Python bindings
           QByteArray("+\\set_freq 5000000\n+\\get_freq\n"),
           QByteArray("F 7100000\n+f +\\get_lock_mode\n"),
       }) {
    SCOPED_TRACE(send.toStdString());
    EXPECT_EQ(answerOf(station.receiver()->port(), send).toStdString(),
              answerOf(hamlib.port(), send).toStdString());
  }
}

// K turns the TNX to the park direction of the station settings; the readback while it
// turns never leaves the announced range.
TEST(StationServers, ParkTurnsToTheStationsParkDirection) {
  QTemporaryDir config;
  ASSERT_TRUE(QDir(config.path()).mkpath(QStringLiteral("TOMQ")));
  QFile file(config.filePath(QStringLiteral("TOMQ/TOMQ.conf")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[Station]\nPark=90\n");
  file.close();
  const QByteArray before = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  WindowRig rig(sim::InstrumentSet::TnxVbk);
  rig.sim().setReportInterval(20);
  StationOptions o;
  o.rotctld = loopbackAnyPort();
  Station station(rig.main().instruments(), o, followInTitle(rig.main()));
  qputenv("XDG_CONFIG_HOME", before);
  RawClient c(station.rotator()->port());
  c.send("P 10 0\n");
  ASSERT_TRUE(c.waitFor("RPRT 0\n"));
  ASSERT_TRUE(received(rig.sim(), stepFrame(13)));
  c.got.clear();
  c.send("K\n");
  ASSERT_TRUE(c.waitFor("RPRT 0\n"));
  EXPECT_TRUE(received(rig.sim(), stepFrame(116)));
  for (int i = 0; i < 20 && rig.link().reportedPosition() != 116; ++i) {
    c.got.clear();
    c.send("p\n");
    ASSERT_TRUE(c.waitFor("\n0.00\n"));
    EXPECT_GE(c.got.split('\n').front().toDouble(), 0) << c.got.toStdString();
    QTest::qWait(20);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.link().reportedPosition() == 116; }, 10000));
  c.got.clear();
  c.send("p\n");
  EXPECT_TRUE(c.waitFor("90.00\n0.00\n"));
}

// The title shows the kHz the follower tuned, in MHz: one rounding for both.
TEST(StationFollow, TitleShowsTheKHzTuned) {
  using K = remote::FollowStatus::Kind;
  const std::tuple<K, long long, const char*> cases[] = {
      {K::Following, 4000500, "TOMQ — following 4.001 MHz"},
      {K::Following, 3600500, "TOMQ — following 3.601 MHz"},
      {K::Following, 1000500, "TOMQ — following 1.001 MHz"},
      {K::Following, 4000499, "TOMQ — following 4.000 MHz"},
      {K::Following, 7100000, "TOMQ — following 7.100 MHz"},
      {K::Following, 130000, "TOMQ — following 0.130 MHz"},
      {K::OutOfRange, 145890500, "TOMQ — radio at 145.891 MHz, out of range"},
  };
  for (const auto& [kind, hz, want] : cases) {
    EXPECT_EQ(followTitle({kind, hz}).toStdString(), want) << hz;
    if (kind == K::Following) {  // the follower tunes the same kHz
      EXPECT_EQ(QString::fromUtf8(want).section(' ', 3, 3).remove('.').toInt(),
                remote::kHzForHz(static_cast<double>(hz)));
    }
  }
}

TEST(StationServers, OnlyLoopbackUnlessAnAddressIsNamed) {
  WindowRig rig(sim::InstrumentSet::TnxVbk);
  StationOptions o;
  o.rotctld = remote::parseListen("0");  // not a port
  EXPECT_FALSE(o.rotctld);
  o.rotctld = remote::parseListen(std::to_string(freePort()));
  Station station(rig.main().instruments(), o, followInTitle(rig.main()));
  EXPECT_EQ(o.rotctld->host, "127.0.0.1");
  QTcpServer probe;  // the same port on another address of this machine is still free
  EXPECT_TRUE(probe.listen(QHostAddress("127.0.0.2"), station.rotator()->port()));
  // A port already taken is reported with the option's name.
  StationOptions again;
  again.rotctld = o.rotctld;
  try {
    Station second(rig.main().instruments(), again, followInTitle(rig.main()));
    ADD_FAILURE() << "a second server on the same port";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("--rotctld 127.0.0.1:"), std::string::npos) << e.what();
  }
  EXPECT_EQ(rig.main().windowTitle(), QString());  // no follow option: the title is not ours
}

}  // namespace
}  // namespace tomq::test
