// What the benchmark programs share: pointing the windows at a simulated KDW, and
// the latency figures every latency benchmark reports.
#pragma once

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

namespace tomq::bench {

// The windows made next connect to the simulated KDW on `port`: the current folder's
// KDW3.CFG names the loopback address and TOMQ_KDW_PORT the port.
inline void pointWindowsAt(std::uint16_t port) {
  std::ofstream("KDW3.CFG", std::ios::binary) << "127.0.0.1\r\n0\r\n0\r\n";
  qputenv("TOMQ_KDW_PORT", QByteArray::number(port));
}

// Median, 99th percentile and largest of the samples (microseconds), as counters.
inline void reportLatencies(benchmark::State& state, std::vector<double> us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  state.counters["max_us"] = us.back();
}

}  // namespace tomq::bench
