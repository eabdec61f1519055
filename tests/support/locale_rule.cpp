#include "tests/support/locale_rule.h"

#include <clocale>

namespace tomq::test {

QLocale testLocale() { return QLocale(QLocale::German, QLocale::Germany); }

void applyTestLocale() {
  // UTF-8 characters, C for everything else; plain C where C.UTF-8 is not installed.
  if (!std::setlocale(LC_ALL, "C.UTF-8")) std::setlocale(LC_ALL, "C");
  QLocale::setDefault(testLocale());
}

}  // namespace tomq::test
