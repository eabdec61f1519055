// The QMS panel driven by typing, arrows and buttons; the frames the KDW receives.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "panel_harness.h"
#include "tests/support/link_access.h"

namespace tomq::test {
namespace {

class QmsPanelTest : public ::testing::Test {
 protected:
  QmsPanelTest() : host(link), win(host), p(*win.panel) {
    host.qms = &p;
    model().adoptRange(kdw::InstrumentSet::Qms);
  }
  LinkState& state() { return link.link(); }
  InstrumentModel& model() { return host.instruments(); }

  SimLink link{sim::InstrumentSet::Qms};
  TestHost host;
  PanelWindow<QmsPanel> win;
  QmsPanel& p;
};

struct TypedCase {
  const char* text;
  std::optional<int> sent;  // nothing sent when empty
};

TEST_F(QmsPanelTest, TypedFrequencyIsReadWithDotAsThousandsAndClamped) {
  const TypedCase cases[] = {{"11.000", 11000}, {"11", 130},           {"1.2.34", std::nullopt},
                             {"9.500", 9500},   {"500", 500},          {"1.5", 130},
                             {"99.999", 11000}, {"abc", std::nullopt}, {"", std::nullopt}};
  for (const auto& c : cases) {
    model().adoptFrequency(4321);
    const Frames got = link.sentBy([&] { typeAndLeave(p.E_Freq, QString::fromUtf8(c.text)); });
    if (c.sent) {
      EXPECT_EQ(got, Frames{freqFrame(*c.sent)}) << c.text;
      EXPECT_EQ(model().frequency(), *c.sent) << c.text;
    } else {
      EXPECT_TRUE(got.empty()) << c.text;
      EXPECT_EQ(model().frequency(), 4321) << c.text;
    }
    EXPECT_EQ(p.E_Freq->text(), QString::fromUtf8(c.text)) << "the edit keeps what was typed";
  }
}

TEST_F(QmsPanelTest, TypedQualityIsClampedIntoItsByte) {
  // "-5" would wrap into the byte 0xFB (251); it goes out as 0.
  const TypedCase cases[] = {{"-5", 0}, {"99", 99},           {"7", 7},
                             {"0", 0},  {"ab", std::nullopt}, {"-", std::nullopt}};
  for (const auto& c : cases) {
    model().adoptQuality(42);
    const Frames got = link.sentBy([&] { typeAndLeave(p.E_Qu, QString::fromUtf8(c.text)); });
    if (c.sent) {
      EXPECT_EQ(got, Frames{stepFrame(*c.sent)}) << c.text;
      EXPECT_EQ(model().quality(), *c.sent) << c.text;
    } else {
      EXPECT_TRUE(got.empty()) << c.text;
      EXPECT_EQ(model().quality(), 42) << c.text;
    }
  }
}

TEST_F(QmsPanelTest, TypingTurnsCrimsonAndLeavingTurnsNavy) {
  EXPECT_FALSE(p.E_Freq->Typing);
  EXPECT_EQ(p.E_Freq->textColour(), kNavy);
  QTest::mouseClick(p.E_Freq, Qt::LeftButton);
  EXPECT_TRUE(p.E_Freq->Typing);
  EXPECT_EQ(p.E_Freq->textColour(), kCrimson);
  // Arrows do not take the focus: the edit stays in its typing state.
  QTest::mousePress(p.SB_FUp, Qt::LeftButton);
  QTest::mouseRelease(p.SB_FUp, Qt::LeftButton);
  EXPECT_TRUE(p.E_Freq->Typing);
  // A click on another edit leaves the first one.
  QTest::mouseClick(p.E_Qu, Qt::LeftButton);
  EXPECT_FALSE(p.E_Freq->Typing);
  EXPECT_EQ(p.E_Freq->textColour(), kNavy);
  EXPECT_TRUE(p.E_Qu->Typing);
  QTest::keyClick(p.E_Qu, Qt::Key_Return);
  EXPECT_FALSE(p.E_Qu->Typing);
}

TEST_F(QmsPanelTest, LeavingWithoutLinkOnlyEndsTyping) {
  link.goOffline();
  model().adoptFrequency(777);
  QTest::mouseClick(p.E_Freq, Qt::LeftButton);
  p.E_Freq->selectAll();
  QTest::keyClicks(p.E_Freq, "9.000");
  QTest::keyClick(p.E_Freq, Qt::Key_Return);
  EXPECT_FALSE(p.E_Freq->Typing);
  EXPECT_EQ(p.E_Freq->textColour(), kNavy);
  EXPECT_EQ(model().frequency(), 777);
  EXPECT_TRUE(link.sentBy([] {}).empty());
}

TEST_F(QmsPanelTest, TheEditsTakeNoMoreThanTheirLength) {
  typeAndLeave(p.E_Freq, QStringLiteral("1234567"));
  EXPECT_EQ(p.E_Freq->text(), QStringLiteral("123456"));
  typeAndLeave(p.E_Qu, QStringLiteral("123"));
  EXPECT_EQ(p.E_Qu->text(), QStringLiteral("12"));
}

struct ArrowCase {
  int position;
  int from;
  bool up;
  int sent;
};

TEST_F(QmsPanelTest, FrequencyArrowsStepByTheSelectedDigitWithinLimits) {
  const ArrowCase cases[] = {{0, 10950, true, 11000}, {0, 180, false, 130},
                             {0, 4567, true, 4667},   {1, 4567, true, 4577},
                             {2, 4567, false, 4566},  {2, 11000, true, 11000}};
  for (const auto& c : cases) {
    p.TB_Freq->setValue(c.position);
    model().adoptFrequency(c.from);
    host.armed = 0;
    const Frames got = link.sentBy([&] { press(c.up ? p.SB_FUp : p.SB_FDown); });
    EXPECT_EQ(got, Frames{freqFrame(c.sent)}) << c.position << " " << c.from;
    EXPECT_EQ(model().frequency(), c.sent);
    EXPECT_EQ(host.armed, 1) << "the repeat timer is armed after the step";
  }
}

TEST_F(QmsPanelTest, QualityArrowsStepAndStayWithin0To99) {
  const ArrowCase cases[] = {
      {0, 95, true, 99}, {0, 5, false, 0}, {1, 50, true, 51}, {1, 0, false, 0}, {0, 42, false, 32}};
  for (const auto& c : cases) {
    p.TB_Qu->setValue(c.position);
    model().adoptQuality(c.from);
    const Frames got = link.sentBy([&] { press(c.up ? p.SB_QUp : p.SB_QDown); });
    EXPECT_EQ(got, Frames{stepFrame(c.sent)}) << c.position << " " << c.from;
    EXPECT_EQ(model().quality(), c.sent);
  }
}

TEST_F(QmsPanelTest, ZeroOutClearsTheDigitsBelowTheStep) {
  const std::tuple<int, int, int> cases[] = {
      {0, 4567, 4500}, {1, 4567, 4560}, {0, 135, 130}, {2, 4567, 4567}};
  for (const auto& [position, from, sent] : cases) {
    p.TB_Freq->setValue(position);
    model().adoptFrequency(from);
    const Frames got = link.sentBy([&] { QTest::mouseClick(p.CB_Zero, Qt::LeftButton); });
    EXPECT_EQ(got, Frames{freqFrame(sent)}) << position << " " << from;
  }
}

TEST_F(QmsPanelTest, QuickButtonsSend99And0AndLeaveTheEdit) {
  p.E_Qu->setText(QStringLiteral("42"));
  EXPECT_EQ(link.sentBy([&] { QTest::mouseClick(p.CB_99, Qt::LeftButton); }),
            Frames{stepFrame(99)});
  EXPECT_EQ(model().quality(), 99);
  EXPECT_EQ(link.sentBy([&] { QTest::mouseClick(p.CornerButton2, Qt::LeftButton); }),
            Frames{stepFrame(0)});
  EXPECT_EQ(model().quality(), 0);
  EXPECT_EQ(p.E_Qu->text(), QStringLiteral("42"));
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// An arrow acts on its press and a corner button on its click before either paints
// its new look, so the frame is not held up by the painting.
TEST_F(QmsPanelTest, ButtonsActBeforeTheyRepaint) {
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{p.SB_FUp, p.CB_99}) {
    QTest::qWait(20);  // earlier repaints are done
    PaintCounter counter;
    b->installEventFilter(&counter);
    int paintsWhenActed = -1;
    // Connected after the panel's own handler, so it runs right after it.
    auto after = [&] { paintsWhenActed = counter.paints; };
    const auto c1 = QObject::connect(b, &QAbstractButton::pressed, after);
    const auto c2 = QObject::connect(b, &QAbstractButton::clicked, after);
    const bool isArrow = b == p.SB_FUp;
    const Frames sent = link.sentBy([&] {
      if (isArrow) {
        QTest::mousePress(b, Qt::LeftButton);
        const int atPress = paintsWhenActed;
        QTest::mouseRelease(b, Qt::LeftButton);
        paintsWhenActed = atPress;
      } else {
        QTest::mousePress(b, Qt::LeftButton);
        QTest::qWait(20);
        counter.paints = 0;  // the pressed look is painted; the click comes on release
        QTest::mouseRelease(b, Qt::LeftButton);
      }
    });
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    EXPECT_FALSE(sent.empty()) << b->objectName().toStdString();
    EXPECT_EQ(paintsWhenActed, 0) << b->objectName().toStdString();
    QTest::qWait(20);
    EXPECT_GT(counter.paints, 0) << b->objectName().toStdString()
                                 << ": the new look is painted after all";
    b->removeEventFilter(&counter);
  }
}

TEST_F(QmsPanelTest, WithoutLinkArrowsAndButtonsDoNothing) {
  link.goOffline();
  model().adoptFrequency(5000);
  model().adoptQuality(50);
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
           p.SB_FUp, p.SB_FDown, p.SB_QUp, p.SB_QDown, p.CB_Zero, p.CB_99, p.CornerButton2}) {
    press(b);
  }
  EXPECT_EQ(model().frequency(), 5000);
  EXPECT_EQ(model().quality(), 50);
  EXPECT_EQ(host.armed, 0);
  EXPECT_TRUE(link.sentBy([] {}).empty());
}

