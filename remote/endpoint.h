// The addresses of the station options: "[ADDRESS:]PORT" for a server (loopback when
// no address is named) and "HOST[:PORT]" for the radio to follow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tomq::remote {

inline constexpr const char* kLoopback = "127.0.0.1";
inline constexpr std::uint16_t kRigPort = 4532;

struct Endpoint {
  std::string host;
  std::uint16_t port = 0;
};

// "4533", "0.0.0.0:4533", "[::1]:4533". Port 1..65535; no address means loopback.
std::optional<Endpoint> parseListen(std::string_view text);
// "radio.local", "192.168.1.5:4532", "[::1]". Port 1..65535, 4532 when not named.
std::optional<Endpoint> parseFollow(std::string_view text);

}  // namespace tomq::remote
