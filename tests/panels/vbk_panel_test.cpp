// The VBK panel driven by typing, arrows and buttons; the frames the KDW receives.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <optional>

#include "panel_harness.h"

namespace tomq::test {
namespace {

// Types into the VBK panel's edits, presses its arrows and buttons, and compares the frames the
// simulated KDW received with the value left in the model. The model holds the frequency in kHz
// and the attenuator in half-dB steps; the constructor puts it on the VBK's range before each test
// body. The usual pattern is to seed the model with an adopt call, act inside link.sentBy and then
// check both sides, so that a frame and a model value that disagree show up.
class VbkPanelTest : public ::testing::Test {
 protected:
  VbkPanelTest() : rig(link), win(rig), p(*win.panel) {
    model().adoptRange(kdw::InstrumentSet::TnxVbk);
  }
  InstrumentModel& model() { return rig.instruments(); }

  // Each member is built from the one before it: rig from link, win from rig, and p refers to the
  // panel inside win. Reordering them would use a member before its construction.
  SimLink link{sim::InstrumentSet::TnxVbk};
  PanelRig rig;
  PanelWindow<VbkPanel> win;
  VbkPanel& p;
};

// sent is in the unit of the frame, kHz or half-dB steps, and is empty when the text must send
// nothing.
struct TypedCase {
  const char* text;
  std::optional<int> sent;
};

TEST_F(VbkPanelTest, TypedFrequencyIsReadAsMHzWithDecimalComma) {
  // Values are cut to steps of 10 kHz and held within 490 to 30010: "1,234" is 1234 kHz and goes
  // out as 1230, "0,1" is 100 kHz and goes out as 490. A dot makes the text unreadable here.
  const TypedCase cases[] = {{"11,25", 11250},
                             {"11,5", 11500},
                             {"30", 30000},
                             {"1,234", 1230},
                             {",5", 500},
                             {"0,1", 490},
                             {"11,", 11000},
                             {"11", 11000},
                             {"99", 30010},
                             {"11.00", std::nullopt},
                             {"0-30", std::nullopt},
                             {"0-0,5", std::nullopt}};
  for (const auto& c : cases) {
    // 4321 is none of the expected values, so a rejected text that still touched the model would
    // be noticed.
    model().adoptFrequency(4321);
    const Frames got = link.sentBy([&] { typeAndLeave(p.E_FreqA, QString::fromUtf8(c.text)); });
    if (c.sent) {
      EXPECT_EQ(got, Frames{freqFrame(*c.sent)}) << c.text;
      EXPECT_EQ(model().frequency(), *c.sent) << c.text;
    } else {
      EXPECT_TRUE(got.empty()) << c.text;
      EXPECT_EQ(model().frequency(), 4321) << c.text;
    }
  }
}

TEST_F(VbkPanelTest, TypedAttenuatorIsReadInHalfDbStepsAndKeptInItsByte) {
  // 99 dB would be 198 half-dB steps, which the byte carries as -29 dB; typed values
  // are kept within what "Min" and "Max" send.
  const TypedCase cases[] = {{"12,5", 25}, {"12,3", 24},        {"12,7", 25},
                             {"12", 24},   {"-2,5", -5},        {"99", 99},
                             {"-99", -99}, {"0,0", 0},          {"12,", 24},
                             {"49,5", 99}, {"x", std::nullopt}, {"12.5", std::nullopt}};
  // Fractions of a half-dB step are cut: "12,3" is 24.6 steps and goes out as 24, "12,7" is 25.4
  // and goes out as 25.
  for (const auto& c : cases) {
    model().adoptAttenuator(7);
    const Frames got = link.sentBy([&] { typeAndLeave(p.E_Att, QString::fromUtf8(c.text)); });
    if (c.sent) {
      EXPECT_EQ(got, Frames{attFrame(*c.sent)}) << c.text;
      EXPECT_EQ(model().attenuator(), *c.sent) << c.text;
    } else {
      EXPECT_TRUE(got.empty()) << c.text;
      EXPECT_EQ(model().attenuator(), 7) << c.text;
    }
  }
  // Negative steps travel in two's complement: 256 - 5 = 251 = 0xFB.
  EXPECT_EQ(attFrame(-5), (Frame{0x0D, 0xB4, 0xFB}));
}

// A typed value that goes out changed, or not at all, is told with what went out.
TEST_F(VbkPanelTest, AChangedValueIsTold) {
  struct NoteCase {
    TypingEdit* box;
    const char* text;
    const char* shown;
    const char* note;  // empty: nothing told
  };
  // A changed value is written back as it was sent: "7,105" is cut to 7100 kHz and reads "7,10",
  // while "60" is 120 half-dB steps, held at 99 and shown as "49,5".
  const NoteCase cases[] = {
      {p.E_FreqA, "7,105", "7,10", "7,10 MHz: the VBK tunes in steps of 0,01 MHz"},
      {p.E_FreqA, "40", "30,01", "30,01 MHz: the VBK's highest"},
      {p.E_FreqA, "0,1", "0,49", "0,49 MHz: the VBK's lowest"},
      {p.E_FreqA, "7,15", "7,15", ""},
      {p.E_FreqA, "0-30", "0-30", ""},  // the bypass's own text sends nothing, silently
      {p.E_FreqA, "7.15", "7.15", "\u201C7.15\u201D is not a number: nothing sent"},
      {p.E_Att, "12,3", "12,0", "12,0 dB: the attenuator steps by 0,5 dB"},
      {p.E_Att, "60", "49,5", "49,5 dB: the attenuator's highest"},
      {p.E_Att, "12,5", "12,5", ""},
  };
  for (const auto& c : cases) {
    // The spy records only signals emitted after its creation, so it is made before the typing,
    // and a new one per case starts its count at zero.
    QSignalSpy told(&model(), &InstrumentModel::told);
    link.sentBy([&] { typeAndLeave(c.box, QString::fromUtf8(c.text)); });
    EXPECT_EQ(c.box->text(), QString::fromUtf8(c.shown)) << c.text;
    if (*c.note == 0) {
      EXPECT_EQ(told.count(), 0) << c.text;
      continue;
    }
    // ASSERT rather than EXPECT, because at(0) below needs a recorded signal.
    ASSERT_EQ(told.count(), 1) << c.text;
    EXPECT_EQ(told.at(0).at(0).toString(), QString::fromUtf8(c.note)) << c.text;
  }
  EXPECT_TRUE(p.E_FreqA->toolTip().startsWith(QStringLiteral("Frequency in MHz, 0,49 to 30,01")));
  EXPECT_TRUE(p.E_Att->toolTip().startsWith(QStringLiteral("Attenuator in dB, -49,5 to 49,5")));
}

TEST_F(VbkPanelTest, StepSelectorSkipsTheCommaPosition) {
  p.TB_FreqA->setValue(1);
  EXPECT_EQ(p.TB_FreqA->value(), 2);
  // Position 1 must also lead to 2 when it is reached from above, not on to 0.
  p.TB_FreqA->setValue(3);
  p.TB_FreqA->setValue(1);
  EXPECT_EQ(p.TB_FreqA->value(), 2);
  p.TB_FreqA->setValue(0);
  EXPECT_EQ(p.TB_FreqA->value(), 0);
}

TEST_F(VbkPanelTest, FrequencyArrowsStepByTheSelectedDigitWithinLimits) {
  // Positions 0, 2 and 3 step by 1000, 100 and 10 kHz. At the ends the result is held: 29500 +
  // 1000 goes out as 30010, and 1000 - 1000 as 490.
  const std::tuple<int, int, bool, int> cases[] = {
      {0, 11000, true, 12000},  {2, 11000, true, 11100}, {3, 11000, true, 11010},
      {3, 11000, false, 10990}, {0, 29500, true, 30010}, {0, 1000, false, 490}};
  for (const auto& [position, from, up, sent] : cases) {
    p.TB_FreqA->setValue(position);
    model().adoptFrequency(from);
    rig.armed = 0;
    QAbstractButton* arrow =
        up ? p.SB_FUpA : p.SB_FDownA;  // a lambda of older compilers cannot capture a binding
    const Frames got = link.sentBy([&] { press(arrow); });
    EXPECT_EQ(got, Frames{freqFrame(sent)}) << position << " " << from;
    EXPECT_EQ(rig.armed, 1);
  }
}

TEST_F(VbkPanelTest, ZeroOutClearsTheDigitsBelowTheStep) {
  // The digits are cleared first and the range applied after: 700 at position 0 becomes 0 and goes
  // out as 490.
  const std::tuple<int, int, int> cases[] = {
      {0, 11250, 11000}, {2, 11250, 11200}, {3, 11255, 11250}, {0, 700, 490}, {2, 500, 500}};
  for (const auto& [position, from, sent] : cases) {
    p.TB_FreqA->setValue(position);
    model().adoptFrequency(from);
    const Frames got = link.sentBy([&] { QTest::mouseClick(p.CB_ZeroA, Qt::LeftButton); });
    EXPECT_EQ(got, Frames{freqFrame(sent)}) << position << " " << from;
  }
}

TEST_F(VbkPanelTest, AttenuatorArrowsAndExtremes) {
  // The arrows stay within -10 to 63, while CB_Max and CB_0 go to 99 and -99. An up press from 99
  // therefore comes down to 63, and a press at a limit still sends its frame.
  const std::tuple<QAbstractButton*, int, int> cases[] = {
      {p.SB_AttUp, 62, 63}, {p.SB_AttUp, 63, 63}, {p.SB_AttDown, -9, -10}, {p.SB_AttDown, -10, -10},
      {p.SB_AttUp, 99, 63}, {p.CB_Max, 0, 99},    {p.CB_0, 0, -99}};
  for (const auto& [button, from, sent] : cases) {
    model().adoptAttenuator(from);
    QAbstractButton* b = button;  // a lambda of older compilers cannot capture a binding
    const Frames got = link.sentBy([&] { press(b); });
    EXPECT_EQ(got, Frames{attFrame(sent)}) << button->objectName().toStdString() << " " << from;
  }
  // The two extremes as bytes: 99 is 0x63, and -99 is 256 - 99 = 157 = 0x9D.
  EXPECT_EQ(attFrame(99), (Frame{0x0D, 0xB4, 0x63}));
  EXPECT_EQ(attFrame(-99), (Frame{0x0D, 0xB4, 0x9D}));
}

TEST_F(VbkPanelTest, BypassLatchesAndReleasesAndBlocksTheAttenuatorButtons) {
  model().adoptFrequency(12340);
  Frames got = link.sentBy([&] { QTest::mouseClick(p.CB_By, Qt::LeftButton); });
  EXPECT_EQ(got, Frames{freqFrame(30010)});
  EXPECT_TRUE(p.CB_By->latched());
  EXPECT_TRUE(p.CB_By->isChecked());
  // The bypass sends 30010 without storing it, so the tuned frequency is still there for the
  // release.
  EXPECT_EQ(model().frequency(), 12340);

  model().adoptAttenuator(10);
  got = link.sentBy([&] {
    for (QAbstractButton* b :
         std::initializer_list<QAbstractButton*>{p.SB_AttUp, p.SB_AttDown, p.CB_Max, p.CB_0}) {
      press(b);
    }
  });
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(model().attenuator(), 10);
  EXPECT_EQ(rig.armed, 0);
  // The typed attenuator still goes out.
  EXPECT_EQ(link.sentBy([&] { typeAndLeave(p.E_Att, QStringLiteral("3")); }), Frames{attFrame(6)});
  // Frequency arrows work whatever the latch shows.
  p.TB_FreqA->setValue(3);
  // The step starts from the stored 12340, not from the 30010 sent for the bypass.
  EXPECT_EQ(link.sentBy([&] { press(p.SB_FUpA); }), Frames{freqFrame(12350)});

  got = link.sentBy([&] { QTest::mouseClick(p.CB_By, Qt::LeftButton); });
  // The release sends the model's current frequency, including the arrow step made while latched,
  // not the one from before the bypass.
  EXPECT_EQ(got, Frames{freqFrame(12350)});
  EXPECT_FALSE(p.CB_By->latched());
  EXPECT_FALSE(p.CB_By->isChecked());
}

TEST_F(VbkPanelTest, LowBandSends500WhateverTheLatch) {
  for (bool latched : {false, true}) {
    // Sets the latch through the model instead of a click, which would send a frame of its own.
    rig.instruments().adoptBypass(latched);
    ASSERT_EQ(p.CB_By->latched(), latched);
    model().adoptFrequency(12000);
    EXPECT_EQ(link.sentBy([&] { QTest::mouseClick(p.CB_TP, Qt::LeftButton); }),
              Frames{freqFrame(500)});
    EXPECT_EQ(model().frequency(), 500);
    EXPECT_EQ(p.CB_By->latched(), latched);
  }
  // The latch is still set from the second round. 500 has no digits below the 100 kHz step, so it
  // goes out unchanged.
  p.TB_FreqA->setValue(2);
  EXPECT_EQ(link.sentBy([&] { QTest::mouseClick(p.CB_ZeroA, Qt::LeftButton); }),
            Frames{freqFrame(500)});
}

TEST_F(VbkPanelTest, WithoutLinkOnlyTheLatchChanges) {
  link.goOffline();
  model().adoptFrequency(12000);
  model().adoptAttenuator(4);
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
           p.SB_FUpA, p.SB_FDownA, p.SB_AttUp, p.SB_AttDown, p.CB_ZeroA, p.CB_Max, p.CB_0}) {
    press(b);
  }
  typeAndLeave(p.E_FreqA, QStringLiteral("20"));
  typeAndLeave(p.E_Att, QStringLiteral("20"));
  EXPECT_EQ(model().frequency(), 12000);
  EXPECT_EQ(model().attenuator(), 4);
  QTest::mouseClick(p.CB_By, Qt::LeftButton);
  EXPECT_TRUE(p.CB_By->latched());
  // Unlike the arrows and the typed values, this button stores its 500 in the model even without
  // the link.
  QTest::mouseClick(p.CB_TP, Qt::LeftButton);
  EXPECT_EQ(model().frequency(), 500);
  EXPECT_EQ(rig.armed, 0);
  // The empty action shows that nothing pressed or typed offline was kept for later sending.
  EXPECT_TRUE(link.sentBy([] {}).empty());
}

TEST_F(VbkPanelTest, NamedControlsAndTexts) {
  const std::pair<const char*, const char*> texts[] = {{"CB_ZeroA", "Zero Out"},
                                                       {"CB_Max", "Max"},
                                                       {"CB_0", "Min"},
                                                       {"CB_By", "Bypass 0 - 30"},
                                                       {"CB_TP", "0 - 0,5"}};
  for (const auto& [name, text] : texts) {
    auto* b = p.findChild<QAbstractButton*>(name);
    // Stops the test when the name is not found, since b is dereferenced next.
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(b->text(), QString::fromUtf8(text));
  }
  for (const char* name : {"E_FreqA", "E_Att", "SB_FUpA", "SB_FDownA", "SB_AttUp", "SB_AttDown",
                           "TB_FreqA", "Label9", "Label10", "Label12"}) {
    EXPECT_NE(p.findChild<QWidget*>(name), nullptr) << name;
  }
  // Four positions, 0 to 3, of which 1 stands for the comma and cannot be selected.
  EXPECT_EQ(p.TB_FreqA->maximum(), 3);
}

}  // namespace
}  // namespace tomq::test
