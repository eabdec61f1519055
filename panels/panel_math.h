// Small arithmetic shared by the panels' handlers.
#pragma once

#include <algorithm>

namespace tomq {

// 10 to the power e, for the small exponents of the step selectors (e >= 0).
inline int pow10(int e) {
  int v = 1;
  for (int i = 0; i < e; ++i) v *= 10;
  return v;
}

// Raised to lo if below it, then lowered to hi if above it (in this order).
inline int raiseThenLower(int v, int lo, int hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

}  // namespace tomq
