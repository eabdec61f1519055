// From an operator's input event to the command frame arriving at the simulated KDW
// on loopback: an arrow press, a single knob step, and a fast knob drag whose moves
// come back to back. Reports the median and the 99th percentile in microseconds,
// with the client's Nagle setting as configured (on) and off, and with the protocol
// trace on (Nagle off, as the program runs).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <filesystem>

#include "link/link_state.h"
#include "link/trace.h"
#include "panels/panel_host.h"
#include "panels/qms_panel.h"
#include "panels/tnx_panel.h"
#include "sim/kdw_sim.h"

namespace tomq {
namespace {

using Clock = std::chrono::steady_clock;

class BenchHost : public PanelHost {
 public:
  explicit BenchHost(std::shared_ptr<LinkState> l) : link_(std::move(l)) {}
  LinkState& link() override { return *link_; }
  int& knobStep() override { return step_; }
  void armRepeat() override {}
  void SB_FUpMouseDown(QObject* sender) override {
    if (qms) qms->frequencyArrow(sender);
  }
  QmsPanel* qms = nullptr;

 private:
  std::shared_ptr<LinkState> link_;
  int step_ = 0;
};

// A simulated KDW, a working client connected to it and the two panels on a window.
struct Rig {
  explicit Rig(bool nagle, bool traced) {
    sim::Options o;
    o.set = sim::InstrumentSet::Qms;
    o.reportIntervalMs = 0;
    kdw = std::make_unique<sim::KdwSim>(o);
    kdw->start();
    link = std::make_shared<LinkState>();
    if (traced)
      link->Trace = std::make_shared<ProtocolTrace>(
          (std::filesystem::temp_directory_path() / "tomq-bench-input.trace").string());
    link->TCPC.Host = "127.0.0.1";
    link->TCPC.Port = kdw->port();
    link->TCPC.UseNagle = nagle;
    link->rebuildClient();
    {
      std::lock_guard lock(link->ClientLock);
      link->TcpClient->Connect();
    }
    host = std::make_unique<BenchHost>(link);
    window = std::make_unique<QWidget>();
    qms = new QmsPanel(*host, window.get());
    host->qms = qms;
    tnx = new TnxPanel(*host, window.get());
    tnx->move(480, 0);
    window->resize(960, 460);
    window->show();
    link->FrequencyMin = 130;
    link->FrequencyMax = 11000;
  }
  ~Rig() { window.reset(); }

  std::size_t received() const { return kdw->commands().size(); }

  // A knob move with the left button held, at `bearing` degrees from north.
  void dragTo(double bearing) {
    QWidget* k = tnx->S_Geber;
    const double r = bearing * M_PI / 180;
    const QPointF p(180 + 150 * std::sin(r), 180 - 150 * std::cos(r));
    QMouseEvent e(QEvent::MouseMove, p, k->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(k, &e);
  }

  std::unique_ptr<sim::KdwSim> kdw;
  std::shared_ptr<LinkState> link;
  std::unique_ptr<BenchHost> host;
  std::unique_ptr<QWidget> window;
  QmsPanel* qms = nullptr;
  TnxPanel* tnx = nullptr;
};

void report(benchmark::State& state, std::vector<double> us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  state.counters["max_us"] = us.back();
}

double microsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// One press of the frequency arrow, waited for at the KDW.
void BM_ArrowPressToFrame(benchmark::State& state) {
  Rig rig(state.range(0) != 0, state.range(1) != 0);
  std::vector<double> samples;
  std::size_t n = rig.received();
  for (auto _ : state) {
    rig.link->FrequencyValue = 5000;
    const auto t0 = Clock::now();
    QTest::mousePress(rig.qms->SB_FUp, Qt::LeftButton);
    rig.kdw->waitForCommands(++n, std::chrono::seconds(2));
    const double us = microsSince(t0);
    state.SetIterationTime(us / 1e6);
    samples.push_back(us);
    QTest::mouseRelease(rig.qms->SB_FUp, Qt::LeftButton);
  }
  report(state, samples);
}
BENCHMARK(BM_ArrowPressToFrame)->ArgNames({"nagle", "trace"})->Args({1, 0})->Args({0, 0})->Args({0, 1})->UseManualTime()->Iterations(2000);

// One knob step per drag move, each waited for before the next.
void BM_KnobStepToFrame(benchmark::State& state) {
  Rig rig(state.range(0) != 0, state.range(1) != 0);
  std::vector<double> samples;
  std::size_t n = rig.received();
  double bearing = 10.5;  // never exactly on a centre line, where moves are ignored
  for (auto _ : state) {
    bearing = bearing > 300 ? 10.5 : bearing + 1.0;  // a little more than one step
    const auto t0 = Clock::now();
    rig.dragTo(bearing);
    rig.kdw->waitForCommands(++n, std::chrono::seconds(2));
    const double us = microsSince(t0);
    state.SetIterationTime(us / 1e6);
    samples.push_back(us);
  }
  report(state, samples);
}
BENCHMARK(BM_KnobStepToFrame)->ArgNames({"nagle", "trace"})->Args({1, 0})->Args({0, 0})->Args({0, 1})->UseManualTime()->Iterations(2000);

// A fast drag: 200 moves, one step each, 250 us apart (faster than any mouse
// reports), not waited for; each frame's delay from its move to its arrival.
void BM_FastKnobDrag(benchmark::State& state) {
  Rig rig(state.range(0) != 0, state.range(1) != 0);
  constexpr int kMoves = 200;
  std::vector<double> samples;
  for (auto _ : state) {
    const std::size_t base = rig.received();
    std::vector<Clock::time_point> sent(kMoves), arrived(kMoves);
    std::atomic<bool> ok{true};
    std::thread watcher([&] {
      std::size_t seen = 0;
      while (seen < kMoves) {
        if (!rig.kdw->waitForCommands(base + seen + 1, std::chrono::seconds(2))) {
          ok = false;
          return;
        }
        // Several frames may come in one read: they all arrive now.
        const auto now = Clock::now();
        const std::size_t have = std::min<std::size_t>(rig.received() - base, kMoves);
        for (; seen < have; ++seen) arrived[seen] = now;
      }
    });
    const auto start = Clock::now();
    for (int i = 0; i < kMoves; ++i) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(250 * i));
      sent[i] = Clock::now();
      rig.dragTo(10 + (i % 2 == 0 ? 0 : 1.0));  // back and forth: one step per move
    }
    watcher.join();
    if (!ok) {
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
  report(state, samples);
}
BENCHMARK(BM_FastKnobDrag)->ArgNames({"nagle", "trace"})->Args({1, 0})->Args({0, 0})->Args({0, 1})->UseManualTime()->Iterations(20);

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
