// The fault soak as a test: every correctness check of the run must hold, in every
// build (the sanitizer stages run one cycle). The main thread's longest stall and
// the growth of memory are figures of the plain build: the benchmark report checks
// them (bench/bench_soak.cpp); here they are only printed.
#include <gtest/gtest.h>

#include <QtGlobal>

#include "tests/support/soak_run.h"

namespace tomq::test {
namespace {

TEST(Soak, PanelSurvivesEveryFaultWhileOperated) {
  const int seconds = qEnvironmentVariableIntValue("TOMQ_SOAK_SECONDS") > 0
                          ? qEnvironmentVariableIntValue("TOMQ_SOAK_SECONDS")
                          : 30;
  const SoakOutcome out = runSoak(seconds);
  for (const auto& f : out.failures) ADD_FAILURE() << f;
  RecordProperty("cycles", out.cycles);
  RecordProperty("operator_actions", out.operatorActions);
  RecordProperty("longest_main_thread_stall_ms", static_cast<int>(out.longestStallMs));
  RecordProperty("rss_growth_KiB", static_cast<int>(out.rssGrowthKiB));
}

}  // namespace
}  // namespace tomq::test
