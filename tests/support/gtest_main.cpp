// GoogleTest entry for tests that need no Qt application object.
#include <gtest/gtest.h>

#include "tests/support/locale_rule.h"

int main(int argc, char** argv) {
  tomq::test::applyTestLocale();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
