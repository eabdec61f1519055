#include "update/transfer_values.h"

namespace tomq {

QString ackText(std::int32_t code) {
  switch (code) {
    case 1: return QStringLiteral("Could not set new boot partition!");
    case 2: return QStringLiteral("NACK_TX_Queue");
    case 3: return QStringLiteral("NACK_TX_Memory");
    case 4: return QStringLiteral("Error on data sequence!");
    case 5: return QStringLiteral("NACK_RX_Time");
    case 6: return QStringLiteral("Error on data read / write!");
    default: return QString::fromLatin1(uptext::kUnknown);
  }
}

QString countText(const QLocale& locale, std::int64_t count) {
  QLocale loc = locale;
  loc.setNumberOptions(loc.numberOptions() & ~QLocale::OmitGroupSeparator);
  std::int64_t v = count;
  std::int64_t unit = 1;
  for (std::int64_t a = v < 0 ? -v : v; a >= 10'000'000; a /= 10) unit *= 10;
  if (unit > 1) {
    const std::int64_t half = unit / 2;
    v = (v >= 0 ? (v + half) / unit : (v - half) / unit) * unit;
  }
  return loc.toString(static_cast<qlonglong>(v));
}

}  // namespace tomq
