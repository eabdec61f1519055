// A bare POSIX TCP client on loopback, for talking to the simulated KDW in tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "link/wire.h"

namespace tomq::sim::test {

using namespace std::chrono_literals;

class RawClient {
 public:
  RawClient() = default;
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Connects to 127.0.0.1:port; returns false (errno kept) when refused.
  bool connect(std::uint16_t port);
  void close();
  bool send(const std::vector<std::uint8_t>& bytes);
  template <std::size_t N>
  bool send(const std::array<std::uint8_t, N>& a) {
    return send(std::vector<std::uint8_t>(a.begin(), a.end()));
  }

  // One recv call after waiting up to `limit` for data; empty on time-out.
  // `closed` is set when the peer has closed. Leaves `pending` alone.
  std::vector<std::uint8_t> recvOnce(std::chrono::milliseconds limit);
  // Reads until `n` bytes arrived or `limit` passed (`pending` bytes first).
  std::vector<std::uint8_t> readExactly(std::size_t n, std::chrono::milliseconds limit);
  // Reads whatever arrives during `d` (after the `pending` bytes).
  std::vector<std::uint8_t> readFor(std::chrono::milliseconds d);
  // True when the peer closes the connection within `limit`.
  bool waitClosed(std::chrono::milliseconds limit);
  bool closed() const { return closed_; }

  std::vector<std::uint8_t> pending;  // received, not yet taken by readUntil

 private:
  int fd_ = -1;
  bool closed_ = false;
};

// Decodes KDW-to-panel frames as the panel's receiver does.
std::vector<wire::Item> decodeAll(const std::vector<std::uint8_t>& bytes);

// Reads and decodes frame by frame until `pred(item)` holds or `limit` passes;
// returns that item. Bytes after it stay in the client's `pending` buffer for
// the next call.
template <class Pred>
std::optional<wire::Item> readUntil(RawClient& c, std::chrono::milliseconds limit, Pred pred) {
  auto& buf = c.pending;
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::size_t pos = 0;
    std::optional<wire::Item> hit;
    while (!hit && pos < buf.size()) {
      std::size_t len = wire::frameLength(buf[pos], pos + 1 < buf.size() ? buf[pos + 1] : 0);
      if (len == 0) {
        ++pos;  // stray byte
        continue;
      }
      if (buf[pos] == wire::kCommandLead && pos + 1 >= buf.size()) break;
      if (pos + len > buf.size()) break;
      wire::decodePass(std::span(buf).subspan(pos, len), len, [&](const wire::Item& it) {
        if (pred(it)) hit = it;
      });
      pos += len;
    }
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(pos));
    if (hit) return hit;
    if (c.closed() || std::chrono::steady_clock::now() >= end) return std::nullopt;
    auto got = c.recvOnce(20ms);
    buf.insert(buf.end(), got.begin(), got.end());
  }
}

inline bool isTelemetry(const wire::Item& it, std::uint8_t type) {
  return it.kind == wire::Item::Kind::Telemetry && it.type == type;
}

}  // namespace tomq::sim::test
