// The memories with 5,000 in the book: recall to its frames at the simulated KDW from
// the book (the path every front-end's recall takes: the book, then the instrument
// model), from the desktop list (Return in the real window) and from the browser API
// (the JSON message through the web hub, as the WebSocket hands it over); a search as
// typed in the book and in the list window; the CSV import of 5,000 lines into an empty
// book (written to the settings file), and the first load from the settings file.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTest>
#include <chrono>
#include <thread>
#include <vector>

#include "app/memory_window.h"
#include "app/windows.h"
#include "bench/bench_common.h"
#include "commands/commands.h"
#include "instruments/model_access.h"
#include "memories/memory_book.h"
#include "tests/support/link_access.h"
#include "tests/support/sim_link.h"
#include "tests/support/work_dir.h"
#include "web/hub.h"

namespace tomq {
namespace {

using Clock = std::chrono::steady_clock;
using memories::Instrument;
using memories::Memory;

constexpr int kMemories = 5000;

QVector<Memory> manyMemories() {
  QVector<Memory> all;
  for (int i = 0; i < kMemories; ++i) {
    Memory m;
    m.name = QStringLiteral("Station %1 Ä").arg(i);
    m.instrument = Instrument::Qms;
    m.kHz = 130 + i % 10000;
    m.quality = i % 100;
    m.group = QStringLiteral("Band %1").arg(i % 20);
    all.push_back(m);
  }
  return all;
}

// Recall of one of 5,000 memories until its last frame (frequency, quality) is at the KDW.
void BM_RecallToFrames(benchmark::State& state) {
  test::TempDir dir("tomq-bench-memories");
  memories::MemoryBook book(QString::fromStdString(dir.file("TOMQ.conf")));
  book.importCsv(memories::toCsv(manyMemories()));
  test::SimLink link(sim::InstrumentSet::Qms);
  LinkStateTestAccess::reports(link.link()).DeviceIdent = 0x40;
  InstrumentModel model(link.link());
  model.adoptRange(kdw::InstrumentSet::Qms);
  ModelAccess instruments(model);
  std::vector<double> samples;
  int i = 0;
  for (auto _ : state) {
    const QString name = QStringLiteral("Station %1 Ä").arg((i++ * 7919) % kMemories);
    const std::size_t n = link.sim().commandCount();
    const auto t0 = Clock::now();
    if (!book.recall(name, instruments).ok) {
      state.SkipWithError("not recalled");
      break;
    }
    if (!link.sim().waitForCommands(n + 2, std::chrono::seconds(2))) {
      state.SkipWithError("frames missing");
      break;
    }
    const auto arrived = link.sim().commands(n + 1).front().at;
    const double us = std::chrono::duration<double, std::micro>(arrived - t0).count();
    state.SetIterationTime(us / 1e6);
    samples.push_back(us);
  }
  bench::reportLatencies(state, samples);
}
BENCHMARK(BM_RecallToFrames)->UseManualTime()->Iterations(1000);

// A search as the list runs it on every typed character.
void BM_Search(benchmark::State& state) {
  test::TempDir dir("tomq-bench-memories");
  memories::MemoryBook book(QString::fromStdString(dir.file("TOMQ.conf")));
  book.importCsv(memories::toCsv(manyMemories()));
  const QStringList texts{QStringLiteral("band 1"), QStringLiteral("4996"),
                          QStringLiteral("station 49"), QStringLiteral("zzz")};
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(book.search(texts[i++ % texts.size()]));
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);

// 5,000 CSV lines into an empty book, the settings file written.
void BM_Import5000(benchmark::State& state) {
  const QByteArray csv = memories::toCsv(manyMemories());
  for (auto _ : state) {
    state.PauseTiming();
    test::TempDir dir("tomq-bench-memories");
    memories::MemoryBook book(QString::fromStdString(dir.file("TOMQ.conf")));
    state.ResumeTiming();
    const auto report = book.importCsv(csv);
    if (report.taken != kMemories) state.SkipWithError("not all taken");
  }
}
BENCHMARK(BM_Import5000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first use of the book reads 5,000 memories from the settings file.
void BM_Load5000(benchmark::State& state) {
  test::TempDir dir("tomq-bench-memories");
  const QString conf = QString::fromStdString(dir.file("TOMQ.conf"));
  memories::MemoryBook(conf).importCsv(memories::toCsv(manyMemories()));
  for (auto _ : state) {
    memories::MemoryBook book(conf);
    if (book.all().size() != kMemories) state.SkipWithError("not all read");
  }
}
BENCHMARK(BM_Load5000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The program's windows against a simulated KDW (TNX and VBK), the session's book
// holding 5,000 memories (VBK, so that each can be recalled in this set).
struct WindowRig {
  WindowRig() {
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir.path() / "config").string()));
    kdw = bench::quietTnxVbk();
    w = createWindows();
    w.F_TNX->show();
    ready = QTest::qWaitFor([&] { return w.F_TNX->P_VBK->isVisibleTo(w.F_TNX.get()); }, 5000);
    QVector<Memory> all = manyMemories();
    for (Memory& m : all) {
      m.instrument = Instrument::Vbk;
      m.kHz = 490 + m.kHz;
      m.quality = 0;
      m.attenuator = m.kHz % 40;
    }
    ready = ready && w.session->memories().importCsv(memories::toCsv(all)).taken == kMemories;
  }
  ~WindowRig() {
    w.F_TNX->close();
    w.F_TNX.reset();
  }
  test::WorkDir dir{"tomq-bench-memories"};  // first made, last gone
  std::unique_ptr<sim::KdwSim> kdw;
  Windows w;
  bool ready = false;
};
WindowRig* rig = nullptr;

// Measures recalls: `prepare` readies one (untimed), `recall` starts it, and the clock
// stops when its second frame (the attenuator, after the frequency) was read by the KDW.
template <class Prepare, class Recall>
void measureRecalls(benchmark::State& state, Prepare&& prepare, Recall&& recall) {
  std::vector<double> samples;
  int i = 0;
  for (auto _ : state) {
    const QString name = QStringLiteral("Station %1 Ä").arg((i++ * 7919) % kMemories);
    prepare(name);
    const std::size_t n = rig->kdw->commandCount();
    const auto t0 = Clock::now();
    recall(name);
    if (!rig->kdw->waitForCommands(n + 2, std::chrono::seconds(2))) {
      state.SkipWithError("frames missing");
      break;
    }
    const auto arrived = rig->kdw->commands(n + 1).front().at;
    const double us = std::chrono::duration<double, std::micro>(arrived - t0).count();
    state.SetIterationTime(us / 1e6);
    samples.push_back(us);
    // Apart by more than the browser's command rate, so every recall goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(6));
    QCoreApplication::processEvents();
  }
  bench::reportLatencies(state, samples);
}

// Return in the list window, the memory typed into the search box before.
void BM_DesktopReturnToFrames(benchmark::State& state) {
  if (!rig->ready) return state.SkipWithError("no panel or no memories");
  rig->w.memoryGlue->openWindow();
  MemoryWindow& list = *rig->w.memoryGlue->window();
  measureRecalls(
      state, [&](const QString& name) { list.E_Search->setText(name); },
      [&](const QString&) { QTest::keyClick(list.E_Search, Qt::Key_Return); });
  list.close();
}
BENCHMARK(BM_DesktopReturnToFrames)->UseManualTime()->Iterations(300);

// {"cmd":"recallMemory"} as the browser sends it, through the web hub and the shared
// commands to the session's model and book.
void BM_ApiRecallToFrames(benchmark::State& state) {
  if (!rig->ready) return state.SkipWithError("no panel or no memories");
  ModelAccess instruments(rig->w.session->instruments());
  web::Hub hub(
      commands::Context{instruments, &rig->w.session->memories()}, [](int, const QByteArray&) {},
      [](int, int, const QString&) {});
  const int client = *hub.join();
  hub.welcome(client);
  measureRecalls(
      state, [](const QString&) {},
      [&](const QString& name) {
        const QByteArray text = R"({"cmd":"recallMemory","name":")" + name.toUtf8() + R"("})";
        hub.receive(client, text);
      });
}
BENCHMARK(BM_ApiRecallToFrames)->UseManualTime()->Iterations(300);

// A search typed into the list window: the book's search and the list filled anew.
void BM_DesktopSearch(benchmark::State& state) {
  if (!rig->ready) return state.SkipWithError("no panel or no memories");
  rig->w.memoryGlue->openWindow();
  MemoryWindow& list = *rig->w.memoryGlue->window();
  const QStringList texts{QStringLiteral("band 1"), QStringLiteral("4996"),
                          QStringLiteral("station 49"), QString()};
  int i = 0;
  for (auto _ : state) list.E_Search->setText(texts[i++ % texts.size()]);
  list.close();
}
BENCHMARK(BM_DesktopSearch)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tomq

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  {
    tomq::WindowRig r;
    tomq::rig = &r;
    benchmark::RunSpecifiedBenchmarks();
    tomq::rig = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
