// The whole panel, offscreen, against the simulated KDW while the KDW goes through
// every fault it can show (drops, stalls, split frames, garbage, floods, refused,
// silent and flapping connections, a KDW that stops reading, late, missing and
// negative acknowledgements) and an operator keeps turning, stepping and typing.
// Afterwards the panel must be linked again and show the KDW's state, every frame
// it wrote must have arrived whole, the main thread must never have stalled, memory
// must not have grown and the settings file must be intact.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/main_window.h"
#include "app/windows.h"
#include "panels/number_text.h"
#include "panels/tnx_panel.h"
#include "panels/vbk_panel.h"
#include "sim/kdw_sim.h"
#include "update/transfer_timing.h"
#include "update/update_dialog.h"

namespace tomq::test {
namespace {

using namespace std::chrono_literals;

const char kSettings[] = "127.0.0.1\r\n1\r\n1\r\n";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

long rssKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Measures the longest gap between ticks of a 5 ms timer on the main thread.
class StallMeter {
 public:
  StallMeter() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 ns = clock_.nsecsElapsed();
      if (armed_) longestMs_ = std::max(longestMs_, (ns - last_) / 1e6);
      last_ = ns;
      armed_ = true;
    });
    clock_.start();
    timer_.start(5);
  }
  double longestMs() const { return longestMs_; }
  void restart() { armed_ = false; longestMs_ = 0; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  bool armed_ = false;
  double longestMs_ = 0;
};

// An operator who keeps using the TNX and VBK controls: knob drags and wheel turns,
// frequency and attenuator arrows, typed values. Runs from a timer, so it goes on
// inside every nested event loop too.
class Operator {
 public:
  explicit Operator(TF_TNX& w) : w_(w) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { act(); });
  }
  void start() { timer_.start(15); }
  void stop() { timer_.stop(); }
  int actions() const { return actions_; }

 private:
  void act() {
    if (busy_ || !w_.P_TNX->isVisible()) return;
    busy_ = true;
    ++actions_;
    switch (rng_() % 6) {
      case 0: drag(); break;
      case 1: wheel(); break;
      case 2: click(rng_() % 2 ? static_cast<QAbstractButton*>(w_.P_VBK->SB_FUpA)
                               : static_cast<QAbstractButton*>(w_.P_VBK->SB_FDownA)); break;
      case 3: click(rng_() % 2 ? static_cast<QAbstractButton*>(w_.P_VBK->SB_AttUp)
                               : static_cast<QAbstractButton*>(w_.P_VBK->SB_AttDown)); break;
      case 4: type(w_.P_VBK->E_FreqA, QString::number(1 + rng_() % 29) + ",5"); break;
      default: type(w_.P_VBK->E_Att, QString::number(rng_() % 30)); break;
    }
    busy_ = false;
  }
  QPointF at(QWidget* knob, double bearing) {
    const double rad = bearing * M_PI / 180;
    return QPointF(knob->width() / 2.0 + 120 * std::sin(rad), knob->height() / 2.0 - 120 * std::cos(rad));
  }
  void drag() {
    QWidget* knob = w_.P_TNX->S_Geber;
    double b = rng_() % 360;
    QTest::mousePress(knob, Qt::LeftButton, {}, at(knob, b).toPoint());
    for (int i = 0; i < 8; ++i) {
      b += 3;
      const QPointF p = at(knob, b);
      QMouseEvent e(QEvent::MouseMove, p, knob->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(knob, &e);
    }
    QTest::mouseRelease(knob, Qt::LeftButton, {}, at(knob, b).toPoint());
  }
  void wheel() {
    QWidget* knob = w_.P_TNX->S_Geber;
    const QPointF p = at(knob, 45);
    QWheelEvent e(p, knob->mapToGlobal(p), QPoint(), QPoint(0, rng_() % 2 ? 120 : -120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(knob, &e);
  }
  void click(QAbstractButton* b) {
    QTest::mousePress(b, Qt::LeftButton);
    QTest::mouseRelease(b, Qt::LeftButton);
  }
  void type(QLineEdit* e, const QString& text) {
    QTest::mouseClick(e, Qt::LeftButton);
    e->selectAll();
    QTest::keyClicks(e, text);
    QTest::keyClick(e, Qt::Key_Return);
  }

  TF_TNX& w_;
  QTimer timer_;
  std::mt19937 rng_{20261215};
  bool busy_ = false;
  int actions_ = 0;
};

class Soak : public ::testing::Test {
 protected:
  Soak() {
    old_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "tomq-soak-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
    std::ofstream("KDW3.CFG", std::ios::binary) << kSettings;
    // A firmware image for the transfers of the cycle.
    image_.resize(20 * 1435 + 321);
    std::mt19937 rng(7);
    for (auto& b : image_) b = static_cast<std::uint8_t>(rng());
    std::ofstream("SOAK.BIN", std::ios::binary)
        .write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));

    sim::Options o;
    o.set = sim::InstrumentSet::TnxVbk;
    o.reportIntervalMs = 100;
    sim_ = std::make_unique<sim::KdwSim>(o);
    sim_->start();
    qputenv("TOMQ_KDW_PORT", QByteArray::number(sim_->port()));
    TransferTiming::setScale(0.1);  // watchdog 550 ms, waits 600 ms
  }
  ~Soak() override {
    TransferTiming::setScale(1.0);
    sim_.reset();
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(dir_, ec);
  }

  bool linked() {
    LinkState& l = *w_.F_TNX->link_;
    std::lock_guard lock(l.ClientLock);
    return l.TcpClient && l.TcpClient->Connected() && l.DeviceIdent != 0;
  }
  bool waitLinked(int ms = 5000) { return QTest::qWaitFor([&] { return linked(); }, ms); }

  // One firmware transfer through the update dialog; returns the text it ends with.
  QString transfer() {
    TF_Update& u = *w_.F_Update;
    u.FormShow();
    u.RB_FirmwareClick();
    u.B_StartClick();  // returns when the transfer has ended
    return u.L_Bytes->text();
  }

  std::filesystem::path old_, dir_;
  std::vector<std::uint8_t> image_;
  std::unique_ptr<sim::KdwSim> sim_;
  Windows w_;
};

