// The QMS panel driven by typing, arrows and buttons; the frames the KDW receives.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>
#include <optional>
#include <thread>

#include "panel_harness.h"
#include "panels/number_text.h"
#include "tests/support/link_access.h"

namespace tomq::test {
namespace {

class QmsPanelTest : public ::testing::Test {
 protected:
  QmsPanelTest() : rig(link), win(rig), p(*win.panel) {
    model().adoptRange(kdw::InstrumentSet::Qms);
  }
  LinkState& state() { return link.link(); }
  InstrumentModel& model() { return rig.instruments(); }

  SimLink link{sim::InstrumentSet::Qms};
  PanelRig rig;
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
    // A value held at an end of the range shows what went out; any other stays as typed.
    const bool held = c.sent && (*c.sent == 130 || *c.sent == 11000) &&
                      numtext::readKHz(QString::fromUtf8(c.text)) != c.sent;
    EXPECT_EQ(p.E_Freq->text(), held ? numtext::kHzText(*c.sent) : QString::fromUtf8(c.text))
        << c.text;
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

// A typed value that goes out changed, or not at all, is told: the box shows what went
// out and the note says why, at the box, in its tooltip and through the model's signal.
TEST_F(QmsPanelTest, AChangedValueIsTold) {
  struct NoteCase {
    TypingEdit* box;
    const char* text;
    const char* shown;  // the box's text afterwards
    const char* note;   // empty: nothing told
  };
  const NoteCase cases[] = {
      {p.E_Freq, "12000", "11.000", "11.000 kHz: the QMS's highest"},
      {p.E_Freq, "100", "130", "130 kHz: the QMS's lowest"},
      {p.E_Freq, "7,15", "130", "130 kHz: the QMS's lowest"},
      {p.E_Freq, "715,5", "715", "715 kHz: the QMS tunes in whole kHz"},
      {p.E_Freq, "9.500", "9.500", ""},
      {p.E_Freq, "12a", "12a", "\u201C12a\u201D is not a number: nothing sent"},
      {p.E_Qu, "-5", "0", "0: the quality factor's lowest"},
      {p.E_Qu, "42", "42", ""},
  };
  for (const auto& c : cases) {
    QSignalSpy told(&model(), &InstrumentModel::told);
    link.sentBy([&] { typeAndLeave(c.box, QString::fromUtf8(c.text)); });
    EXPECT_EQ(c.box->text(), QString::fromUtf8(c.shown)) << c.text;
    if (*c.note == 0) {
      EXPECT_EQ(told.count(), 0) << c.text;
      continue;
    }
    ASSERT_EQ(told.count(), 1) << c.text;
    EXPECT_EQ(told.at(0).at(0).toString(), QString::fromUtf8(c.note)) << c.text;
    EXPECT_TRUE(c.box->toolTip().contains(QString::fromUtf8(c.note))) << c.text;
  }
  EXPECT_TRUE(p.E_Freq->toolTip().startsWith(QStringLiteral("Frequency in kHz, 130 to 11.000")));
  EXPECT_TRUE(p.E_Qu->toolTip().startsWith(QStringLiteral("Quality factor, 0 to 99")));
  // Without the link nothing goes out and nothing is told.
  link.goOffline();
  QSignalSpy told(&model(), &InstrumentModel::told);
  typeAndLeave(p.E_Freq, QStringLiteral("12000"));
  EXPECT_EQ(told.count(), 0);
}

TEST_F(QmsPanelTest, TheEditsTakeNoMoreThanTheirLength) {
  link.goOffline();  // nothing goes out, so the boxes keep what was typed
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
    rig.armed = 0;
    const Frames got = link.sentBy([&] { press(c.up ? p.SB_FUp : p.SB_FDown); });
    EXPECT_EQ(got, Frames{freqFrame(c.sent)}) << c.position << " " << c.from;
    EXPECT_EQ(model().frequency(), c.sent);
    EXPECT_EQ(rig.armed, 1) << "the repeat timer is armed after the step";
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
  EXPECT_EQ(rig.armed, 0);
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
