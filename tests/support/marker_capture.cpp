/*
 * A marker frame written after an action closes off what that action sent: the simulator's record
 * is read again and again until the marker turns up, and the frames ahead of it are the answer.
 */
#include "tests/support/marker_capture.h"

#include <chrono>
#include <thread>

#include "link/wire.h"

namespace tomq::test {

Frame markerFrame() { return {wire::kCommandLead, wire::kOpenLink, 0x7E}; }

std::optional<Frames> framesUpToMarker(const sim::KdwSim& kdw, std::size_t from,
                                       const std::function<bool(const Frame&)>& send,
                                       const std::function<void()>& idle) {
  const Frame marker = markerFrame();
  if (!send(marker)) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    Frames got;
    // Each look starts at `from` with an empty list, so a look that ended without the marker
    // leaves no duplicates.
    for (const auto& c : kdw.commands(from)) {
      if (c.bytes == marker) return got;
      got.push_back(c.bytes);
    }
    if (idle) {
      idle();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return std::nullopt;
}

}  // namespace tomq::test
