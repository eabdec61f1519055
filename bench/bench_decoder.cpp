// Throughput of the inbound framing on a mixed telemetry stream, decoded into the
// same per-pass value store the receive task uses.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "link/pass_values.h"
#include "link/wire.h"

namespace {

using namespace tomq;

// Current, position, setting, ident and unknown reports in random order, with a
// stray byte now and then.
std::vector<std::uint8_t> mixedStream(std::size_t bytes, bool withAcks) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> s;
  s.reserve(bytes + wire::kAckFrameSize);
  while (s.size() < bytes) {
    const unsigned pick = rng() % 100;
    const auto v = static_cast<std::uint8_t>(rng());
    if (pick < 30) s.insert(s.end(), {0x0D, wire::kCurrentReport, v});
    else if (pick < 60) s.insert(s.end(), {0x0D, wire::kPositionReport, v});
    else if (pick < 90) s.insert(s.end(), {0x0D, wire::kSettingReport, v, static_cast<std::uint8_t>(rng()), 0xFE});
    else if (pick < 94) s.insert(s.end(), {0x0D, wire::kIdentReport, 0x50});
    else if (pick < 98) s.insert(s.end(), {0x0D, 0x07, v});
    else if (withAcks && pick == 99 && rng() % 8 == 0) {
      s.push_back(wire::kAckLead);
      s.push_back(0);
      s.insert(s.end(), wire::kAckBodySize, 0x55);
    } else s.push_back(0x33);  // stray byte
  }
  return s;
}

void decode(benchmark::State& state, bool withAcks) {
  const auto stream = mixedStream(4u << 20, withAcks);
  LinkState link;
  for (auto _ : state) {
    PassValues values(&link);
    auto r = wire::decodePass(stream, stream.size(), values);
    values.publish();
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["GB/s"] = benchmark::Counter(static_cast<double>(stream.size()) / 1e9,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeTelemetry(benchmark::State& state) { decode(state, false); }
void BM_DecodeTelemetryAndAcks(benchmark::State& state) { decode(state, true); }

}  // namespace

BENCHMARK(BM_DecodeTelemetry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTelemetryAndAcks)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
