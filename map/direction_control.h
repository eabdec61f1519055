// What the map needs of the TNX: turning it through the operator's instrument model,
// and the steps it reports and was last told. The application fills it in from the
// model; tests fill it in with a recorder.
#pragma once

#include <functional>

namespace tomq {

struct DirectionControl {
  // Turns to the step (1..232) as a station client does: only with the link up and a
  // TNX in the reported set; false when nothing went out.
  std::function<bool(int step)> turnToStep;
  // The step the TNX reports (0 while none is reported) and the step last commanded.
  std::function<int()> reportedStep;
  std::function<int()> commandedStep;
  // The link is up, and the reported set has a TNX.
  std::function<bool()> connected;
  std::function<bool()> hasTnx;
  // `notches` of the knob's wheel from the commanded step, each wrapping as the wheel
  // does, sent as one step; false when nothing went out.
  std::function<bool(int notches)> stepBy;
};

}  // namespace tomq
