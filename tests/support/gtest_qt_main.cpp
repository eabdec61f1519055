// GoogleTest entry with one QApplication for the whole program, on the offscreen
// platform unless QT_QPA_PLATFORM names another.
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/locale_rule.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tomq::test::applyTestLocale();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
