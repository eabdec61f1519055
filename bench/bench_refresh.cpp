// One display refresh of the busiest instrument set (TNX and VBK: current, both
// edits, bypass latch, power switch, knob and degrees), on the real windows; and
// the same followed by the repaint it causes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>

#include "app/display_refresh.h"
#include "app/main_window.h"
#include "app/setup_dialog.h"
#include "app/windows.h"
#include "bench/bench_common.h"
#include "panels/tnx_panel.h"
#include "sim/kdw_sim.h"
#include "tests/support/link_access.h"

namespace tomq {
namespace {

struct Rig {
  Rig() {
    dir = std::filesystem::temp_directory_path() / "tomq-bench-refresh";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    kdw = bench::quietTnxVbk();
    w = createWindows();
    w.F_TNX->show();
    LinkState& l = *w.F_TNX->link_;
    LinkStateTestAccess::reports(l).DeviceIdent = 0x5A;
    LinkStateTestAccess::reports(l).IdentChanged = 1;
    TReSync::Invoke(*w.F_TNX, *w.F_Setup);
    QApplication::processEvents();
  }
  ~Rig() {
    w.F_TNX->close();
    w.F_TNX.reset();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(dir);
  }
  // New values each time, so every text and the knob really change.
  void next(int i) {
    LinkState& l = *w.F_TNX->link_;
    auto& reports = LinkStateTestAccess::reports(l);
    reports.AliveCount = i;
    reports.DriveCurrent = static_cast<std::uint8_t>(i);
    reports.ReportedFrequency = 1000 + (i % 290) * 100;
    reports.ReportedLevel = (i % 70) - 10;
    reports.ReportedPosition = 1 + i % 232;
  }

  std::filesystem::path dir;
  std::unique_ptr<sim::KdwSim> kdw;
  Windows w;
};

void BM_RefreshTnxVbk(benchmark::State& state) {
  Rig rig;
  int i = 0;
  for (auto _ : state) {
    rig.next(++i);
    TReSync::Invoke(*rig.w.F_TNX, *rig.w.F_Setup);
  }
  QApplication::processEvents();
}
BENCHMARK(BM_RefreshTnxVbk)->Unit(benchmark::kMicrosecond);

void BM_RefreshTnxVbkAndRepaint(benchmark::State& state) {
  Rig rig;
  int i = 0;
  for (auto _ : state) {
    rig.next(++i);
    TReSync::Invoke(*rig.w.F_TNX, *rig.w.F_Setup);
    rig.w.F_TNX->repaint();  // paint now, as the event loop would after the refresh
  }
}
BENCHMARK(BM_RefreshTnxVbkAndRepaint)->Unit(benchmark::kMicrosecond);

// The knob's repaint as the TNX moves, without (target:0) and with (target:1) the
// pointer of a turn under way: what the target pointer adds to each repaint.
void BM_KnobRepaint(benchmark::State& state) {
  Rig rig;
  TnxPanel& t = *rig.w.F_TNX->P_TNX;
  if (state.range(0) != 0 && !rig.w.F_TNX->instruments().turnTo(200)) {
    state.SkipWithError("the turn did not go out");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    rig.next(++i);
    // Never the target: the turn stays under way while the TNX moves.
    LinkStateTestAccess::reports(*rig.w.F_TNX->link_).ReportedPosition = 1 + i % 100;
    TReSync::Invoke(*rig.w.F_TNX, *rig.w.F_Setup);
    t.repaint();
  }
  if ((state.range(0) != 0) != t.S_Target->isVisible()) state.SkipWithError("target not as asked");
}
BENCHMARK(BM_KnobRepaint)->ArgName("target")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
