// Throughput of the inbound framing on a mixed telemetry stream, decoded into the
// same per-pass value store the receive task uses; also with the protocol trace on,
// whose hook the receive task calls before each pass (the trace's own writer thread
// turns the bytes into text outside the timed part).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "link/pass_values.h"
#include "link/trace.h"
#include "link/wire.h"

namespace {

using namespace tomq;

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Current, position, setting, ident and unknown reports in random order, with a
// stray byte now and then.
std::vector<std::uint8_t> mixedStream(std::size_t bytes, bool withAcks) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> s;
  s.reserve(bytes + wire::kAckFrameSize);
  while (s.size() < bytes) {
    const unsigned pick = rng() % 100;
    const auto v = static_cast<std::uint8_t>(rng());
    if (pick < 30)
      s.insert(s.end(), {0x0D, wire::kCurrentReport, v});
    else if (pick < 60)
      s.insert(s.end(), {0x0D, wire::kPositionReport, v});
    else if (pick < 90)
      s.insert(s.end(), {0x0D, wire::kSettingReport, v, static_cast<std::uint8_t>(rng()), 0xFE});
    else if (pick < 94)
      s.insert(s.end(), {0x0D, wire::kIdentReport, 0x50});
    else if (pick < 98)
      s.insert(s.end(), {0x0D, 0x07, v});
    else if (withAcks && pick == 99 && rng() % 8 == 0) {
      s.push_back(wire::kAckLead);
      s.push_back(0);
      s.insert(s.end(), wire::kAckBodySize, 0x55);
    } else
      s.push_back(0x33);  // stray byte
  }
  return s;
}

void decode(benchmark::State& state, bool withAcks, bool traced = false) {
  const auto stream = mixedStream(4u << 20, withAcks);
  LinkState link;
  const auto path = std::filesystem::temp_directory_path() / "tomq-bench-decoder.trace";
  std::unique_ptr<ProtocolTrace> trace;
  if (traced) {
    trace = std::make_unique<ProtocolTrace>(path.string());
    // The trace's two queue buffers take their size on first use: a trace that has
    // been running a while copies into memory it already has.
    for (int i = 0; i < 2; ++i) {
      trace->received(stream, stream.size());
      trace->flush();
    }
  }
  double threadCpu = 0;  // seconds of this thread's CPU in the timed parts
  for (auto _ : state) {
    if (trace) {
      // Each pass finds an empty queue, as when the writer keeps up.
      state.PauseTiming();
      trace->flush();
      state.ResumeTiming();
    }
    const double cpu0 = threadCpuSeconds();
    if (trace) trace->received(stream, stream.size());
    PassValues values(&link);
    auto r = wire::decodePass(stream, stream.size(), values);
    values.publish();
    benchmark::DoNotOptimize(r);
    threadCpu += threadCpuSeconds() - cpu0;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  // The decoding thread's own CPU time: the trace's writer thread works beside it
  // (on another core in the field) and is not the link's cost.
  state.counters["GB/s"] =
      threadCpu > 0 ? static_cast<double>(state.iterations() * stream.size()) / 1e9 / threadCpu : 0;
}

void BM_DecodeTelemetry(benchmark::State& state) { decode(state, false); }
void BM_DecodeTelemetryAndAcks(benchmark::State& state) { decode(state, true); }
void BM_DecodeTelemetryTraced(benchmark::State& state) { decode(state, false, true); }

}  // namespace

BENCHMARK(BM_DecodeTelemetry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTelemetryAndAcks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTelemetryTraced)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_MAIN();
