/*
 * Turns the design time limits into scaled ones through a single atomic factor that all threads
 * share.
 */
#include "update/transfer_timing.h"

#include <atomic>
#include <cmath>

namespace tomq {

namespace {
std::atomic<double> g_scale{1.0};
}  // namespace

void TransferTiming::setScale(double factor) { g_scale.store(factor > 0 ? factor : 1.0); }

double TransferTiming::scale() { return g_scale.load(); }

std::chrono::milliseconds TransferTiming::scaled(int ms) {
  const long long v = std::llround(ms * g_scale.load());
  // At least 1 ms: 5 at scale 0.01 rounds to 0 and becomes 1.
  return std::chrono::milliseconds(v < 1 ? 1 : v);
}

}  // namespace tomq
