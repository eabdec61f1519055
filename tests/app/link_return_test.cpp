// The link comes back, whatever the KDW and the operator do meanwhile: while the
// link is wanted and down, a connect attempt is under way or begins within the
// longest reconnect pause. A seeded stress run mixes connections that the simulated
// KDW closes at once, half-closes, resets or refuses, a few hundred milliseconds
// apart, with operator acts on the real windows (the setup dialog opened and closed,
// Connect and Disconnect, On/Off, knob keys), and checks that bound after every step
// and every 10 ms in between. Many short runs, each with fresh windows, find a rare
// lost wake-up better than one long one.
//
// TOMQ_LINK_RETURN_SECONDS makes it a soak of that many seconds, in runs of a minute
// (give Qt Test the time: QTEST_FUNCTION_TIMEOUT, in ms); TOMQ_LINK_RETURN_SEED
// starts from another seed.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <random>
#include <utility>

#include "app/setup_dialog.h"
#include "link/retry_schedule.h"
#include "panels/tnx_panel.h"
#include "tests/app/app_fixture.h"

namespace tomq::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kSlackMs = 2000;  // sanitizer builds run many times slower
#else
constexpr int kSlackMs = 400;
#endif

// What one run found: the longest time without an attempt while the link was
// wanted and down, and the first breach of the bound with what led to it.
struct RunResult {
  double longestGapMs = 0;
  double longestAttemptMs = 0;
  int attempts = 0;
  int steps = 0;
  QString breach;
};

class BoundWatch {
 public:
  explicit BoundWatch(LinkState& link) : link_(link) {}

  // Looks at the link now; returns a text when the bound is broken.
  QString check(const QString& lastStep) {
    const auto now = Clock::now();
    const LinkState::ConnectRecord rec = link_.connectRecord();
    const bool wantedDown = link_.linkWanted() && !link_.connected();
    if (!wantedDown) {
      downSince_.reset();
      return {};
    }
    if (!downSince_) downSince_ = now;
    auto ms = [](Clock::duration d) {
      return std::chrono::duration_cast<std::chrono::microseconds>(d).count() / 1000.0;
    };
    if (rec.inProgress) {
      const double busy = ms(now - rec.lastStart);
      longestAttempt_ = std::max(longestAttempt_, busy);
      if (busy > link_.connectTimeout() + kSlackMs)
        return QString("a connect attempt has run %1 ms (time-out %2 ms), after: %3")
            .arg(busy)
            .arg(link_.connectTimeout())
            .arg(lastStep);
      return {};
    }
    const double gap = ms(now - std::max(rec.lastEnd, *downSince_));
    longestGap_ = std::max(longestGap_, gap);
    if (gap > RetrySchedule::kLastPauseMs + kSlackMs)
      return QString("wanted and down for %1 ms without a connect attempt, after: %2")
          .arg(gap)
          .arg(lastStep);
    return {};
  }
  double longestGapMs() const { return longestGap_; }
  double longestAttemptMs() const { return longestAttempt_; }

 private:
  LinkState& link_;
  std::optional<Clock::time_point> downSince_;
  double longestGap_ = 0;
  double longestAttempt_ = 0;
};

class LinkReturnTest : public QObject {
  Q_OBJECT

