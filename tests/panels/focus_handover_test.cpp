// The operator's place in the panels when the KDW's instrument set changes under it:
// a value typed or held for one instrument never reaches another, and a focus the
// toolkit hands over does not count as the operator entering a box.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdint>
#include <functional>

#include "panel_harness.h"
#include "window_rig.h"

namespace tomq::test {
namespace {

using sim::InstrumentSet;

bool showsSet(TF_TNX& w, InstrumentSet s) {
  const bool q = w.P_QMS->isVisible(), t = w.P_TNX->isVisible(), v = w.P_VBK->isVisible();
  if (s == InstrumentSet::Qms) return q && !t && !v;
  if (s == InstrumentSet::TnxVbk) return !q && t && v;
  return !q && t && !v;
}

// The KDW reports another set on the live link.
void changeLive(WindowRig& rig, InstrumentSet s) {
  rig.sim().setInstrumentSet(s);
  ASSERT_TRUE(QTest::qWaitFor([&] { return showsSet(rig.main(), s); }, 5000));
}

// The link drops and the KDW comes back as another set.
void comeBackAs(WindowRig& rig, InstrumentSet s) {
  rig.sim().setRefuseConnections(true);
  rig.sim().dropConnection();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.connected(); }, 5000));
  rig.sim().setInstrumentSet(s);
  rig.sim().setRefuseConnections(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.connected() && showsSet(rig.main(), s); }, 8000));
}

void typeInto(TypingEdit* e, const char* text) {
  QTest::mouseClick(e, Qt::LeftButton);
  ASSERT_TRUE(e->Typing);
  e->selectAll();
  QTest::keyClicks(e, text);
}

struct HandoverCase {
  const char* name;
  InstrumentSet from, to;
  bool live;  // the set changes on the live link, else by a drop and reconnect
  std::function<void(TF_TNX&)> before;  // the operator's place before the change
  std::function<void(TF_TNX&)> after;   // the operator's next action after it
  // A command the operator's place may still send while the change is on its way (a
  // held arrow repeats for its instrument until the window learns of the change).
  std::uint8_t untilChange = 0;
};

TEST(FocusHandover, NothingTypedOrHeldForOneInstrumentReachesAnother) {
  const HandoverCase cases[] = {
      // The knob's focus moves on into the VBK box when the TNX panel goes; the click
      // into the QMS box must not send the VBK's text to the QMS.
      {"knob focus, back as QMS, click QMS box", InstrumentSet::TnxVbk, InstrumentSet::Qms, false,
       [](TF_TNX& w) { w.P_TNX->S_Geber->setFocus(Qt::TabFocusReason); },
       [](TF_TNX& w) { QTest::mouseClick(w.P_QMS->E_Freq, Qt::LeftButton); }},
      {"quality typed, live change to TNX+VBK, click VBK box", InstrumentSet::Qms,
       InstrumentSet::TnxVbk, true, [](TF_TNX& w) { typeInto(w.P_QMS->E_Qu, "7"); },
       [](TF_TNX& w) { QTest::mouseClick(w.P_VBK->E_FreqA, Qt::LeftButton); }},
      {"attenuator typed, back as QMS, click QMS box", InstrumentSet::TnxVbk, InstrumentSet::Qms,
       false, [](TF_TNX& w) { typeInto(w.P_VBK->E_Att, "12"); },
       [](TF_TNX& w) { QTest::mouseClick(w.P_QMS->E_Qu, Qt::LeftButton); }},
      {"QMS frequency typed, live change to TNX, Tab", InstrumentSet::Qms, InstrumentSet::TnxAlone,
       true, [](TF_TNX& w) { typeInto(w.P_QMS->E_Freq, "9000"); },
       [](TF_TNX& w) { QTest::keyClick(&w, Qt::Key_Tab); }},
      {"VBK frequency typed, back as TNX, Tab", InstrumentSet::TnxVbk, InstrumentSet::TnxAlone,
       false, [](TF_TNX& w) { typeInto(w.P_VBK->E_FreqA, "20"); },
       [](TF_TNX& w) { QTest::keyClick(&w, Qt::Key_Tab); }},
      // A QMS arrow held while the QMS goes: its repeat must not step the VBK.
      {"QMS arrow held, live change to TNX+VBK", InstrumentSet::Qms, InstrumentSet::TnxVbk, true,
       [](TF_TNX& w) { QTest::mousePress(w.P_QMS->SB_FUp, Qt::LeftButton); },
       [](TF_TNX& w) {
         QTest::qWait(1300);  // past the repeat timer's first tick
         QTest::mouseRelease(w.P_QMS->SB_FUp, Qt::LeftButton);
       },
       wire::kSetFrequency},
      // The knob's keys must not reach the QMS as a quality factor.
      {"knob focus, live change to QMS, Right", InstrumentSet::TnxAlone, InstrumentSet::Qms, true,
       [](TF_TNX& w) { w.P_TNX->S_Geber->setFocus(Qt::TabFocusReason); },
       [](TF_TNX& w) {
         QWidget* f = QApplication::focusWidget();
         QTest::keyClick(f ? f : &w, Qt::Key_Right);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRig rig(c.from);
    TF_TNX& w = rig.main();
    c.before(w);
    const Frames byChange = rig.sentBy([&] {
      if (c.live)
        changeLive(rig, c.to);
      else
        comeBackAs(rig, c.to);
    });
    for (const Frame& f : byChange) {
      if (c.untilChange && f[1] == c.untilChange) continue;
      EXPECT_EQ(f[1], wire::kOpenLink) << "sent by the set change";
    }
    for (TypingEdit* e : w.findChildren<TypingEdit*>()) {
      EXPECT_FALSE(e->Typing && !e->isVisible())
          << e->objectName().toStdString() << " typing while hidden";
    }
    QWidget* focus = w.focusWidget();
    EXPECT_TRUE(!focus || focus->isVisible()) << "the focus stays on a hidden control";
    const Frames got = rig.sentBy([&] { c.after(w); });
    EXPECT_EQ(got, Frames{});
    EXPECT_FALSE(w.Timer1->isActive() && !w.P_QMS->isVisible() && w.P_QMS->SB_FUp->isDown());
  }
}

// A focus the toolkit gives a box (a hidden control's focus handed on, a window made
// active) leaves it without typing, and leaving it later sends nothing.
TEST(FocusHandover, OnlyTheOperatorEntersABox) {
  WindowRig rig(InstrumentSet::TnxVbk);
  TypingEdit* box = rig.main().P_VBK->E_FreqA;
  for (const Qt::FocusReason reason : {Qt::OtherFocusReason, Qt::ActiveWindowFocusReason}) {
    box->setFocus(reason);
    EXPECT_FALSE(box->Typing) << reason;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box->hasFocus(); }, 2000)) << "focus not handed back";
    EXPECT_EQ(rig.sentBy([&] { QTest::mouseClick(rig.main().P_VBK->E_Att, Qt::LeftButton); }),
              Frames{});
    rig.sentBy([&] { rig.main().setFocus(); });
  }
  for (const Qt::FocusReason reason : {Qt::MouseFocusReason, Qt::TabFocusReason,
                                       Qt::BacktabFocusReason, Qt::ShortcutFocusReason}) {
    box->setFocus(reason);
    EXPECT_TRUE(box->Typing) << reason;
    rig.sentBy([&] { rig.main().setFocus(); });
  }
}

