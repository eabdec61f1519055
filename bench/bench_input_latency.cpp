// From an operator's input event to the command frame arriving at the simulated KDW
// on loopback, with the whole program running as the operator has it: the four
// windows, the receive task and its display refresh, and a KDW that reports every
// 50 ms. Each input is posted to the main thread's event queue (as the window system's
// events arrive) and the clock starts at the posting; the main thread waits in its
// event loop meanwhile. An arrow press, a single knob step, and a fast knob drag whose
// moves are posted back to back. Reports the median and the 99th percentile in
// microseconds, with the protocol trace off (trace:0) and on (trace:1).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "app/windows.h"
#include "bench/bench_common.h"
#include "link/trace.h"
#include "link/wire.h"
#include "panels/tnx_panel.h"
#include "panels/vbk_panel.h"
#include "sim/kdw_sim.h"

namespace tomq {
namespace {

using Clock = std::chrono::steady_clock;

// The program's windows in a working directory of their own, linked to a reporting
// simulated KDW.
struct Program {
  explicit Program(bool traced) {
    previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    sim::Options o;
    o.set = sim::InstrumentSet::TnxVbk;
    o.reportIntervalMs = 50;
    kdw = std::make_unique<sim::KdwSim>(o);
    kdw->start();
    bench::pointWindowsAt(kdw->port());
    w = createWindows(traced ? std::make_shared<ProtocolTrace>(dir.filePath("trace").toStdString())
                             : nullptr);
    w.F_TNX->show();
    linked = QTest::qWaitFor(
        [&] { return w.F_TNX->link_->deviceIdent() != 0 && w.F_TNX->P_VBK->isVisible(); }, 5000);
    QTest::qWait(300);  // the first reports and their refreshes
  }
  ~Program() {
    if (w.F_TNX) w.F_TNX->close();
    w = Windows{};
    kdw.reset();
    QDir::setCurrent(previous);
  }

  std::size_t received() const { return kdw->commandCount(); }

