// The main window's power switch, repeat timer and shared frequency arrow, with the
// real windows linked to the simulated KDW.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "panel_harness.h"
#include "window_rig.h"

namespace tomq::test {
namespace {

using sim::InstrumentSet;

struct PowerCase {
  InstrumentSet set;
  bool on;
  int frequency;
  int knobStep;
  Frame sent;
};

TEST(PowerSwitch, AsksForTheOppositeOfWhatTheInstrumentReports) {
  const PowerCase cases[] = {
      {InstrumentSet::Qms, true, 11000, 0, {0x0D, 0xB0, 0x00, 0x00}},
      {InstrumentSet::Qms, false, 11000, 0, {0x0D, 0xB0, 0xF8, 0x2A}},
      {InstrumentSet::TnxAlone, false, 0, 0, {0x0D, 0xB2, 0x01}},
      {InstrumentSet::TnxAlone, true, 0, 77, {0x0D, 0xB2, 0x00}},
      {InstrumentSet::TnxVbk, false, 12000, 77, {0x0D, 0xB2, 77}},
  };
  for (const auto& c : cases) {
    WindowRig rig(c.set);
    const Frames got = rig.sentBy([&] {
      rig.link().DeviceOn = c.on;
      rig.link().FrequencyValue = c.frequency;
      rig.main().KnobStep = c.knobStep;
      QTest::mouseClick(rig.main().B_Off, Qt::LeftButton);
    });
    EXPECT_EQ(got, Frames{c.sent}) << static_cast<int>(c.set) << " on " << c.on;
    EXPECT_EQ(rig.link().DeviceOn, c.on) << "the switch itself changes nothing";
  }
}

TEST(PowerSwitch, SendsNothingWithoutLink) {
  WindowRig rig(InstrumentSet::TnxAlone);
  rig.linkDown();
  rig.sim().clearReceived();
  QTest::mouseClick(rig.main().B_Off, Qt::LeftButton);
  rig.linkUp();
  const auto cmds = rig.sim().commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].command, wire::kOpenLink);
}

TEST(SharedArrow, FollowsTheVisiblePanel) {
  {
    WindowRig rig(InstrumentSet::Qms);
    rig.main().P_QMS->TB_Freq->setValue(2);
    rig.link().FrequencyValue = 5000;
    EXPECT_EQ(rig.sentBy([&] { press(rig.main().P_QMS->SB_FUp); }), Frames{freqFrame(5001)});
  }
  WindowRig rig(InstrumentSet::TnxVbk);
  rig.main().P_VBK->TB_FreqA->setValue(3);
  rig.link().FrequencyValue = 5000;
  EXPECT_EQ(rig.sentBy([&] { press(rig.main().P_VBK->SB_FDownA); }), Frames{freqFrame(4990)});
}

class RepeatTimer : public ::testing::Test {
 protected:
  // Arrival times (ms after the press) of the frames while `button` is held for
  // `holdMs`, watched until `watchMs`.
  std::vector<qint64> holdAndWatch(QAbstractButton* button, int holdMs, int watchMs) {
    rig.sim().clearReceived();
    std::vector<qint64> times;
    QElapsedTimer clock;
    clock.start();
    QTest::mousePress(button, Qt::LeftButton);
    bool held = true;
    while (clock.elapsed() < watchMs) {
      if (held && clock.elapsed() >= holdMs) {
        QTest::mouseRelease(button, Qt::LeftButton);
        held = false;
      }
      QTest::qWait(2);
      const auto n = commandsOf(wire::kSetFrequency);
      while (times.size() < n) times.push_back(clock.elapsed());
    }
    return times;
  }
  std::size_t commandsOf(std::uint8_t command) {
    std::size_t n = 0;
    for (const auto& c : rig.sim().commands()) n += c.command == command;
    return n;
  }

  WindowRig rig{InstrumentSet::Qms};
};

TEST_F(RepeatTimer, HeldArrowRepeatsAfter1000MsThenEvery200Ms) {
  const auto times = holdAndWatch(rig.main().P_QMS->SB_FUp, 1500, 1900);
  ASSERT_EQ(times.size(), 4u);
  const qint64 expected[] = {0, 1000, 1200, 1400};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(times[i], expected[i], 100) << "step " << i;
  }
  EXPECT_FALSE(rig.main().Timer1->isActive()) << "the first tick after the release stops it";
}

TEST_F(RepeatTimer, ShortClickSendsOneStep) {
  const auto times = holdAndWatch(rig.main().P_QMS->SB_FDown, 100, 1300);
  EXPECT_EQ(times.size(), 1u);
  EXPECT_FALSE(rig.main().Timer1->isActive());
}

TEST_F(RepeatTimer, KeepsTickingFastWhileTheSetupDialogIsOpen) {
  rig.setup().show();
  press(rig.main().P_QMS->SB_QUp);
  TF_TNX& m = rig.main();
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.Timer1->interval() == 10; }, 2000));
  QTest::qWait(100);
  EXPECT_TRUE(m.Timer1->isActive());
  rig.setup().hide();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !m.Timer1->isActive(); }, 500));
}

TEST_F(RepeatTimer, ServesOnlyTheFirstHeldArrowInTableOrder) {
  TF_TNX& m = rig.main();
  m.P_QMS->TB_Freq->setValue(2);
  m.P_QMS->TB_Qu->setValue(1);
  rig.link().FrequencyValue = 5000;
  rig.link().QualityValue = 50;
  m.P_QMS->SB_QUp->setDown(true);
  m.P_QMS->SB_FDown->setDown(true);
  const Frames got = rig.sentBy([&] { m.Timer1Timer(); });
  EXPECT_EQ(got, Frames{freqFrame(4999)});
  EXPECT_EQ(m.Timer1->interval(), 200);
  m.P_QMS->SB_FDown->setDown(false);
  EXPECT_EQ(rig.sentBy([&] { m.Timer1Timer(); }), Frames{stepFrame(51)});
  m.P_QMS->SB_QUp->setDown(false);
  m.Timer1Timer();
  EXPECT_FALSE(m.Timer1->isActive());
}

TEST_F(RepeatTimer, HeldArrowWithoutLinkSendsNothingAndKeepsTheInterval) {
  TF_TNX& m = rig.main();
  press(m.P_QMS->SB_FUp);
  ASSERT_TRUE(m.Timer1->isActive());
  rig.linkDown();
  rig.sim().clearReceived();
  m.P_QMS->SB_FUp->setDown(true);
  m.Timer1Timer();
  EXPECT_EQ(m.Timer1->interval(), 200);
  m.P_QMS->SB_FUp->setDown(false);
  rig.linkUp();
  const auto cmds = rig.sim().commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].command, wire::kOpenLink);
}

}  // namespace
}  // namespace tomq::test
