// The display refresh: what the main window and the setup dialog show for each
// instrument set, and that it leaves the edits being typed in alone.
#include <gtest/gtest.h>

#include <QImage>
#include <QLocale>
#include <utility>

#include "app/display_refresh.h"
#include "panel_harness.h"
#include "panels/number_text.h"
#include "tests/support/link_access.h"
#include "tests/support/locale_rule.h"
#include "window_rig.h"

namespace tomq::test {
namespace {

using sim::InstrumentSet;

// Writes report values straight into the link state and calls the refresh by hand, so a check can
// follow at once without waiting for bytes to arrive. The ident passed to refresh() decides which
// panels show, not the set the rig was built with: 0x46 brings up P_QMS even in the default TnxVbk
// rig.
class DisplayTest : public ::testing::Test {
 protected:
  explicit DisplayTest(InstrumentSet set = InstrumentSet::TnxVbk) : rig(set) {}

  // Sets what the receive task would have stored and runs one refresh.
  void refresh(std::uint8_t ident, int frequency, int level, int position = 0, int current = 0,
               bool identChanged = false) {
    // Fields left at their defaults are written as 0, not kept from the call before: leaving out
    // position reports step 0, which the TNX sets show as switched off. That is why tests of those
    // sets pass a position such as 10.
    LinkState& l = rig.link();
    auto& reports = LinkStateTestAccess::reports(l);
    reports.DeviceIdent = ident;
    reports.ReportedFrequency = frequency;
    reports.ReportedLevel = level;
    reports.ReportedPosition = position;
    reports.DriveCurrent = static_cast<std::uint8_t>(current);
    // The flag is only raised here, never lowered; the refresh has to clear it. Without it a new
    // ident reaches the version label but the panels keep their layout.
    if (identChanged) reports.IdentChanged = 1;
    TReSync::Invoke(rig.main(), rig.setup());
  }
  TF_TNX& m() { return rig.main(); }
  LinkState& l() { return rig.link(); }
  InstrumentModel& model() { return m().instruments(); }
  // Asks whether the widget would show if the main window did, so the answer does not depend on
  // the window itself being on screen.
  bool visible(QWidget* w) { return w->isVisibleTo(&m()); }

