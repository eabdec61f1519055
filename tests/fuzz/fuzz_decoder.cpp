// Feeds arbitrary byte streams, cut into arbitrary arrival chunks, through the
// inbound framing the way the receive task does: one pass per arrival, bytes that
// are not decoded stay buffered, an unfinished frame waits for more bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "link/wire.h"

using namespace tomq;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the chunk size of the arrivals.
  const std::size_t chunk = 1 + data[0] % 64;
  ++data;
  --size;

  std::vector<std::uint8_t> buffer;
  std::size_t counted = 0;  // bytes of the current pass still counted
  std::size_t fed = 0;
  std::size_t frames = 0;
  while (fed < size) {
    const std::size_t n = std::min(chunk, size - fed);
    buffer.insert(buffer.end(), data + fed, data + fed + n);
    fed += n;
    if (counted == 0) counted = buffer.size();  // a new pass counts what is buffered
    bool lastTelemetry = false;
    const auto r =
        wire::decodePass(std::span<const std::uint8_t>(buffer), counted, [&](const wire::Item& it) {
          ++frames;
          lastTelemetry = it.kind == wire::Item::Kind::Telemetry;
        });
    if (r.consumed > buffer.size()) std::abort();
    if (r.incomplete && r.needed <= buffer.size()) std::abort();
    if (r.refresh && !lastTelemetry) std::abort();
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r.consumed));
    // An unfinished frame keeps the rest of the count for when more bytes arrive;
    // otherwise the pass has ended and the next one counts afresh.
    counted = r.incomplete && r.consumed < counted ? counted - r.consumed : 0;
    // Nothing undecodable piles up: at most one unfinished frame stays buffered.
    if (buffer.size() > wire::kAckFrameSize + chunk) std::abort();
  }
  (void)frames;
  return 0;
}
