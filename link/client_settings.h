// Connection parameters of a TCP client; the main window keeps the template (TCPC).
#pragma once

#include <cstdint>
#include <string>

namespace tomq {

struct ClientSettings {
  std::string Host = "0.0.0.0";
  std::uint16_t Port = 55556;
  int ConnectTimeout = 3000;  // ms
  int ReadTimeout = 1000;     // ms
  bool UseNagle = true;
  bool ReuseSocket = false;
};

}  // namespace tomq
