/*
 * Turns acknowledgement codes and byte counts into the texts the operator sees.
 */
#include "update/transfer_values.h"

#include "link/kdw.h"

namespace tomq {

QString ackText(std::int32_t code) {
  const std::string_view text = kdw::ackText(code);
  return text.empty() ? QString::fromLatin1(uptext::kUnknown)
                      : QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString countText(const QLocale& locale, std::int64_t count) {
  QLocale loc = locale;
  // Grouping is forced on even if the caller's locale omits it.
  loc.setNumberOptions(loc.numberOptions() & ~QLocale::OmitGroupSeparator);
  std::int64_t v = count;
  std::int64_t unit = 1;
  // 12345678 gives unit 10 and ends as 12345680.
  for (std::int64_t a = v < 0 ? -v : v; a >= 10'000'000; a /= 10) unit *= 10;
  if (unit > 1) {
    const std::int64_t half = unit / 2;
    // Division truncates toward zero, so half a unit is added away from zero.
    v = (v >= 0 ? (v + half) / unit : (v - half) / unit) * unit;
  }
  return loc.toString(static_cast<qlonglong>(v));
}

}  // namespace tomq
