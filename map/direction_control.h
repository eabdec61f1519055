// What the map needs of the TNX: turning it to a step through the program's command
// path, and the steps it reports and was last told. The application fills it in.
#pragma once

#include <functional>

namespace tomq {

struct DirectionControl {
  // Sends the step (1..232) as the knob would; false when nothing went out (no link,
  // or no TNX in the reported set).
  std::function<bool(int step)> turnToStep;
  // The step the TNX reports (0 while none is reported) and the step last commanded.
  std::function<int()> reportedStep;
  std::function<int()> commandedStep;
  // The link is up, and the reported set has a TNX.
  std::function<bool()> connected;
  std::function<bool()> hasTnx;
};

}  // namespace tomq