  WindowRig rig;
};

TEST_F(DisplayTest, PanelsFollowTheReportedSet) {
  refresh(0x46, 11000, 50, 0, 0, true);
  EXPECT_TRUE(visible(m().P_QMS));
  EXPECT_FALSE(visible(m().P_TNX));
  EXPECT_FALSE(visible(m().P_VBK));
  EXPECT_EQ(rig.setup().LVer->text(), QStringLiteral("46"));

  refresh(0x5A, 11000, 0, 10, 0, true);
  EXPECT_FALSE(visible(m().P_QMS));
  EXPECT_TRUE(visible(m().P_TNX) && visible(m().P_VBK));
  EXPECT_EQ(m().width(), 2 * 473 + 20);
  EXPECT_EQ(rig.setup().LVer->text(), QStringLiteral("5A"));

  // No smaller than the size at which the panels stand side by side, buttons whole.
  EXPECT_EQ(m().minimumSize(), QSize(2 * 473 + 20, 543));
  m().resize(700, 420);
  EXPECT_EQ(m().size(), QSize(2 * 473 + 20, 543)) << "refused below the minimum";

  for (std::uint8_t ident : {0x30, 0x00}) {
    const QSize before = m().size();
    refresh(ident, 0, 0, 10, 0, true);
    EXPECT_TRUE(visible(m().P_TNX));
    EXPECT_FALSE(visible(m().P_QMS) || visible(m().P_VBK));
    EXPECT_EQ(m().size(), before) << "the TNX alone leaves the size";
    EXPECT_EQ(m().minimumWidth(), 500) << "narrower again without the VBK panel";
    m().resize(700, m().height());
    EXPECT_EQ(m().width(), 700);
  }
  EXPECT_EQ(rig.setup().LVer->text(), QStringLiteral("XX")) << "no identity";
  EXPECT_EQ(LinkStateTestAccess::reports(l()).IdentChanged.load(), 0);

  // Without a new identity the panels stay as they are.
  refresh(0x46, 11000, 50);
  EXPECT_TRUE(visible(m().P_TNX));
  EXPECT_FALSE(visible(m().P_QMS));
}

// A clamped entry is told in the window's status line, which clears itself later.
TEST_F(DisplayTest, AClampedEntryIsToldInTheStatusLine) {
  refresh(0x46, 9000, 50, 0, 0, true);
  QmsPanel& q = *m().P_QMS;
  EXPECT_TRUE(m().L_Note->text().isEmpty());
  const Frames got = rig.sentBy([&] {
    QTest::mouseClick(q.E_Freq, Qt::LeftButton);
    q.E_Freq->selectAll();
    QTest::keyClicks(q.E_Freq, QStringLiteral("12000"));
    QTest::keyClick(q.E_Freq, Qt::Key_Return);
  });
  EXPECT_EQ(got, Frames{freqFrame(11000)});
  EXPECT_EQ(q.E_Freq->text(), QStringLiteral("11.000"));
  EXPECT_EQ(m().L_Note->text(), QStringLiteral("11.000 kHz: the QMS's highest"));
  EXPECT_TRUE(m().L_Note->isVisible());
  const QRect line = m().L_Note->geometry();
  EXPECT_LE(line.bottom(), m().height() - 1) << "inside the window";
  EXPECT_GT(line.top(), m().B_Off->geometry().bottom()) << "under the buttons";
}

TEST_F(DisplayTest, AliveCounterAndVersionInTheSetupDialog) {
  LinkStateTestAccess::reports(l()).AliveCount = 1234;
  refresh(0x5A, 11000, 0, 10);
  EXPECT_EQ(rig.setup().LCnt->text(), QStringLiteral("1234"));
  EXPECT_EQ(rig.setup().LVer->text(), QStringLiteral("5A"));
  // An ident below 0x10 keeps its leading zero, so the label has two digits.
  refresh(0x0B, 11000, 0, 10);
  EXPECT_EQ(rig.setup().LVer->text(), QStringLiteral("0B"));
  rig.linkDown();
  // The ident is made non-zero after the link went down, so the XX can come only from the link's
  // state and not from a missing identity.
  LinkStateTestAccess::reports(l()).DeviceIdent = 0x46;
  TReSync::Invoke(m(), rig.setup());
  EXPECT_EQ(rig.setup().LVer->text(), QStringLiteral("XX")) << "link not wanted";
}

TEST_F(DisplayTest, QmsSetShowsFrequencyQualityAndPower) {
  // Starts the model on the other set's range, so that the limits 130 and 11000 checked below must
  // come from this refresh.
  model().adoptRange(kdw::InstrumentSet::TnxVbk);
  // The drive current is 42 as well, so a refresh that wrongly filled the TNX label would produce
  // exactly the "42 mA" ruled out below. Position is 0 and yet the power button must read On: in
  // this set the frequency decides that.
  refresh(0x46, 9500, 42, 0, 42, true);
  QmsPanel& q = *m().P_QMS;
  EXPECT_EQ(q.E_Freq->text(), QStringLiteral("9.500"));
  EXPECT_EQ(q.E_Qu->text(), QStringLiteral("42"));
  EXPECT_EQ(model().frequency(), 9500);
  EXPECT_EQ(model().quality(), 42);
  EXPECT_EQ(model().frequencyRange().min, 130);
  EXPECT_EQ(model().frequencyRange().max, 11000);
  EXPECT_TRUE(m().B_Off->isChecked());
  EXPECT_EQ(m().B_Off->text(), QStringLiteral("On"));
  EXPECT_TRUE(model().deviceOn());
  EXPECT_NE(m().P_TNX->L_CurrentTNX->text(), QStringLiteral("42 mA")) << "not shown in this set";

  m().KnobStep = 5;
  // The reverse of the first report: frequency 0 means off although the position is 100. The 0 is
  // not adopted, so the model and the box keep 9500, and the position does not reach KnobStep.
  refresh(0x46, 0, 3, 100);
  EXPECT_FALSE(m().B_Off->isChecked());
  EXPECT_EQ(m().B_Off->text(), QStringLiteral("Off"));
  EXPECT_FALSE(model().deviceOn());
  EXPECT_EQ(model().frequency(), 9500);
  EXPECT_EQ(q.E_Freq->text(), QStringLiteral("9.500"));
  EXPECT_EQ(m().KnobStep, 5) << "the knob is not touched in this set";
}

TEST_F(DisplayTest, QmsEditsBeingTypedInKeepTheirText) {
  refresh(0x46, 9500, 42, 0, 0, true);
  QmsPanel& q = *m().P_QMS;
  QTest::mouseClick(q.E_Freq, Qt::LeftButton);
  q.E_Freq->setText(QStringLiteral("12"));
  refresh(0x46, 8000, 7);
  EXPECT_EQ(q.E_Freq->text(), QStringLiteral("12"));
  EXPECT_EQ(model().frequency(), 8000) << "the value still follows the report";
  EXPECT_EQ(q.E_Qu->text(), QStringLiteral("7"));
  // Clicking the other box ends the typing in E_Freq, so the next refresh replaces the abandoned
  // "12" with 7.000. Now E_Qu is the protected one: it still shows 7 while the model takes 9.
  QTest::mouseClick(q.E_Qu, Qt::LeftButton);
  refresh(0x46, 7000, 9);
  EXPECT_EQ(q.E_Freq->text(), QStringLiteral("7.000"));
  EXPECT_EQ(q.E_Qu->text(), QStringLiteral("7"));
  EXPECT_EQ(model().quality(), 9);
}

struct VbkCase {
  int frequency;
  // In half decibels: 63 shows as 31,5 and -10 as -5,0.
  int level;
  const char* freqText;
  const char* attText;
  bool bypass;
  int frequencyValue;  // after the refresh (4321 = unchanged)
};

TEST_F(DisplayTest, TnxVbkSetShowsFrequencyAttenuatorAndBypass) {
  const VbkCase cases[] = {
      {30010, 20, "0-30", "0,0", true, 4321},     {500, 3, "0-0,5", "1,5", false, 500},
      {30000, 63, "30,00", "31,5", false, 30000}, {11250, -10, "11,25", "-5,0", false, 11250},
      {400, 0, "0-30", "0,0", true, 4321},        {30001, 5, "0-30", "0,0", true, 4321},
  };
  refresh(0x5A, 11000, 0, 10, 0, true);
  VbkPanel& v = *m().P_VBK;
  for (const auto& c : cases) {
    // A marker that no case reports. If it survives the refresh, the reported frequency was not
    // adopted, which is what the bypass cases expect.
    model().adoptFrequency(4321);
    refresh(0x5A, c.frequency, c.level, 10);
    EXPECT_EQ(v.E_FreqA->text(), QString::fromUtf8(c.freqText)) << c.frequency;
    EXPECT_EQ(v.E_Att->text(), QString::fromUtf8(c.attText)) << c.frequency;
    EXPECT_EQ(v.CB_By->latched(), c.bypass) << c.frequency;
    EXPECT_EQ(v.CB_By->isChecked(), c.bypass) << c.frequency;
    EXPECT_EQ(model().frequency(), c.frequencyValue) << c.frequency;
    // The model takes the reported level even under bypass, where the box shows 0,0: the first
    // case stores 20.
    EXPECT_EQ(model().attenuator(), c.level);
  }
  EXPECT_EQ(model().frequencyRange().min, 490);
  EXPECT_EQ(model().frequencyRange().max, 30010);
}

TEST_F(DisplayTest, VbkEditsBeingTypedInKeepTheirText) {
  refresh(0x5A, 11000, 4, 10, 0, true);
  VbkPanel& v = *m().P_VBK;
  QTest::mouseClick(v.E_FreqA, Qt::LeftButton);
  model().adoptFrequency(4321);
  // 30010 would latch the bypass if the frequency part ran. As it waits, the attenuator box shows
  // the real level, 8 half decibels or 4,0, instead of the 0,0 of a bypass.
  refresh(0x5A, 30010, 8, 10);
  EXPECT_EQ(v.E_FreqA->text(), QStringLiteral("11,00"));
  EXPECT_FALSE(v.CB_By->latched()) << "the frequency part waits while typing";
  EXPECT_EQ(model().frequency(), 4321);
  EXPECT_EQ(v.E_Att->text(), QStringLiteral("4,0"));
  EXPECT_EQ(model().attenuator(), 8);

  // Typing in the attenuator while the bypass is reported: the box keeps the typing.
  QTest::mouseClick(v.E_Att, Qt::LeftButton);
  // The frequency box has been left (its typing ended) before the next report.
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.E_Att->hasFocus() && !v.E_FreqA->Typing; }, 2000));
  v.E_Att->setText(QStringLiteral("7"));
  refresh(0x5A, 30010, 8, 10);
  EXPECT_EQ(v.E_FreqA->text(), QStringLiteral("0-30"));
  EXPECT_EQ(v.E_Att->text(), QStringLiteral("7"));
  EXPECT_TRUE(v.CB_By->latched());
}

