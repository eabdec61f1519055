// The main window's power switch, repeat timer and shared frequency arrow, with the
// real windows linked to the simulated KDW.
#include <gtest/gtest.h>

#include <QSignalBlocker>
#include <QTest>
#include <chrono>

#include "app/map_glue.h"
#include "map/map_view.h"
#include "map/map_window.h"
#include "panel_harness.h"
#include "tests/support/link_access.h"
#include "window_rig.h"

namespace tomq::test {
namespace {

using sim::InstrumentSet;

// One row of the power switch table: the state the model adopts before the click and the one frame
// the click must send. A row leaves at 0 what its set does not use for that frame.
struct PowerCase {
  InstrumentSet set;
  bool on;
  int frequency;
  int knobStep;
  // The whole frame. In the QMS rows its last two bytes are the frequency, low byte first: 11000
  // is 0x2AF8 and goes out as F8 2A.
  Frame sent;
};

TEST(PowerSwitch, AsksForTheOppositeOfWhatTheInstrumentReports) {
  // Switching off sends zero, whatever the frequency or knob step: 11000 gives 00 00 and step 77
  // gives 00. Switching on sends the frequency to a QMS and the knob step to a TNX, where step 0
  // goes out as 1 so that the frame still means on.
  const PowerCase cases[] = {
      {InstrumentSet::Qms, true, 11000, 0, {0x0D, 0xB0, 0x00, 0x00}},
      {InstrumentSet::Qms, false, 11000, 0, {0x0D, 0xB0, 0xF8, 0x2A}},
      {InstrumentSet::TnxAlone, false, 0, 0, {0x0D, 0xB2, 0x01}},
      {InstrumentSet::TnxAlone, true, 0, 77, {0x0D, 0xB2, 0x00}},
      {InstrumentSet::TnxVbk, false, 12000, 77, {0x0D, 0xB2, 77}},
  };
  for (const auto& c : cases) {
    WindowRig rig(c.set);
    // Adopting the state happens inside the recorded step, so a frame sent by the adopting itself
    // would fail the comparison too.
    const Frames got = rig.sentBy([&] {
      rig.model().adoptPower(c.on);
      rig.model().adoptFrequency(c.frequency);
      rig.main().KnobStep = c.knobStep;
      QTest::mouseClick(rig.main().B_Off, Qt::LeftButton);
    });
    EXPECT_EQ(got, Frames{c.sent}) << static_cast<int>(c.set) << " on " << c.on;
    EXPECT_EQ(rig.model().deviceOn(), c.on) << "the switch itself changes nothing";
  }
}

TEST(PowerSwitch, SendsNothingWithoutLink) {
  WindowRig rig(InstrumentSet::TnxAlone);
  rig.linkDown();
  // Cleared once the link is down, so the log starts without the commands of the rig's first
  // connection.
  rig.sim().clearReceived();
  QTest::mouseClick(rig.main().B_Off, Qt::LeftButton);
  rig.linkUp();
  const auto cmds = rig.sim().commands();
  // Reconnecting sends one open-link command. A click kept back and sent late would show here as a
  // second command.
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].command, wire::kOpenLink);
}

// The open map shows a report as soon as the model has taken it, from the model's
// change signal alone: no event (and so no timer) is processed between the report
// and the check.
TEST(MapFollows, AReportTheModelTookWithoutATimer) {
  WindowRig rig(InstrumentSet::TnxVbk);
  rig.windows().mapGlue->openMap();
  MapWindow* map = rig.windows().mapGlue->mapWindow();
  ASSERT_TRUE(map && QTest::qWaitForWindowExposed(map));
  rig.linkDown();  // no report comes from the KDW from here on
  QCoreApplication::processEvents();
  for (const int step : {58, 116, 0}) {
    LinkStateTestAccess::reports(rig.link()).ReportedPosition = step;
    rig.model().takeReports();
    const QString shown = map->view->accessibleDescription();
    if (step == 0) {
      EXPECT_TRUE(shown.contains("No TNX direction reported")) << shown.toStdString();
    } else {
      // Step 58 is the axis 45 degrees, 116 the axis 90 degrees (north offset 0).
      const QString axis = step == 58 ? QStringLiteral("45.0") : QStringLiteral("90.0");
      EXPECT_TRUE(shown.contains("TNX axis " + axis)) << shown.toStdString();
    }
  }
}

