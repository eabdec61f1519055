/*
 * Turns address text into a host and a port, or into nothing when a part is malformed. Text
 * holding a colon is cut at the port's colon, then the host's characters and the port's range are
 * checked; no name is looked up. The two parsers differ in what may be left out: a listening
 * address its host, a followed one its port.
 */
#include "remote/endpoint.h"

#include <cctype>
#include <charconv>
#include <utility>

namespace tomq::remote {

namespace {

std::optional<std::uint16_t> readPort(std::string_view s) {
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end check refuses trailing text such as "4533x". The range check comes before the cast,
  // which would turn 70000 into 4464.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < 1 || v > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

// Host and port text; the port part is empty when none is given. A bracketed host
// may hold colons (IPv6).
std::optional<std::pair<std::string_view, std::optional<std::string_view>>> split(
    std::string_view text) {
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    const std::string_view host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (rest.empty()) return std::pair{host, std::optional<std::string_view>()};
    if (rest.front() != ':') return std::nullopt;
    return std::pair{host, std::optional(rest.substr(1))};
  }
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::pair{text, std::optional<std::string_view>()};
  if (text.find(':') != colon) return std::nullopt;  // bare IPv6 needs brackets
  // "radio:" gives a port that is present but empty, so readPort refuses it and parseFollow does
  // not fall back to its default.
  return std::pair{text.substr(0, colon), std::optional(text.substr(colon + 1))};
}

bool hostChars(std::string_view h) {
  for (const char c : h) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
          c == '_'))
      return false;
  }
  return !h.empty();
}

}  // namespace

std::optional<Endpoint> parseListen(std::string_view text) {
  // Without a colon the text can only be a port, so "localhost" is refused; "[::1]" goes on to
  // split and fails for want of a port.
  if (text.find(':') == std::string_view::npos) {
    const auto port = readPort(text);
    if (!port) return std::nullopt;
    return Endpoint{kLoopback, *port};
  }
  const auto parts = split(text);
  if (!parts || !parts->second || !hostChars(parts->first)) return std::nullopt;
  const auto port = readPort(*parts->second);
  if (!port) return std::nullopt;
  return Endpoint{std::string(parts->first), *port};
}

std::optional<Endpoint> parseFollow(std::string_view text) {
  const auto parts = split(text);
  if (!parts || !hostChars(parts->first)) return std::nullopt;
  std::uint16_t port = kRigPort;
  if (parts->second) {
    const auto p = readPort(*parts->second);
    if (!p) return std::nullopt;
    port = *p;
  }
  return Endpoint{std::string(parts->first), port};
}

}  // namespace tomq::remote