  // Posts `e` to `target` and runs the event loop until the KDW has `n` commands;
  // returns the microseconds from the posting to the arrival (the KDW's read of the
  // n-th command returned), or -1.
  double postAndWait(QWidget* target, QEvent* e, std::size_t n) {
    QEventLoop loop;
    std::atomic<bool> ok{false};
    std::thread watcher([&] {
      ok = kdw->waitForCommands(n, std::chrono::seconds(2));
      QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    const auto t0 = Clock::now();
    QCoreApplication::postEvent(target, e);
    loop.exec();
    watcher.join();
    if (!ok) return -1;
    const auto arrived = kdw->commands(n - 1).front().at;
    return std::chrono::duration<double, std::micro>(arrived - t0).count();
  }

  static QMouseEvent* mouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button,
                            Qt::MouseButtons buttons) {
    return new QMouseEvent(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
  }
  // A point on the knob at `bearing` degrees from north.
  QPointF onKnob(double bearing) const {
    QWidget* k = w.F_TNX->P_TNX->S_Geber;
    const double r = bearing * M_PI / 180;
    return {k->width() / 2.0 + 0.4 * k->width() * std::sin(r),
            k->height() / 2.0 - 0.4 * k->height() * std::cos(r)};
  }

  QTemporaryDir dir;
  QString previous;
  std::unique_ptr<sim::KdwSim> kdw;
  Windows w;
  bool linked = false;
};

// One press of a frequency arrow (up and down in turn), waited for at the KDW.
void BM_ArrowPressToFrame(benchmark::State& state) {
  Program p(state.range(0) != 0);
  if (!p.linked) {
    state.SkipWithError("the link never opened");
    return;
  }
  std::vector<double> samples;
  bool up = true;
  for (auto _ : state) {
    QAbstractButton* b = up ? p.w.F_TNX->P_VBK->SB_FUpA : p.w.F_TNX->P_VBK->SB_FDownA;
    up = !up;
    const QPointF c(b->width() / 2.0, b->height() / 2.0);
    const double us = p.postAndWait(
        b, Program::mouse(b, QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton),
        p.received() + 1);
    QCoreApplication::postEvent(
        b, Program::mouse(b, QEvent::MouseButtonRelease, c, Qt::LeftButton, Qt::NoButton));
    QCoreApplication::processEvents();
    if (us < 0) {
      state.SkipWithError("a frame did not arrive");
      break;
    }
    state.SetIterationTime(us / 1e6);
    samples.push_back(us);
  }
  bench::reportLatencies(state, samples);
}
BENCHMARK(BM_ArrowPressToFrame)
    ->ArgName("trace")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1000);

// One knob step per drag move, each waited for before the next.
void BM_KnobStepToFrame(benchmark::State& state) {
  Program p(state.range(0) != 0);
  if (!p.linked) {
    state.SkipWithError("the link never opened");
    return;
  }
  QWidget* knob = p.w.F_TNX->P_TNX->S_Geber;
  QCoreApplication::postEvent(knob, Program::mouse(knob, QEvent::MouseButtonPress, p.onKnob(10.5),
                                                   Qt::LeftButton, Qt::LeftButton));
  QCoreApplication::processEvents();
  std::vector<double> samples;
  bool there = false;
  for (auto _ : state) {
    there = !there;  // back and forth by a little more than one step
    const double us =
        p.postAndWait(knob,
                      Program::mouse(knob, QEvent::MouseMove, p.onKnob(there ? 12.0 : 10.5),
                                     Qt::NoButton, Qt::LeftButton),
                      p.received() + 1);
    if (us < 0) {
      state.SkipWithError("a frame did not arrive");
      break;
    }
    state.SetIterationTime(us / 1e6);
    samples.push_back(us);
  }
  QCoreApplication::postEvent(knob, Program::mouse(knob, QEvent::MouseButtonRelease, p.onKnob(10.5),
                                                   Qt::LeftButton, Qt::NoButton));
  QCoreApplication::processEvents();
  bench::reportLatencies(state, samples);
}
BENCHMARK(BM_KnobStepToFrame)->ArgName("trace")->Arg(0)->Arg(1)->UseManualTime()->Iterations(1000);

// A fast drag: 200 moves, one step each, posted 250 us apart (faster than any mouse
// reports) from another thread while the main thread runs its loop; each frame's
// delay from the posting of its move to its arrival.
void BM_FastKnobDrag(benchmark::State& state) {
  Program p(state.range(0) != 0);
  if (!p.linked) {
    state.SkipWithError("the link never opened");
    return;
  }
  constexpr int kMoves = 200;
  QWidget* knob = p.w.F_TNX->P_TNX->S_Geber;
  std::vector<double> samples;
  for (auto _ : state) {
    QCoreApplication::postEvent(knob, Program::mouse(knob, QEvent::MouseButtonPress, p.onKnob(10.5),
                                                     Qt::LeftButton, Qt::LeftButton));
    QCoreApplication::processEvents();
    const std::size_t base = p.received();
    std::vector<Clock::time_point> sent(kMoves);
    std::atomic<bool> ok{true};
    QEventLoop loop;
    std::thread watcher([&] {
      ok = p.kdw->waitForCommands(base + kMoves, std::chrono::seconds(5));
      QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    std::thread poster([&] {
      const auto start = Clock::now();
      for (int i = 0; i < kMoves; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(250 * i));
        sent[i] = Clock::now();
        QCoreApplication::postEvent(
            knob, Program::mouse(knob, QEvent::MouseMove, p.onKnob(i % 2 ? 10.5 : 12.0),
                                 Qt::NoButton, Qt::LeftButton));
      }
    });
    loop.exec();
    poster.join();
    watcher.join();
    QCoreApplication::postEvent(knob, Program::mouse(knob, QEvent::MouseButtonRelease,
                                                     p.onKnob(10.5), Qt::LeftButton, Qt::NoButton));
    QCoreApplication::processEvents();
    if (!ok) {
      state.SkipWithError("frames missing");
      break;
    }
    // Each frame arrives when the KDW's read that completed it returned.
    std::vector<Clock::time_point> arrived;
    const auto moveCode = wire::setPositionOrQuality(0)[1];
    for (const auto& c : p.kdw->commands(base))
      if (c.command == moveCode) arrived.push_back(c.at);
    if (arrived.size() < kMoves) {
      state.SkipWithError("frames missing");
      break;
    }
    double total = 0;
    for (int i = 0; i < kMoves; ++i) {
      const double us = std::chrono::duration<double, std::micro>(arrived[i] - sent[i]).count();
      samples.push_back(us);
      total += us;
    }
    state.SetIterationTime(total / kMoves / 1e6);
  }
  bench::reportLatencies(state, samples);
}
BENCHMARK(BM_FastKnobDrag)->ArgName("trace")->Arg(0)->Arg(1)->UseManualTime()->Iterations(20);

}  // namespace
}  // namespace tomq

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
