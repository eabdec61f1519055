// The memories with 5,000 in the book: recall to its frames at the simulated KDW (the
// path every front-end's recall takes: the book, then the instrument model), a search
// as typed in the list, the CSV import of 5,000 lines into an empty book (written to the
// settings file), and the first load from the settings file.
#include <benchmark/benchmark.h>

#include <QFile>
#include <chrono>
#include <vector>

#include "bench/bench_common.h"
#include "memories/memory_book.h"
#include "tests/support/link_access.h"
#include "tests/support/sim_link.h"
#include "tests/support/work_dir.h"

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
  std::vector<double> samples;
  int i = 0;
  for (auto _ : state) {
    const QString name = QStringLiteral("Station %1 Ä").arg((i++ * 7919) % kMemories);
    const std::size_t n = link.sim().commandCount();
    const auto t0 = Clock::now();
    if (!book.recall(name, model).ok) {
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

}  // namespace
}  // namespace tomq

BENCHMARK_MAIN();