// The columns that the box's text colour covers when the box is drawn, that is what
// the operator sees of its text; {-1, -1} when there is none.
std::pair<int, int> inkColumns(QLineEdit* box) {
  const QImage image = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int left = -1;
  int right = -1;
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      const QColor c = image.pixelColor(x, y);
      // White, grey and black have equal channels and fail both differences, so background and
      // frame in those colours do not count as ink.
      if (c.blue() - c.red() > 60 && c.blue() - c.green() > 60) {  // navy, or a shade of it
        // The first column with ink fixes the left edge, and each later one moves the right edge.
        // One such pixel settles a column, hence the break.
        if (left < 0) left = x;
        right = x;
        break;
      }
    }
  }
  return {left, right};
}

// Whatever the KDW reports can be read whole: a value out of the usual range (the
// level is a signed byte) shows all its characters, the sign first, in a smaller
// font; every value of the usual range keeps the design font size.
TEST_F(DisplayTest, EveryReportedValueShowsWhole) {
  struct Case {
    // Selects the set whose panel holds the box; box is the object name used to look it up.
    std::uint8_t ident;
    int frequency;
    int level;
    const char* box;
    const char* text;
    bool designSize;
  };
  const Case cases[] = {
      {0x46, 11000, 99, "E_Freq", "11.000", true},
      {0x46, 11000, 99, "E_Qu", "99", true},
      {0x46, 130, 0, "E_Freq", "130", true},
      {0x46, 65535, -128, "E_Freq", "65.535", true},  // the widest frequency there is
      {0x46, 11000, -128, "E_Qu", "-128", false},
      {0x46, 11000, 127, "E_Qu", "127", false},
      {0x46, 11000, -1, "E_Qu", "-1", true},
      {0x5A, 30000, 63, "E_FreqA", "30,00", true},
      {0x5A, 30000, 63, "E_Att", "31,5", true},
      {0x5A, 500, -10, "E_FreqA", "0-0,5", true},
      {0x5A, 11250, -10, "E_Att", "-5,0", true},
      {0x5A, 11250, 127, "E_Att", "63,5", true},
      {0x5A, 11250, -128, "E_Att", "-64,0", false},
      {0x5A, 11250, -21, "E_Att", "-10,5", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The identity is announced for every case because the table switches between 0x46 and 0x5A,
    // and the panels change only with that flag.
    refresh(c.ident, c.frequency, c.level, 10, 0, true);
    auto* box = m().findChild<TypingEdit*>(QString::fromLatin1(c.box));
    ASSERT_TRUE(box);
    ASSERT_EQ(box->text(), QString::fromUtf8(c.text));
    const int pixels = box->font().pixelSize();
    if (c.designSize) {
      EXPECT_EQ(pixels, TypingEdit::kDesignPixelSize);
    } else {
      EXPECT_LT(pixels, TypingEdit::kDesignPixelSize);
      EXPECT_GE(pixels, 30) << "still readable";
    }
    // All of the text's ink is drawn, none of it cut at the box's left edge: as wide
    // as the same text in a box with room to spare.
    QLineEdit wide(box->text());
    wide.setFont(box->font());
    wide.setPalette(box->palette());
    // Only the width grows; font and palette are copied, so the same glyphs are drawn in the same
    // colour and the two ink widths can be compared.
    wide.resize(4 * box->width(), box->height());
    const auto [left, right] = inkColumns(box);
    const auto [wideLeft, wideRight] = inkColumns(&wide);
    // Ink touching the border would mean cut characters. A box without any ink fails here too,
    // since its left column is -1.
    EXPECT_GT(left, 2);
    EXPECT_LT(right, box->width() - 2);
    // Widths are compared, not positions, because the text may start at another column in the
    // wider box.
    EXPECT_EQ(right - left, wideRight - wideLeft);
  }
}

TEST_F(DisplayTest, DriveCurrentAndKnobInTheTnxSets) {
  for (std::uint8_t ident : {0x5A, 0x30}) {
    refresh(ident, 11000, 0, 116, 42, true);
    EXPECT_EQ(m().P_TNX->L_CurrentTNX->text(), QStringLiteral("42 mA"));
    EXPECT_EQ(m().KnobStep, 116);
    EXPECT_EQ(m().P_TNX->L_Grad->text(), QStringLiteral("90°"));
    // The needle stands at the whole degree of the readout: 116 * 200 / 257 is 90.27, which this
    // tolerance would reject.
    EXPECT_NEAR(m().P_TNX->LNull->rotationAngle(), 90, 1e-3);
    EXPECT_TRUE(m().B_Off->isChecked());
    EXPECT_EQ(m().B_Off->text(), QStringLiteral("On"));

    // Position 0 means off in these sets, even with a frequency of 11000 still reported. It is not
    // taken as a knob step, while the drive current goes on being shown.
    refresh(ident, 11000, 0, 0, 7);
    EXPECT_EQ(m().KnobStep, 116) << "an off report keeps the step";
    EXPECT_FALSE(m().B_Off->isChecked());
    EXPECT_EQ(m().B_Off->text(), QStringLiteral("Off"));
    EXPECT_FALSE(model().deviceOn());
    EXPECT_EQ(m().P_TNX->L_CurrentTNX->text(), QStringLiteral("7 mA"));
  }
}

TEST_F(DisplayTest, ReportsFromTheKdwReachTheScreen) {
  // Goes through the simulator and the real receive path, so the result has to be waited for. The
  // bytes are two reports of three each: 0x0D 0x09 carries the position and 0x0D 0x08 the drive
  // current. Step 232 gives 232 * 200 / 257 = 180.5, shown as 180°.
  rig.sim().sendRaw({0x0D, 0x09, 232, 0x0D, 0x08, 17});
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return m().P_TNX->L_Grad->text() == QStringLiteral("180°"); }, 3000));
  EXPECT_EQ(m().P_TNX->L_CurrentTNX->text(), QStringLiteral("17 mA"));
  EXPECT_EQ(m().KnobStep, 232);
}

