// Qt Test entry: runs one test object inside the program's own application object.
#pragma once

#include <QtTest>

#include "app/error_display.h"
#include "tests/support/locale_rule.h"

#define TOMQ_TEST_MAIN(TestObject)         \
  int main(int argc, char** argv) {        \
    tomq::TomqApplication app(argc, argv); \
    tomq::test::applyTestLocale();         \
    TestObject tc;                         \
    return QTest::qExec(&tc, argc, argv);  \
  }
