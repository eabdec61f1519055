// What the benchmark programs share: a quiet simulated KDW with the windows pointed at
// it, the program's path, and the latency figures every latency benchmark reports.
#pragma once

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sim/kdw_sim.h"

namespace tomq::bench {

// The windows made next connect to the simulated KDW on `port`: the current folder's
// KDW3.CFG names the loopback address and TOMQ_KDW_PORT the port.
inline void pointWindowsAt(std::uint16_t port) {
  std::ofstream("KDW3.CFG", std::ios::binary) << "127.0.0.1\r\n0\r\n0\r\n";
  qputenv("TOMQ_KDW_PORT", QByteArray::number(port));
}

// A simulated KDW of the TNX and VBK set that answers but sends no reports of its own
// (the benchmark sends what it measures), started, with the windows made next pointed
// at it.
inline std::unique_ptr<sim::KdwSim> quietTnxVbk() {
  sim::Options o;
  o.set = sim::InstrumentSet::TnxVbk;
  o.reportIntervalMs = 0;
  auto kdw = std::make_unique<sim::KdwSim>(o);
  kdw->start();
  pointWindowsAt(kdw->port());
  return kdw;
}

// The program beside the benchmarks in the build (TOMQ_BIN names another).
inline std::string programPath() {
  if (const char* p = std::getenv("TOMQ_BIN")) return p;
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / ".." / "app" / "tomq")
      .lexically_normal()
      .string();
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