TEST_F(Soak, PanelSurvivesEveryFaultWhileOperated) {
  const int seconds = qEnvironmentVariableIntValue("TOMQ_SOAK_SECONDS") > 0
                          ? qEnvironmentVariableIntValue("TOMQ_SOAK_SECONDS") : 30;
  w_ = createWindows();
  w_.F_TNX->show();
  ASSERT_TRUE(waitLinked()) << "no link at start";
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_.F_TNX->P_TNX->isVisible(); }, 3000));

  Operator op(*w_.F_TNX);
  op.start();
  QTest::qWait(1500);  // warm-up: caches, fonts, first reports
  StallMeter stalls;
  const long rssStart = rssKiB();
  sim::KdwSim& sim = *sim_;

  struct Phase {
    const char* name;
    std::function<void()> run;
  };
  std::vector<std::string> transferFailures;
  auto expectTransfer = [&](const char* what, const QString& want) {
    if (!waitLinked()) { transferFailures.push_back(std::string(what) + ": no link"); return; }
    QElapsedTimer t;
    t.start();
    const QString got = transfer();
    if (got != want) {
      transferFailures.push_back(std::string(what) + ": " + got.toStdString() + " after " +
                                 std::to_string(t.elapsed()) + " ms, " +
                                 std::to_string(sim.receivedBlocks().size()) + " blocks, " +
                                 std::to_string(sim.startCommands()) + " starts");
    }
  };
  // A KDW that ends every connection at once for a while; a cut write while it does
  // not read ends the connection inside a frame, which is the one cut allowed.
  auto flap = [&](sim::ConnectFault f) {
    sim.setConnectFault(f);
    sim.dropConnection();
    QTest::qWait(1500);
    sim.setConnectFault(sim::ConnectFault::None);
  };
  int cutsAllowed = 0;
  const std::vector<Phase> phases = {
      {"drop", [&] { sim.dropConnection(); QTest::qWait(800); }},
      {"stall past the read time-out", [&] { sim.stallMidFrame(1500ms); QTest::qWait(2000); }},
      {"split frames", [&] { sim.setSplitFrames(true); QTest::qWait(1500); sim.setSplitFrames(false); }},
      {"garbage", [&] { for (int i = 0; i < 10; ++i) { sim.injectGarbage(97); QTest::qWait(100); } }},
      {"flood", [&] { sim.setFlood(true, 50u << 20); QTest::qWait(1500); sim.setFlood(false); QTest::qWait(300); }},
      {"refused", [&] { sim.setRefuseConnections(true); sim.dropConnection(); QTest::qWait(1500);
                        sim.setRefuseConnections(false); }},
      {"accepted, never answered", [&] { sim.setAcceptSilently(true); sim.dropConnection(); QTest::qWait(1500);
                                         sim.setAcceptSilently(false); }},
      {"flapping: closed at once", [&] { flap(sim::ConnectFault::Close); }},
      {"flapping: identity, then closed", [&] { flap(sim::ConnectFault::IdentThenClose); }},
      {"flapping: reset at once", [&] { flap(sim::ConnectFault::Reset); }},
      {"flapping: half-closed, socket kept", [&] { flap(sim::ConnectFault::HalfClose); }},
      {"stopped reading", [&] { const int cuts = sim.cutFrames(); sim.setStopReading(true); QTest::qWait(1500);
                                sim.setStopReading(false); waitLinked(); cutsAllowed += sim.cutFrames() - cuts; }},
      {"transfer", [&] { sim.setUpdateBehaviour({}); expectTransfer("transfer", "Transfer OK!");
                         if (sim.receivedImage() != image_) transferFailures.push_back("image differs"); }},
      {"late acknowledgement", [&] { sim::UpdateBehaviour b; b.lateMs = 800;
                                     sim.setUpdateBehaviour(b); expectTransfer("late", "Connection Timeout!"); }},
      {"missing acknowledgement", [&] { sim::UpdateBehaviour b; b.silentAtBlock = 3;
                                        sim.setUpdateBehaviour(b); expectTransfer("missing", "Connection Timeout!"); }},
      {"negative acknowledgement", [&] { sim::UpdateBehaviour b; b.failAtBlock = 4; b.blockCode = 4;
                                         sim.setUpdateBehaviour(b); expectTransfer("nak", "Error on data sequence!"); }},
  };

  QElapsedTimer clock;
  clock.start();
  int cycles = 0;
  while (cycles == 0 || clock.elapsed() < seconds * 1000) {
    for (const auto& p : phases) {
      SCOPED_TRACE(p.name);
      const auto strayBefore = sim.strayBytes();
      p.run();
      EXPECT_TRUE(waitLinked()) << "not linked again after: " << p.name;
      EXPECT_EQ(sim.strayBytes(), strayBefore) << "bytes that began no frame after: " << p.name;
    }
    ++cycles;
  }
  op.stop();
  const double longestStallMs = stalls.longestMs();
  const long rssEnd = rssKiB();

  // The KDW's current state is what the panel shows.
  sim.setUpdateBehaviour({});
  ASSERT_TRUE(waitLinked());
  ASSERT_TRUE(QTest::qWaitFor([&] { return sim.position() == sim.targetPosition(); }, 10000));
  QTest::qWait(400);  // a few reports after the TNX came to rest
  TF_TNX& w = *w_.F_TNX;
  LinkState& l = *w.link_;
  EXPECT_EQ(w.LConnect->text(), "KDW connected!");
  EXPECT_TRUE(w.P_TNX->isVisible() && w.P_VBK->isVisible() && !w.P_QMS->isVisible());
  EXPECT_EQ(l.ReportedFrequency.load(), sim.frequency());
  EXPECT_EQ(l.ReportedLevel.load(), sim.level());
  if (sim.position() != 0) {
    EXPECT_EQ(w.KnobStep, sim.position());
  }
  EXPECT_EQ(w.P_TNX->L_CurrentTNX->text(), QString::number(sim.current()) + " mA");
  const bool bypass = sim.frequency() > 30000 || sim.frequency() < 500;
  EXPECT_EQ(w.P_VBK->E_Att->text(), bypass ? QString("0,0") : numtext::dbText(sim.level()));

  // Every frame the panel wrote arrived whole and alone.
  EXPECT_EQ(sim.strayBytes(), 0u);
  EXPECT_EQ(sim.cutFrames(), cutsAllowed);
  EXPECT_TRUE(transferFailures.empty()) << transferFailures.front();

  // The main thread kept answering, and memory stayed flat.
  RecordProperty("cycles", cycles);
  RecordProperty("operator_actions", op.actions());
  RecordProperty("longest_main_thread_stall_ms", static_cast<int>(longestStallMs));
  RecordProperty("rss_growth_KiB", static_cast<int>(rssEnd - rssStart));
  std::printf("soak: %d cycles, %d operator actions, longest main-thread stall %.1f ms, RSS %ld -> %ld KiB\n",
              cycles, op.actions(), longestStallMs, rssStart, rssEnd);
  EXPECT_LT(longestStallMs, 100.0);
  EXPECT_LT(rssEnd - rssStart, 16 * 1024);

  // Closing writes the settings file whole, with the values the panel started with.
  w.close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.receiveTaskFinished(); }, 1000));
  EXPECT_EQ(readFile("KDW3.CFG"), kSettings);
}

}  // namespace
}  // namespace tomq::test
