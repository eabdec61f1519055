/*
 * Checks the texts and time limits that a transfer shows and obeys: counts grouped by locale,
 * acknowledgement codes turned into messages, and limits that shrink by a common factor. The first
 * two are tables run through a plain function. The time scale is state shared by the whole
 * program, so the test that changes it sets it back to 1.0 for whatever runs next.
 */
#include "update/transfer_values.h"

#include <gtest/gtest.h>

#include <QLocale>

#include "update/transfer_timing.h"

namespace tomq {
namespace {

struct CountCase {
  QLocale::Language language;
  QLocale::Territory territory;
  std::int64_t count;
  const char* text;
};

TEST(CountText, UsesTheLocaleSeparatorAndSevenDigits) {
  // Qt's C locale leaves group separators out by default, so the 2,870 row shows that countText
  // groups regardless. In the last row 2147483 is kept and the dropped 647 rounds it up to
  // 2147484, followed by three zeros.
  const CountCase cases[] = {
      {QLocale::English, QLocale::UnitedStates, 0, "0"},
      {QLocale::English, QLocale::UnitedStates, 1435, "1,435"},
      {QLocale::English, QLocale::UnitedStates, 14350, "14,350"},
      {QLocale::English, QLocale::UnitedStates, 99015, "99,015"},
      {QLocale::German, QLocale::Germany, 14350, "14.350"},
      {QLocale::German, QLocale::Germany, 1234567, "1.234.567"},
      {QLocale::C, QLocale::AnyTerritory, 2870, "2,870"},
      // Beyond seven digits the count is rounded to seven significant ones.
      {QLocale::English, QLocale::UnitedStates, 9999999, "9,999,999"},
      {QLocale::English, QLocale::UnitedStates, 12345678, "12,345,680"},
      {QLocale::English, QLocale::UnitedStates, 2147483647, "2,147,484,000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(countText(QLocale(c.language, c.territory), c.count), QString(c.text)) << c.count;
  }
}

TEST(AckText, NamesEachNegativeCodeAndCallsTheRestUnknown) {
  // The link holds -1 while no answer has come, so that value needs a text as well.
  const std::pair<std::int32_t, const char*> cases[] = {
      {1, "Could not set new boot partition!"},
      {2, "NACK_TX_Queue"},
      {3, "NACK_TX_Memory"},
      {4, "Error on data sequence!"},
      {5, "NACK_RX_Time"},
      {6, "Error on data read / write!"},
      {7, "Unknown Exception!"},
      {90, "Unknown Exception!"},
      {255, "Unknown Exception!"},
      {-1, "Unknown Exception!"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(ackText(code), QString(text)) << code;
}

TEST(TransferTiming, ShipsTheDesignValuesAndScalesThemTogether) {
  TransferTiming::setScale(1.0);
  EXPECT_EQ(TransferTiming::startAnswerWait().count(), 6000);
  EXPECT_EQ(TransferTiming::blockAnswerWait().count(), 6000);
  EXPECT_EQ(TransferTiming::watchdog().count(), 5500);
  EXPECT_EQ(TransferTiming::clearingTick().count(), 500);
  // 5500 ms times 0.1 gives 550 ms, and 500 ms gives 50 ms.
  TransferTiming::setScale(0.1);
  EXPECT_EQ(TransferTiming::watchdog().count(), 550);
  EXPECT_EQ(TransferTiming::clearingTick().count(), 50);
  TransferTiming::setScale(1.0);
}

}  // namespace
}  // namespace tomq