// Up and Down show the value they stepped to, so that leaving the box sends it, not
// the text from before the step.
TEST(FocusHandover, UpDownShowTheSteppedValueAndLeavingSendsIt) {
  struct Case {
    const char* name;
    InstrumentSet set;
    std::function<TypingEdit*(TF_TNX&)> box;
    std::function<void(TF_TNX&)> prepare;
    Frame stepped;
  };
  const Case cases[] = {
      {"E_Freq", InstrumentSet::Qms, [](TF_TNX& w) { return w.P_QMS->E_Freq; },
       [](TF_TNX& w) {
         w.P_QMS->TB_Freq->setValue(0);
         w.instruments().adoptFrequency(1000);
       },
       freqFrame(1100)},
      {"E_Qu", InstrumentSet::Qms, [](TF_TNX& w) { return w.P_QMS->E_Qu; },
       [](TF_TNX& w) {
         w.P_QMS->TB_Qu->setValue(1);
         w.instruments().adoptQuality(50);
       },
       stepFrame(51)},
      {"E_FreqA", InstrumentSet::TnxVbk, [](TF_TNX& w) { return w.P_VBK->E_FreqA; },
       [](TF_TNX& w) {
         w.P_VBK->TB_FreqA->setValue(2);
         w.instruments().adoptFrequency(11000);
       },
       freqFrame(11100)},
      {"E_Att", InstrumentSet::TnxVbk, [](TF_TNX& w) { return w.P_VBK->E_Att; },
       [](TF_TNX& w) {
         w.instruments().adoptBypass(false);
         w.instruments().adoptAttenuator(20);
       },
       attFrame(21)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRig rig(c.set);
    TypingEdit* box = c.box(rig.main());
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(box->Typing);
    EXPECT_EQ(rig.sentBy([&] {
      c.prepare(rig.main());
      QTest::keyClick(box, Qt::Key_Up);
    }),
              Frames{c.stepped});
    EXPECT_EQ(rig.sentBy([&] { QTest::keyClick(box, Qt::Key_Tab); }), Frames{c.stepped});
  }
}

}  // namespace
}  // namespace tomq::test