// The kept frequency is held within the set's range when the set changes, and only
// then: a QMS that reports 12000 kHz and then 0 (off) is switched on with 12000 again.
TEST(DisplayClamp, OnlyAChangeOfSetHoldsTheKeptFrequency) {
  WindowRig rig(InstrumentSet::Qms);
  TF_TNX& m = rig.main();
  InstrumentModel& model = m.instruments();
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.P_QMS->isVisible(); }, 3000));
  rig.sim().sendSettingReport(12000, 50);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.frequency() == 12000; }, 3000));
  rig.sim().sendSettingReport(0, 50);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.B_Off->isChecked(); }, 3000));
  EXPECT_EQ(model.frequency(), 12000) << "a refresh within the set keeps what was reported";
  EXPECT_EQ(rig.sentBy([&] { QTest::mouseClick(m.B_Off, Qt::LeftButton); }),
            Frames{freqFrame(12000)});
}

// Under each locale a displayed value that the operator leaves unchanged goes out
// as the same value.
class LocaleRoundTrip : public ::testing::TestWithParam<QLocale> {
 protected:
  // As a fixture member it is built before the test body runs, so the windows made there already
  // start under the locale.
  LocaleScope locale_{GetParam()};
};

TEST_P(LocaleRoundTrip, UnchangedDisplayedValuesGoOutUnchanged) {
  {
    // This rig has a block of its own, so it is destroyed before the second one is built.
    WindowRig rig(InstrumentSet::Qms);
    LinkStateTestAccess::reports(rig.link()).DeviceIdent = 0x46;
    // A value whose display has a thousands point: 10.950 reads as ten thousand nine hundred and
    // fifty by German rules but as a little under eleven by US rules. Parsing it by the current
    // locale would send different frames.
    LinkStateTestAccess::reports(rig.link()).ReportedFrequency = 10950;
    LinkStateTestAccess::reports(rig.link()).ReportedLevel = 0;
    TReSync::Invoke(rig.main(), rig.setup());
    QLineEdit* e = rig.main().P_QMS->E_Freq;
    const QString shown = e->text();
    const Frames got = rig.sentBy([&] {
      QTest::mouseClick(e, Qt::LeftButton);
      QTest::keyClick(e, Qt::Key_Return);
    });
    EXPECT_EQ(got, Frames{freqFrame(10950)}) << shown.toStdString();
  }
  WindowRig rig(InstrumentSet::TnxVbk);
  LinkStateTestAccess::reports(rig.link()).DeviceIdent = 0x5A;
  LinkStateTestAccess::reports(rig.link()).ReportedFrequency = 11250;
  // Negative and odd, so both the sign and the half decibel of -3,5 must survive the way through
  // the text.
  LinkStateTestAccess::reports(rig.link()).ReportedLevel = -7;
  TReSync::Invoke(rig.main(), rig.setup());
  VbkPanel& v = *rig.main().P_VBK;
  const QString shown = v.E_FreqA->text() + QStringLiteral(" ") + v.E_Att->text();
  const Frames got = rig.sentBy([&] {
    QTest::mouseClick(v.E_FreqA, Qt::LeftButton);
    QTest::keyClick(v.E_FreqA, Qt::Key_Return);
    QTest::mouseClick(v.E_Att, Qt::LeftButton);
    QTest::keyClick(v.E_Att, Qt::Key_Return);
  });
  // Exactly these two frames in this order: moving from one box to the other must not send
  // anything more.
  EXPECT_EQ(got, (Frames{freqFrame(11250), attFrame(-7)})) << shown.toStdString();
}