  // One run of `seconds` with its own windows and simulated KDW.
  RunResult run(unsigned seed, int seconds) {
    RunResult out;
    AppFixture f;
    f.start();
    TF_TNX& w = *f.w.F_TNX;
    TF_Setup& setup = *f.w.F_Setup;
    sim::KdwSim& sim = f.sim;
    if (!QTest::qWaitFor([&] { return f.link().connected(); }, 5000)) {
      out.breach = "no link at the start";
      return out;
    }
    const auto attemptsBefore = f.link().connectRecord().started;
    BoundWatch watch(f.link());
    QString lastStep = "start";
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      if (out.breach.isEmpty()) out.breach = watch.check(lastStep);
    });
    ticker.start(10);

    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    bool refusing = false;
    auto setFault = [&](sim::ConnectFault fault, bool refuse) {
      sim.setConnectFault(fault);
      if (refuse != refusing) sim.setRefuseConnections(refusing = refuse);
    };
    auto clickIfShown = [](QAbstractButton* b) {
      if (b->isVisible() && b->isEnabled()) QTest::mouseClick(b, Qt::LeftButton);
    };

    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000 && out.breach.isEmpty()) {
      ++out.steps;
      switch (pick(17)) {
        case 0:
          setFault(sim::ConnectFault::None, false);
          lastStep = "KDW healthy";
          break;
        case 1:
          setFault(sim::ConnectFault::HalfClose, false);
          sim.dropConnection();
          lastStep = "KDW half-closes every connection";
          break;
        case 2:
          setFault(sim::ConnectFault::Close, false);
          sim.dropConnection();
          lastStep = "KDW accepts and closes";
          break;
        case 3:
          setFault(sim::ConnectFault::Reset, false);
          sim.dropConnection();
          lastStep = "KDW resets every connection";
          break;
        case 4:
          setFault(sim::ConnectFault::IdentThenClose, false);
          lastStep = "KDW sends its identity and closes";
          break;
        case 5:
          setFault(sim::ConnectFault::None, true);
          sim.dropConnection();
          lastStep = "KDW refuses";
          break;
        case 6:
          if (setup.isVisible())
            clickIfShown(setup.B_Close);
          else
            clickIfShown(w.B_Setup);
          lastStep = setup.isVisible() ? "setup dialog opened" : "setup dialog closed";
          break;
        case 7:
          lastStep = "setup dialog: " + setup.B_Connect->text();
          clickIfShown(setup.B_Connect);
          break;
        case 8:
          clickIfShown(w.B_Off);
          lastStep = "On/Off";
          break;
        case 9: {
          static const Qt::Key keys[] = {Qt::Key_Right, Qt::Key_Left, Qt::Key_PageUp, Qt::Key_Home};
          QTest::keyClick(w.P_TNX->S_Geber, keys[pick(4)]);
          lastStep = "knob key";
          break;
        }
        case 10:
          sim.dropConnection();
          lastStep = "connection dropped";
          break;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: {
          // A key to whatever has the keyboard: the main window's, the dialog's, the
          // knob's (the dialog takes the keyboard as it appears).
          static const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
              {Qt::Key_O, Qt::AltModifier},    {Qt::Key_C, Qt::AltModifier},
              {Qt::Key_F2, Qt::NoModifier},    {Qt::Key_Escape, Qt::NoModifier},
              {Qt::Key_Right, Qt::NoModifier}, {Qt::Key_Home, Qt::NoModifier}};
          const auto& [key, mods] = keys[pick(6)];
          // An open dialog has the keyboard (as under X, with or without a window
          // manager); its address field takes it while it is enabled.
          QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : &w;
          if (setup.isVisible())
            to = setup.E_HDD->isEnabled() ? static_cast<QWidget*>(setup.E_HDD) : &setup;
          QTest::keyClick(to, key, mods);
          lastStep =
              QString("key %1 to %2").arg(QKeySequence(key | mods).toString(), to->objectName());
          break;
        }
        default:
          // The operator wants the link again after a Disconnect.
          if (!f.link().linkWanted()) {
            if (!setup.isVisible()) clickIfShown(w.B_Setup);
            clickIfShown(setup.B_Connect);
          }
          lastStep = "operator wants the link";
          break;
      }
      // Nobody typed an address: the link still goes where it went.
      auto checkAll = [&] {
        if (out.breach.isEmpty() && f.link().host() != "127.0.0.1")
          out.breach = QString("the address became \"%1\" after: %2")
                           .arg(QString::fromStdString(f.link().host()), lastStep);
        if (out.breach.isEmpty()) out.breach = watch.check(lastStep);
      };
      checkAll();
      QTest::qWait(30 + pick(300));
      checkAll();
    }

    // A healthy KDW and a wanted link: it comes back within the bound.
    setFault(sim::ConnectFault::None, false);
    if (out.breach.isEmpty() && !f.link().linkWanted()) {
      if (!setup.isVisible()) clickIfShown(w.B_Setup);
      (void)QTest::qWaitFor([&] { return setup.B_Connect->text() == "Connect"; }, 2000);
      clickIfShown(setup.B_Connect);
    }
    const int back = RetrySchedule::kLastPauseMs + f.link().connectTimeout() + kSlackMs;
    if (out.breach.isEmpty() &&
        !QTest::qWaitFor([&] { return f.link().connected() || !out.breach.isEmpty(); }, back))
      out.breach = "not linked again " + QString::number(back) + " ms after the faults ended";
    ticker.stop();
    out.longestGapMs = watch.longestGapMs();
    out.longestAttemptMs = watch.longestAttemptMs();
    out.attempts = static_cast<int>(f.link().connectRecord().started - attemptsBefore);
    if (setup.isVisible()) clickIfShown(setup.B_Close);
    return out;
  }

 private slots:
  void comesBackWhateverTheKdwAndTheOperatorDo() {
    const int soak = qEnvironmentVariableIntValue("TOMQ_LINK_RETURN_SECONDS");
    const unsigned base =
        qEnvironmentVariableIsSet("TOMQ_LINK_RETURN_SEED")
            ? static_cast<unsigned>(qEnvironmentVariableIntValue("TOMQ_LINK_RETURN_SEED"))
            : 4040u;
    const int seconds = soak > 0 ? std::min(soak, 60) : 3;
    const int runs = soak > 0 ? (soak + seconds - 1) / seconds : 8;
    double longestGap = 0, longestAttempt = 0;
    int attempts = 0, steps = 0;
    for (int i = 0; i < runs; ++i) {
      const unsigned seed = base + static_cast<unsigned>(i);
      const RunResult r = run(seed, seconds);
      longestGap = std::max(longestGap, r.longestGapMs);
      longestAttempt = std::max(longestAttempt, r.longestAttemptMs);
      attempts += r.attempts;
      steps += r.steps;
      if (!r.breach.isEmpty()) QFAIL(qPrintable(QString("seed %1: %2").arg(seed).arg(r.breach)));
    }
    std::printf(
        "link return: %d runs, %d steps, %d connect attempts, longest time wanted and down "
        "without an attempt %.1f ms, longest attempt %.1f ms\n",
        runs, steps, attempts, longestGap, longestAttempt);
  }
};

}  // namespace
}  // namespace tomq::test

TOMQ_TEST_MAIN(tomq::test::LinkReturnTest)
#include "link_return_test.moc"
