// The direction map: opening it the first time (its land read from the program's
// resource and projected, the window shown and painted), repainting it at 1920 x 1080
// as the pointer moves over it and as a new minute moves the night shading, the
// shading's own computation, and the memory its land data takes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <vector>

#include "map/geo/sun.h"
#include "map/map_window.h"
#include "map/night_shade.h"
#include "tests/support/fake_instruments.h"

namespace tomq {
namespace {

using Clock = std::chrono::steady_clock;

// A TNX at rest, with the link down: nothing goes out.
FakeInstruments idleTnx() {
  FakeInstruments f;
  f.up = false;
  f.position = 58;
  f.knob = 70;
  return f;
}

struct Station {
  Station() : pointing(tnx, dir.filePath(QStringLiteral("TOMQ.conf"))) {
    pointing.settings().location = QStringLiteral("JO31le");
  }
  QTemporaryDir dir;
  FakeInstruments tnx = idleTnx();
  Pointing pointing;
};

// Runs first in the program, so the land is read from the resource as on the first F3.
void BM_MapOpen(benchmark::State& state) {
  for (auto _ : state) {
    Station s;
    const auto t0 = Clock::now();
    MapWindow w(s.pointing);
    w.open();
    w.repaint();
    QApplication::processEvents();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    state.counters["world_KiB"] = static_cast<double>(MapView::world().bytes()) / 1024;
    state.counters["land_KiB"] = static_cast<double>(w.view->landBytes()) / 1024;
  }
}
BENCHMARK(BM_MapOpen)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MapRepaint(benchmark::State& state) {
  Station s;
  MapView view(s.pointing);
  view.resize(1920, 1080);
  view.show();
  QApplication::processEvents();
  std::vector<double> ms;
  int i = 0;
  for (auto _ : state) {
    // A pointer move: the readout and the overlays change, the land is copied.
    QMouseEvent move(QEvent::MouseMove, QPointF(400 + i % 900, 300 + i % 500), QPointF(),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    ++i;
    const auto t0 = Clock::now();
    QApplication::sendEvent(&view, &move);
    view.repaint();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_MapRepaint)->Iterations(200)->Unit(benchmark::kMillisecond);

// As each minute begins: the whole layer is drawn again, land, night shading, graticule
// and rings, then copied.
void BM_MapRepaintNewMinute(benchmark::State& state) {
  Station s;
  MapView view(s.pointing);
  double now = 1735700000;
  view.setClock([&now] { return now; });
  view.resize(1920, 1080);
  view.show();
  QApplication::processEvents();
  std::vector<double> ms;
  for (auto _ : state) {
    now += 60;
    const auto t0 = Clock::now();
    view.repaint();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_MapRepaintNewMinute)->Iterations(60)->Unit(benchmark::kMillisecond);

// The night shading's grid for a 1920 x 1080 view (the most cells it takes).
void BM_NightShade(benchmark::State& state) {
  const geo::GeoPoint station{50.5, 6.9};
  const QRectF area(-18000, -10000, 36000, 20000);
  double t = 1735700000;
  for (auto _ : state) {
    t += 60;
    const QImage shade = nightShade(station, geo::sunAt(t), area, QSize(256, 256));
    benchmark::DoNotOptimize(shade.constBits());
  }
}
BENCHMARK(BM_NightShade)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tomq

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // In the program the main window is up before the map opens: fonts and style are
  // loaded by then.
  {
    QLineEdit warm(QStringLiteral("warm-up"));
    warm.show();
    warm.repaint();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
