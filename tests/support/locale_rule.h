// The one locale every test program runs in, whatever the machine it runs on says.
#pragma once

#include <QLocale>

namespace tomq::test {

// The locale a test sees unless it sets its own: German (Germany), the operators'
// own, whose decimal comma and '.' between thousands show up any text written or read
// with a fixed point. The C library stays in the C locale for numbers (printf, strtod).
QLocale testLocale();

// Applies the rule; every test main calls it once its application object exists
// (QApplication takes the environment's C locale as it starts).
void applyTestLocale();

// Another locale for a test's lifetime, for a test written for it; the one before
// comes back afterwards.
class LocaleScope {
 public:
  explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
  ~LocaleScope() { QLocale::setDefault(previous_); }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  QLocale previous_;
};

}  // namespace tomq::test
