// Number texts: what the display writes and what the readers take back, under the
// German, English and C locale settings.
#include "panels/number_text.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <optional>

#include "tests/support/locale_rule.h"

namespace tomq::numtext {
namespace {

using test::LocaleScope;

// Checks the number texts in both directions under several locales. Each test first puts a
// LocaleScope in place, then compares display texts with literals or runs a table of typed texts
// through one reader. Values are integers throughout: kHz for both frequency forms and half dB
// steps for levels. The round trip at the end joins the two sides by reading back what the display
// functions wrote.
const QLocale kGerman{QLocale::German, QLocale::Germany};
const QLocale kEnglish{QLocale::English, QLocale::UnitedStates};

// An empty `value` means that the reader must refuse the text, which is different from reading it
// as 0.
struct TextCase {
  const char* text;
  std::optional<int> value;
};

void expectReads(std::optional<int> (*reader)(const QString&), const std::vector<TextCase>& cases) {
  for (const auto& c : cases) {
    // A mismatch does not stop the loop, so one run reports every wrong text in the table.
    EXPECT_EQ(reader(QString::fromUtf8(c.text)), c.value) << "text '" << c.text << "'";
  }
}

TEST(NumberText, GermanDisplayTexts) {
  LocaleScope german(kGerman);
  EXPECT_EQ(kHzText(11000), QStringLiteral("11.000"));
  EXPECT_EQ(kHzText(130), QStringLiteral("130"));
  EXPECT_EQ(mHzText(30000), QStringLiteral("30,00"));
  EXPECT_EQ(mHzText(11250), QStringLiteral("11,25"));
  // The argument counts half dB steps: 63 / 2 = 31.5.
  EXPECT_EQ(dbText(63), QStringLiteral("31,5"));
  EXPECT_EQ(dbText(-10), QStringLiteral("-5,0"));
  EXPECT_EQ(dbText(0), QStringLiteral("0,0"));
}

TEST(NumberText, EnglishAndCDisplayTexts) {
  {
    // The inner block destroys the English scope before the C one is created.
    LocaleScope english(kEnglish);
    EXPECT_EQ(kHzText(11000), QStringLiteral("11,000"));
    EXPECT_EQ(mHzText(30000), QStringLiteral("30.00"));
    EXPECT_EQ(dbText(-1), QStringLiteral("-0.5"));
  }
  LocaleScope c(QLocale::c());
  // The C locale writes no group separator, unlike the German and English ones.
  EXPECT_EQ(kHzText(11000), QStringLiteral("11000"));
  EXPECT_EQ(mHzText(30000), QStringLiteral("30.00"));
}

TEST(NumberText, WholeNumbers) {
  LocaleScope c(QLocale::c());
  // Spaces are refused, not trimmed. Nine digits are the most taken here: 1234567890 would fit an
  // int but is refused.
  expectReads(wholeNumber, {{"0", 0},
                            {"99", 99},
                            {"-5", -5},
                            {"+7", 7},
                            {"", std::nullopt},
                            {"-", std::nullopt},
                            {"1a", std::nullopt},
                            {" 1", std::nullopt},
                            {"1 ", std::nullopt},
                            {"1234567890", std::nullopt},
                            {"123456789", 123456789}});
}

TEST(NumberText, TypedKHzGerman) {
  LocaleScope german(kGerman);
  // A single dot is dropped wherever it stands, so "1.5" reads as 15; a second dot or a comma
  // makes the text invalid.
  expectReads(readKHz, {{"11.000", 11000},
                        {"11", 11},
                        {"1.2.34", std::nullopt},
                        {"9.500", 9500},
                        {"500", 500},
                        {"1.5", 15},
                        {"99.999", 99999},
                        {"11,000", std::nullopt},
                        {"abc", std::nullopt}});
}

TEST(NumberText, TypedMHzGerman) {
  LocaleScope german(kGerman);
  // The digits after the comma count by place: "11,5" is 11500 and "1,234" keeps two decimals,
  // 1230. Either side of the comma may be empty. The frequency box can itself show "0-0,5" for the
  // low band, and that text must not read as a number.
  expectReads(readMHzAsKHz, {{"11,25", 11250},
                             {"11,5", 11500},
                             {"30", 30000},
                             {"1,234", 1230},
                             {",5", 500},
                             {"0,1", 100},
                             {"11,", 11000},
                             {"11.00", std::nullopt},
                             {"0-30", std::nullopt},
                             {"0-0,5", std::nullopt},
                             {"11,2x", std::nullopt},
                             {"-1,5", -1500}});
}

TEST(NumberText, TypedDbGerman) {
  LocaleScope german(kGerman);
  // Fractions are cut to the half step nearer zero: 12.3 dB is 24.6 steps and reads as 24. In
  // "-0,5" the sign has to survive a whole part of zero, giving -1.
  expectReads(readDbAsHalfSteps, {{"12,5", 25},
                                  {"12,3", 24},
                                  {"12,7", 25},
                                  {"12", 24},
                                  {"-2,5", -5},
                                  {"99", 198},
                                  {"0,0", 0},
                                  {"12,", 24},
                                  {"12,55", 25},
                                  {"-0,5", -1},
                                  {"12.5", std::nullopt},
                                  {"x", std::nullopt}});
}

TEST(NumberText, EnglishReadersAlsoTakeTheGermanConvention) {
  LocaleScope english(kEnglish);
  // Under English settings the dot in "11.000" still groups digits here, so the result is 11000
  // and not 11.
  expectReads(readKHz, {{"11,000", 11000}, {"11.000", 11000}, {"130", 130}});
  expectReads(readMHzAsKHz, {{"11.25", 11250}, {"11,25", 11250}, {"0-30", std::nullopt}});
  expectReads(readDbAsHalfSteps, {{"12.5", 25}, {"12,5", 25}, {"0,0", 0}});
}

// A value that the display writes and the operator leaves alone reads back as the
// same value, whatever the locale.
class RoundTrip : public ::testing::TestWithParam<QLocale> {};

TEST_P(RoundTrip, DisplayedValuesReadBackUnchanged) {
  LocaleScope scope(GetParam());
  // 999 and 1000 lie on either side of the first group separator.
  for (int kHz : {130, 999, 1000, 9500, 10950, 11000}) {
    EXPECT_EQ(readKHz(kHzText(kHz)), kHz) << kHzText(kHz).toStdString();
  }
  // These are multiples of 10 kHz because the text has just two decimals; a value such as 11253
  // could not come back unchanged.
  for (int kHz : {490, 1000, 11000, 11250, 29990, 30000}) {
    EXPECT_EQ(readMHzAsKHz(mHzText(kHz)), kHz) << mHzText(kHz).toStdString();
  }
  // This is the whole range of a signed byte, the form in which the attenuator command carries its
  // half dB value.
  for (int steps = -128; steps <= 127; ++steps) {
    EXPECT_EQ(readDbAsHalfSteps(dbText(steps)), steps) << dbText(steps).toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Locales, RoundTrip,
    ::testing::Values(kGerman, kEnglish, QLocale::c(), QLocale(QLocale::French, QLocale::France),
                      QLocale(QLocale::Swedish, QLocale::Sweden)),
    [](const auto& info) {
      // The locale name de_DE becomes deDE, as GoogleTest advises against underscores in test
      // names.
      return info.param.name().replace(QLatin1Char('_'), QString()).toStdString();
    });

}  // namespace
}  // namespace tomq::numtext
