/*
 * Reads the environment afresh at each call; text that is no integer or lies outside 1..65535
 * silently gives the default port.
 */
#include "app/kdw_port.h"

#include <cstdlib>

#include "app/settings_file.h"

namespace tomq {

std::uint16_t kdwPort() {
  const char* text = std::getenv("TOMQ_KDW_PORT");
  if (!text) return kDefaultKdwPort;
  const auto value = settings::parseInteger(text);
  if (!value || *value < 1 || *value > 65535) return kDefaultKdwPort;
  return static_cast<std::uint16_t>(*value);
}

}  // namespace tomq
