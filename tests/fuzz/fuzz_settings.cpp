// Feeds arbitrary file contents to the settings reader: it must never crash, and
// whatever it applies must stay in range; a written file must read back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/settings_file.h"

using namespace tomq;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto lines = settings::splitLines(text);
  for (const auto& line : lines) {
    if (line.find_first_of("\r\n") != std::string::npos) std::abort();
  }
  const auto v = settings::parseStartup(lines);
  if (v.freqStep && (*v.freqStep < 0 || *v.freqStep > settings::kFreqStepMax)) std::abort();
  if (v.qualityStep && (*v.qualityStep < 0 || *v.qualityStep > settings::kQualityStepMax))
    std::abort();
  if (v.qualityStep && !v.freqStep) std::abort();  // the read stops at the first failure
  if (v.freqStep && !v.host) std::abort();

  // What the writer produces for the address read back must be the same three values,
  // as long as the address itself holds no line break.
  if (v.host && v.host->find_first_of("\r\n") == std::string::npos) {
    const std::string file =
        settings::format(*v.host, v.freqStep.value_or(0), v.qualityStep.value_or(0));
    const auto back = settings::parseStartup(settings::splitLines(file));
    if (!back.host || *back.host != *v.host) std::abort();
    if (back.freqStep.value_or(-1) != v.freqStep.value_or(0)) std::abort();
    if (back.qualityStep.value_or(-1) != v.qualityStep.value_or(0)) std::abort();
  }
  return 0;
}
