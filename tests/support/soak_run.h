// The fault soak: the whole panel, offscreen, against the simulated KDW while the
// KDW goes through every fault it can show (drops, stalls, split frames, garbage,
// floods, refused and silent connections, late, missing and negative
// acknowledgements) and an operator keeps turning, stepping and typing. Afterwards
// the panel must be linked again and show the KDW's state, every frame it wrote must
// have arrived whole, every transfer must have ended as its fault demands (the good
// one byte-identical) and the settings file must be intact. The soak test checks
// that in every build; the benchmark report takes the main thread's longest stall
// and the growth of resident memory from the plain build.
#pragma once

#include <string>
#include <vector>

namespace tomq::test {

struct SoakOutcome {
  int cycles = 0;
  int operatorActions = 0;
  double longestStallMs = 0;
  long rssGrowthKiB = 0;
  std::vector<std::string> failures;  // empty when every check held
};

// Runs the fault cycle for at least `seconds` (and at least once) in a temporary
// working directory of its own. Needs a QApplication.
SoakOutcome runSoak(int seconds);

// The bound on the growth of resident memory over a soak.
constexpr long kSoakRssBoundKiB = 16 * 1024;

}  // namespace tomq::test
