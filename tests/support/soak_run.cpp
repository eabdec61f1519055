// The fault soak's run, shared by the soak test and the soak benchmark.
#include "tests/support/soak_run.h"

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/windows.h"
#include "panels/number_text.h"
#include "panels/tnx_panel.h"
#include "panels/vbk_panel.h"
#include "sim/kdw_sim.h"
#include "tests/support/work_dir.h"
#include "update/transfer_timing.h"
#include "update/update_dialog.h"

namespace tomq::test {
namespace {

using namespace std::chrono_literals;

// How far the soak shrinks the transfer's time limits (watchdog 550 ms, waits 600 ms
// in the plain build). Sanitizer builds run many times slower and keep more of each.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kTimeScale = 0.5;
#else
constexpr double kTimeScale = 0.1;
#endif

// Both the file the run starts with and the text it must end with, compared byte for byte, so the
// line ends count too.
const char kSettings[] = "127.0.0.1\r\n1\r\n1\r\n";

// Binary mode keeps the CR LF pairs as they stand. A file that can't be opened gives an empty
// string, which then fails the comparison with kSettings.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The second field of statm is the resident size in pages: with pages of 4096 bytes, 2500 pages
// give 2500 * 4 = 10000 KiB. If the file can't be read the result is 0.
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
    // The first tick only sets the starting point. A gap includes the timer's own interval, so an
    // idle thread shows about 5 ms; ticks at 100 ms and 180 ms give 80. A stall counts only once
    // the tick after it has run.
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
  void restart() {
    armed_ = false;
    longestMs_ = 0;
  }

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
  // Keeps a reference to the window, which must outlive the operator: in Soak::run() the operator
  // is a local, while the windows belong to the Soak object.
  explicit Operator(TF_TNX& w) : w_(w) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { act(); });
  }
  void start() { timer_.start(15); }
  void stop() { timer_.stop(); }
  int actions() const { return actions_; }

 private:
  void act() {
    // An action can itself run an event loop in which this timer fires again; busy_ drops that
    // tick, so actions never nest. Ticks while the TNX panel is hidden are dropped too, and
    // neither kind is counted.
    if (busy_ || !w_.P_TNX->isVisible()) return;
    busy_ = true;
    ++actions_;
    switch (rng_() % 6) {
      case 0:
        drag();
        break;
      case 1:
        wheel();
        break;
      case 2:
        click(rng_() % 2 ? static_cast<QAbstractButton*>(w_.P_VBK->SB_FUpA)
                         : static_cast<QAbstractButton*>(w_.P_VBK->SB_FDownA));
        break;
      case 3:
        click(rng_() % 2 ? static_cast<QAbstractButton*>(w_.P_VBK->SB_AttUp)
                         : static_cast<QAbstractButton*>(w_.P_VBK->SB_AttDown));
        break;
      case 4:
        // The remainder is 0 to 28, so the text runs from "1,5" to "29,5", with the decimal comma
        // of the test locale.
        type(w_.P_VBK->E_FreqA, QString::number(1 + rng_() % 29) + ",5");
        break;
      default:
        type(w_.P_VBK->E_Att, QString::number(rng_() % 30));
        break;
    }
    busy_ = false;
  }
  // A point 120 pixels from the knob's centre. Bearing 0 is straight up and bearings grow
  // clockwise; the minus is there because y grows downwards. Bearing 90 gives (width / 2 + 120,
  // height / 2).
  QPointF at(QWidget* knob, double bearing) {
    const double rad = bearing * M_PI / 180;
    return QPointF(knob->width() / 2.0 + 120 * std::sin(rad),
                   knob->height() / 2.0 - 120 * std::cos(rad));
  }
  void drag() {
    QWidget* knob = w_.P_TNX->S_Geber;
    double b = rng_() % 360;
    QTest::mousePress(knob, Qt::LeftButton, {}, at(knob, b).toPoint());
    for (int i = 0; i < 8; ++i) {
      // Eight steps of 3 degrees turn the knob by 24 in all. The bearing may pass 360, which sine
      // and cosine take in their stride. Each move names the left button as held, as in a real
      // drag, and the release happens where the last move ended.
      b += 3;
      const QPointF p = at(knob, b);
      QMouseEvent e(QEvent::MouseMove, p, knob->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                    Qt::NoModifier);
      QApplication::sendEvent(knob, &e);
    }
    QTest::mouseRelease(knob, Qt::LeftButton, {}, at(knob, b).toPoint());
  }
  void wheel() {
    QWidget* knob = w_.P_TNX->S_Geber;
    const QPointF p = at(knob, 45);
    // 120 is one notch of an ordinary wheel in Qt's units of an eighth of a degree; the sign,
    // drawn at random, gives the direction.
    QWheelEvent e(p, knob->mapToGlobal(p), QPoint(), QPoint(0, rng_() % 2 ? 120 : -120),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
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
  // A fixed seed gives the same sequence of draws in every run; when each action meets a fault
  // still depends on timing.
  std::mt19937 rng_{20261215};
  bool busy_ = false;
  int actions_ = 0;
};

// Owns all that a run needs: the working folder, the firmware image, the simulator and the
// windows. The constructor prepares the first three, and run() creates the windows and may then
// use them.
class Soak {
 public:
  Soak() {
    // Relative names land in the temporary folder, because dir_ is a member and has entered it
    // before this body runs. The stream is a temporary, so the file is written and closed by the
    // end of the statement.
    std::ofstream("KDW3.CFG", std::ios::binary) << kSettings;
    // A firmware image for the transfers of the cycle.
    image_.resize(20 * 1435 + 321);
    std::mt19937 rng(7);
    for (auto& b : image_) b = static_cast<std::uint8_t>(rng());
    std::ofstream("SOAK.BIN", std::ios::binary)
        .write(reinterpret_cast<const char*>(image_.data()),
               static_cast<std::streamsize>(image_.size()));

    sim::Options o;
    o.set = sim::InstrumentSet::TnxVbk;
    o.reportIntervalMs = 100;
    sim_ = std::make_unique<sim::KdwSim>(o);
    sim_->start();
    // The simulator's port is known only after start(), and the variable must be in place before
    // run() creates the windows.
    qputenv("TOMQ_KDW_PORT", QByteArray::number(sim_->port()));
    TransferTiming::setScale(kTimeScale);
  }
  ~Soak() {
    // The windows go while the simulator they are linked to still exists. The time scale is shared
    // by the whole process, so it goes back to 1.0 for whatever runs next.
    w_ = Windows{};
    TransferTiming::setScale(1.0);
    sim_.reset();
  }

  SoakOutcome run(int seconds);

 private:
  // A connection alone isn't enough: the device must also have an identity other than 0. Needs the
  // windows, so it can be called only after createWindows().
  bool linked() {
    LinkState& l = *w_.F_TNX->link_;
    return l.connected() && l.deviceIdent() != 0;
  }
  // The event loop runs during the wait, so the panel can relink and the operator's timer goes on.
  // Returns false when the time is up.
  bool waitLinked(int ms = 5000) {
    return QTest::qWaitFor([&] { return linked(); }, ms);
  }

  // One firmware transfer through the update dialog; returns the text it ends with.
  QString transfer() {
    TF_Update& u = *w_.F_Update;
    u.FormShow();
    u.RB_FirmwareClick();
    u.B_StartClick();  // returns when the transfer has ended
    return u.L_Bytes->text();
  }

  WorkDir dir_{"tomq-soak"};  // first made, last gone
  std::vector<std::uint8_t> image_;
  std::unique_ptr<sim::KdwSim> sim_;
  Windows w_;
};

// Only a failure at the start ends the run early, since nothing after it could be judged. Later
// failures are collected and the run goes on, so one outcome can list several.
SoakOutcome Soak::run(int seconds) {
  SoakOutcome out;
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) out.failures.push_back(what);
    return ok;
  };
  w_ = createWindows();
  w_.F_TNX->show();
  if (!check(waitLinked(), "no link at start") ||
      !check(QTest::qWaitFor([&] { return w_.F_TNX->P_TNX->isVisible(); }, 3000),
             "no TNX panel at start"))
    return out;

  Operator op(*w_.F_TNX);
  op.start();
  QTest::qWait(1500);  // warm-up: caches, fonts, first reports
  StallMeter stalls;
  // Taken after the warm-up, so that what the program loads once at its start doesn't count as
  // growth.
  const long rssStart = rssKiB();
  sim::KdwSim& sim = *sim_;

  struct Phase {
    const char* name;
    std::function<void()> run;
  };
  // Records a failure when there is no link to transfer over, or when the dialog ends with a text
  // other than `want`. The message adds the time and the simulator's counts, which tell a transfer
  // that never began from one that broke off.
  auto expectTransfer = [&](const char* what, const QString& want) {
    if (!waitLinked()) {
      out.failures.push_back(std::string(what) + ": no link");
      return;
    }
    QElapsedTimer t;
    t.start();
    const QString got = transfer();
    if (got != want) {
      out.failures.push_back(std::string(what) + ": " + got.toStdString() + " after " +
                             std::to_string(t.elapsed()) + " ms, " +
                             std::to_string(sim.receivedBlocks().size()) + " blocks, " +
                             std::to_string(sim.startCommands()) + " starts");
    }
  };
  // A KDW that ends every connection at once for a while; a cut write while it does
  // not read ends the connection inside a frame, which is the one cut allowed.
  auto flap = [&](sim::ConnectFault f) {
    // The fault is set before the drop, so that the panel's first attempt to reconnect already
    // meets it. The other way round, a quick reconnect could slip through and the phase would test
    // only a plain drop.
    sim.setConnectFault(f);
    sim.dropConnection();
    QTest::qWait(1500);
    sim.setConnectFault(sim::ConnectFault::None);
  };
  int cutsAllowed = 0;
  const std::vector<Phase> phases = {
      {"drop",
       [&] {
         sim.dropConnection();
         QTest::qWait(800);
       }},
      {"stall past the read time-out",
       [&] {
         sim.stallMidFrame(1500ms);
         // Waits 500 ms longer than the stall lasts, so the link is checked after the KDW has
         // resumed.
         QTest::qWait(2000);
       }},
      {"split frames",
       [&] {
         sim.setSplitFrames(true);
         QTest::qWait(1500);
         sim.setSplitFrames(false);
       }},
      {"garbage",
       [&] {
         for (int i = 0; i < 10; ++i) {
           sim.injectGarbage(97);
           QTest::qWait(100);
         }
       }},
      {"flood",
       [&] {
         sim.setFlood(true, 50u << 20);
         QTest::qWait(1500);
         sim.setFlood(false);
         QTest::qWait(300);
       }},
      {"refused",
       [&] {
         // Refusal comes before the drop for the same reason as in flap(): no reconnect may get in
         // between.
         sim.setRefuseConnections(true);
         sim.dropConnection();
         QTest::qWait(1500);
         sim.setRefuseConnections(false);
       }},
      {"accepted, never answered",
       [&] {
         sim.setAcceptSilently(true);
         sim.dropConnection();
         QTest::qWait(1500);
         sim.setAcceptSilently(false);
       }},
      {"flapping: closed at once", [&] { flap(sim::ConnectFault::Close); }},
      {"flapping: identity, then closed", [&] { flap(sim::ConnectFault::IdentThenClose); }},
      {"flapping: reset at once", [&] { flap(sim::ConnectFault::Reset); }},
      {"flapping: half-closed, socket kept", [&] { flap(sim::ConnectFault::HalfClose); }},
      {"stopped reading",
       [&] {
         const int cuts = sim.cutFrames();
         sim.setStopReading(true);
         QTest::qWait(1500);
         sim.setStopReading(false);
         // Relinking first gives a connection that was cut time to end and be counted before the
         // difference is taken. The result is ignored here because the phase loop checks the link
         // again.
         waitLinked();
         cutsAllowed += sim.cutFrames() - cuts;
       }},
      {"transfer",
       [&] {
         // Clears the behaviour that the last phase of the previous cycle left behind; without it,
         // the good transfer would fail from the second cycle on.
         sim.setUpdateBehaviour({});
         expectTransfer("transfer", "Transfer OK!");
         if (sim.receivedImage() != image_) out.failures.push_back("image differs");
       }},
      {"late acknowledgement",
       [&] {  // later than the task's own wait
         sim::UpdateBehaviour b;
         // Derived from the wait itself, so it stays too late at either time scale: a wait of 600
         // ms gives 600 * 4 / 3 = 800 ms. Multiplying first keeps the rounding loss below 1 ms.
         b.lateMs = static_cast<int>(TransferTiming::blockAnswerWait().count() * 4 / 3);
         sim.setUpdateBehaviour(b);
         expectTransfer("late", "Connection Timeout!");
       }},
      {"missing acknowledgement",
       [&] {
         // Each faulty transfer starts from a fresh behaviour, so the lateness of the phase before
         // doesn't carry over.
         sim::UpdateBehaviour b;
         b.silentAtBlock = 3;
         sim.setUpdateBehaviour(b);
         expectTransfer("missing", "Connection Timeout!");
       }},
      {"negative acknowledgement",
       [&] {
         sim::UpdateBehaviour b;
         b.failAtBlock = 4;
         b.blockCode = 4;
         sim.setUpdateBehaviour(b);
         // A refused block must end with its own text; the time-out text here would mean that the
         // negative answer went unnoticed.
         expectTransfer("nak", "Error on data sequence!");
       }},
  };

  QElapsedTimer clock;
  clock.start();
  // The time is looked at only between cycles: one cycle runs even for 0 seconds, and a cycle once
  // begun is finished, so a run can last longer than asked.
  while (out.cycles == 0 || clock.elapsed() < seconds * 1000) {
    for (const auto& p : phases) {
      // The count is compared across a single phase, so that a failure names the phase that caused
      // it; the check after the loop takes the total.
      const auto strayBefore = sim.strayBytes();
      p.run();
      check(waitLinked(), std::string("not linked again after: ") + p.name);
      check(sim.strayBytes() == strayBefore,
            std::string("bytes that began no frame after: ") + p.name);
    }
    ++out.cycles;
  }
  // The operator must be still before the state is compared, or the values would keep moving under
  // the comparison. The figures are taken here too, so the waits that follow don't enter into
  // them.
  op.stop();
  out.longestStallMs = stalls.longestMs();
  out.rssGrowthKiB = rssKiB() - rssStart;
  out.operatorActions = op.actions();

  // The KDW's current state is what the panel shows, once the TNX has come to rest
  // and the next full report has been shown.
  sim.setUpdateBehaviour({});
  TF_TNX& w = *w_.F_TNX;
  LinkState& l = *w.link_;
  check(waitLinked(), "no link at the end");
  check(QTest::qWaitFor([&] { return sim.position() == sim.targetPosition(); }, 10000),
        "the TNX never came to rest");
  // Outside 500 to 30000 the panel is expected to show "0,0" whatever the level; both bounds still
  // show the level. So 30000 gives dbText(level) and 30001 gives "0,0".
  const bool bypass = sim.frequency() > 30000 || sim.frequency() < 500;
  const QString att = bypass ? QString("0,0") : numtext::dbText(sim.level());
  const QString current = QString::number(sim.current()) + " mA";
  // Polled, because the panel follows the KDW only with a later report. The current and attenuator
  // texts were fixed above, once the TNX was at rest; the rest is read afresh at each look. At
  // position 0 the knob isn't compared.
  auto shown = [&] {
    return w.LConnect->text() == "KDW connected!" && w.P_TNX->isVisible() && w.P_VBK->isVisible() &&
           !w.P_QMS->isVisible() && l.reportedFrequency() == sim.frequency() &&
           l.reportedLevel() == sim.level() &&
           (sim.position() == 0 || w.KnobStep == sim.position()) &&
           w.P_TNX->L_CurrentTNX->text() == current && w.P_VBK->E_Att->text() == att;
  };
  if (!QTest::qWaitFor(shown, 3000)) {
    out.failures.push_back(
        "the panel does not show the KDW's state: \"" + w.LConnect->text().toStdString() +
        "\", frequency " + std::to_string(l.reportedFrequency()) + " vs " +
        std::to_string(sim.frequency()) + ", level " + std::to_string(l.reportedLevel()) + " vs " +
        std::to_string(sim.level()) + ", knob " + std::to_string(w.KnobStep) + " vs " +
        std::to_string(sim.position()) + ", \"" + w.P_TNX->L_CurrentTNX->text().toStdString() +
        "\" vs \"" + current.toStdString() + "\", attenuator \"" +
        w.P_VBK->E_Att->text().toStdString() + "\" vs \"" + att.toStdString() + "\"");
  }

  // Every frame the panel wrote arrived whole and alone.
  check(sim.strayBytes() == 0, "stray bytes: " + std::to_string(sim.strayBytes()));
  // Must match exactly: a cut frame outside the "stopped reading" phase makes the total exceed
  // what that phase added up.
  check(sim.cutFrames() == cutsAllowed, "cut frames: " + std::to_string(sim.cutFrames()) +
                                            " (allowed " + std::to_string(cutsAllowed) + ")");
  std::printf(
      "soak: %d cycles, %d operator actions, longest main-thread stall %.1f ms, RSS +%ld KiB\n",
      out.cycles, out.operatorActions, out.longestStallMs, out.rssGrowthKiB);

  // Closing writes the settings file whole, with the values the panel started with.
  w.close();
  // The wait runs the event loop after close(), and the settings file is read only afterwards.
  check(QTest::qWaitFor([&] { return w.receiveTaskFinished(); }, 3000),
        "the receive task did not end");
  check(readFile("KDW3.CFG") == kSettings, "the settings file changed");
  return out;
}

}  // namespace

// A new Soak for each call gives each run its own folder, simulator and windows; they are gone by
// the time the caller has the outcome.
SoakOutcome runSoak(int seconds) {
  Soak soak;
  return soak.run(seconds);
}

}  // namespace tomq::test
