// What the simulated KDW received up to a marker: after an action, a marker frame is
// written on the same link, and everything the KDW took before it came from the action.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim/kdw_sim.h"

namespace tomq::test {

using Frame = std::vector<std::uint8_t>;
using Frames = std::vector<Frame>;

// An OpenLink frame with a byte no command of ours carries; the KDW takes it like
// any other command frame.
Frame markerFrame();

// Sends the marker with `send` and returns the command frames the KDW received from
// its `from`-th on, up to the marker. Empty when `send` fails or the marker has not
// arrived within 10 s. `idle` runs between looks (a short sleep unless given; the Qt
// event loop where the window must go on working meanwhile).
std::optional<Frames> framesUpToMarker(const sim::KdwSim& kdw, std::size_t from,
                                       const std::function<bool(const Frame&)>& send,
                                       const std::function<void()>& idle = {});

}  // namespace tomq::test