TEST(SharedArrow, FollowsTheVisiblePanel) {
  {
    // The block ends this rig and its window before the next is built. Slider position 2 steps the
    // QMS by 1, from 5000 to 5001; position 3 steps the VBK below by 10, from 5000 to 4990.
    WindowRig rig(InstrumentSet::Qms);
    rig.main().P_QMS->TB_Freq->setValue(2);
    rig.model().adoptFrequency(5000);
    EXPECT_EQ(rig.sentBy([&] { press(rig.main().P_QMS->SB_FUp); }), Frames{freqFrame(5001)});
  }
  WindowRig rig(InstrumentSet::TnxVbk);
  rig.main().P_VBK->TB_FreqA->setValue(3);
  rig.model().adoptFrequency(5000);
  EXPECT_EQ(rig.sentBy([&] { press(rig.main().P_VBK->SB_FDownA); }), Frames{freqFrame(4990)});
}

class RepeatTimer : public ::testing::Test {
 protected:
  std::size_t commandsOf(std::uint8_t command) {
    std::size_t n = 0;
    for (const auto& c : rig.sim().commands()) n += c.command == command;
    return n;
  }
  bool frames(std::size_t n) {
    // Waiting for at least n and then checking for exactly n makes a surplus frame fail at once
    // instead of running into the timeout.
    return QTest::qWaitFor([&] { return commandsOf(wire::kSetFrequency) >= n; }, 3000) &&
           commandsOf(wire::kSetFrequency) == n;
  }

  WindowRig rig{InstrumentSet::Qms};
};

// The timer's ticks are made by hand (its own are blocked), so the verdict rests on
// the order of press, ticks and release, not on how fast the machine is.
TEST_F(RepeatTimer, HeldArrowRepeatsAfter1000MsThenEvery200Ms) {
  TF_TNX& m = rig.main();
  QAbstractButton* up = m.P_QMS->SB_FUp;
  rig.sim().clearReceived();
  // Blocking its signals leaves the timer itself running, so isActive() and interval() still show
  // what the window set.
  QSignalBlocker ticksByHand(m.Timer1);
  QTest::mousePress(up, Qt::LeftButton);
  ASSERT_TRUE(frames(1)) << "the press sends at once";
  EXPECT_TRUE(m.Timer1->isActive());
  EXPECT_EQ(m.Timer1->interval(), 1000);
  for (std::size_t tick = 1; tick <= 3; ++tick) {
    m.Timer1Timer();
    ASSERT_TRUE(frames(1 + tick)) << "tick " << tick;
    EXPECT_EQ(m.Timer1->interval(), 200);
  }
  QTest::mouseRelease(up, Qt::LeftButton);
  m.Timer1Timer();
  EXPECT_FALSE(m.Timer1->isActive()) << "the first tick after the release stops it";
  // The press and three ticks made four commands; a fifth could only come from the tick after the
  // release.
  EXPECT_FALSE(rig.sim().waitForCommands(5, std::chrono::milliseconds(200)));
}

TEST_F(RepeatTimer, ShortClickSendsOneStep) {
  TF_TNX& m = rig.main();
  QAbstractButton* down = m.P_QMS->SB_FDown;
  rig.sim().clearReceived();
  QSignalBlocker ticksByHand(m.Timer1);
  QTest::mousePress(down, Qt::LeftButton);
  QTest::mouseRelease(down, Qt::LeftButton);
  // The arrow is already up, so this tick stops the timer without adding a step to the one the
  // press sent.
  m.Timer1Timer();
  EXPECT_FALSE(m.Timer1->isActive());
  EXPECT_TRUE(frames(1));
  EXPECT_FALSE(rig.sim().waitForCommands(2, std::chrono::milliseconds(200)));
}

TEST_F(RepeatTimer, KeepsTickingFastWhileTheSetupDialogIsOpen) {
  rig.setup().show();
  press(rig.main().P_QMS->SB_QUp);
  TF_TNX& m = rig.main();
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.Timer1->interval() == 10; }, 2000));
  // About ten ticks at 10 ms: the timer must outlast them while the dialog is visible, and stop
  // once it is hidden.
  QTest::qWait(100);
  EXPECT_TRUE(m.Timer1->isActive());
  rig.setup().hide();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !m.Timer1->isActive(); }, 500));
}

TEST_F(RepeatTimer, ServesOnlyTheFirstHeldArrowInTableOrder) {
  TF_TNX& m = rig.main();
  m.P_QMS->TB_Freq->setValue(2);
  m.P_QMS->TB_Qu->setValue(1);
  rig.model().adoptFrequency(5000);
  rig.model().adoptQuality(50);
  // setDown() emits no pressed signal, so nothing is sent until the tick. The quality arrow goes
  // down first, yet the frequency arrow is served first: the order of pressing does not count.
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
  QSignalBlocker ticksByHand(m.Timer1);
  // The press's step has reached the KDW before the link goes down, so that only what
  // follows is counted.
  EXPECT_EQ(rig.sentBy([&] { press(m.P_QMS->SB_FUp); }).size(), 1u);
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