// Every number the window shows follows the locale from the first paint on: the design
// texts before any report and the attenuator's text while the bypass is reported.
TEST_P(LocaleRoundTrip, NumbersFollowTheLocaleFromTheStart) {
  WindowRig rig(InstrumentSet::TnxVbk);
  VbkPanel& v = *rig.main().P_VBK;
  // The QMS panel is not shown in this set: its box keeps its design text.
  EXPECT_EQ(rig.main().P_QMS->E_Freq->text(), numtext::kHzText(11000));
  EXPECT_TRUE(v.E_FreqA->text().contains(QLocale().decimalPoint()))
      << v.E_FreqA->text().toStdString();
  rig.main().instruments().bypass(true);  // the KDW then reports the bypass
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.E_FreqA->text() == QStringLiteral("0-30"); }, 3000));
  EXPECT_EQ(v.E_Att->text(), numtext::dbText(0));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleRoundTrip,
    ::testing::Values(QLocale(QLocale::German, QLocale::Germany),
                      QLocale(QLocale::English, QLocale::UnitedStates), QLocale::c()),
    [](const auto& info) {
      // Test name suffixes should be plain letters and digits and must differ from one another, so
      // de_DE becomes deDE.
      return info.param.name().replace(QLatin1Char('_'), QString()).toStdString();
    });

}  // namespace
}  // namespace tomq::test
