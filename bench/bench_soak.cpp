// The fault soak (tests/support/soak_run.h) as a benchmark: the main thread's longest
// stall and the growth of resident memory over the run, for the report to check
// against their goals. A run whose correctness checks fail is reported as failed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <string>

#include "tests/support/locale_rule.h"
#include "tests/support/soak_run.h"

namespace {

void BM_SoakStallAndMemory(benchmark::State& st) {
  const int seconds = qEnvironmentVariableIntValue("TOMQ_SOAK_SECONDS") > 0
                          ? qEnvironmentVariableIntValue("TOMQ_SOAK_SECONDS")
                          : 30;
  for (auto _ : st) {
    const tomq::test::SoakOutcome out = tomq::test::runSoak(seconds);
    st.counters["cycles"] = out.cycles;
    st.counters["max_stall_ms"] = out.longestStallMs;
    st.counters["rss_growth_KiB"] = static_cast<double>(out.rssGrowthKiB);
    st.counters["bound_KiB"] = static_cast<double>(tomq::test::kSoakRssBoundKiB);
    if (!out.failures.empty()) {
      st.SkipWithError(("soak check failed: " + out.failures.front()).c_str());
      break;
    }
  }
}

}  // namespace

BENCHMARK(BM_SoakStallAndMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tomq::test::applyTestLocale();  // as in the soak test
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