// The KDW closes the connection; nothing has read from the client since, so it still
// says connected and the next write fails. The panel drops the error (no word to the
// operator, nothing retried) and keeps the value; once the link is back, the next
// action simply sends again, and the failed frame does not come with it.
TEST_F(QmsPanelTest, WriteFailingWhileConnectedIsDroppedAndTheNextActionSendsAgain) {
  link.sim().dropConnection();
  bool failed = false;
  for (int i = 0; i < 200 && !failed; ++i) {  // until the closed connection refuses writes
    std::lock_guard lock(LinkStateTestAccess::clientLock(state()));
    try {
      LinkStateTestAccess::client(state())->Write(
          std::vector<std::uint8_t>{wire::kCommandLead, wire::kOpenLink, 0});
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } catch (const LinkError&) {
      failed = true;
    }
  }
  ASSERT_TRUE(failed);
  {
    std::lock_guard lock(LinkStateTestAccess::clientLock(state()));
    ASSERT_TRUE(LinkStateTestAccess::client(state())->Connected());
  }
  typeAndLeave(p.E_Freq, "9.500");  // its write fails
  EXPECT_EQ(model().frequency(), 9500);
  link.goOffline();  // what the receive task does after a link failure
  link.connect();
  EXPECT_EQ(link.sentBy([&] { typeAndLeave(p.E_Freq, "9.600"); }), Frames{freqFrame(9600)});
}

}  // namespace
}  // namespace tomq::test
