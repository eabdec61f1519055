// The panels worked by keys, with the real windows linked to the simulated KDW: the
// knob's keys, Up/Down and the leaving keys in the edit boxes, the Tab order and the
// window-wide shortcuts.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QShortcut>
#include <QTimer>
#include <functional>

#include "app/message_dialog.h"
#include "app/shortcuts.h"
#include "panel_harness.h"
#include "update/update_dialog.h"
#include "window_rig.h"

namespace tomq::test {
namespace {

using sim::InstrumentSet;

// One key press on the knob: the step it starts from and the step that must be both sent and kept
// in KnobStep.
struct KnobKeyCase {
  int from;
  Qt::Key key;
  int sent;
};

TEST(Keyboard, KnobKeysTurnAsWheelNotches) {
  const KnobKeyCase cases[] = {
      {116, Qt::Key_Right, 117},    {116, Qt::Key_Up, 117},   {116, Qt::Key_Left, 115},
      {116, Qt::Key_Down, 115},     {232, Qt::Key_Right, 1},  {1, Qt::Key_Left, 232},
      {0, Qt::Key_Left, 232},       {0, Qt::Key_Right, 1},    {116, Qt::Key_PageUp, 126},
      {116, Qt::Key_PageDown, 106}, {228, Qt::Key_PageUp, 6}, {5, Qt::Key_PageDown, 227},
      {50, Qt::Key_Home, 232},
  };
  WindowRig rig(InstrumentSet::TnxVbk);
  KnobWidget* knob = rig.main().P_TNX->S_Geber;
  knob->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(knob->hasFocus());
  // Each case starts after the TNX has reached the step sent before (no turn under way).
  InstrumentModel& model = rig.main().instruments();
  for (const auto& c : cases) {
    const Frames got = rig.sentBy([&] {
      model.adoptKnobStep(model.sentDirection());
      rig.main().KnobStep = c.from;
      QTest::keyClick(knob, c.key);
    });
    EXPECT_EQ(got, Frames{stepFrame(c.sent)}) << "from " << c.from << " key " << c.key;
    EXPECT_EQ(rig.main().KnobStep, c.sent);
  }
  // Right and Left are exactly one wheel notch up and down.
  for (const auto& [key, delta] : {std::pair{Qt::Key_Right, 120}, std::pair{Qt::Key_Left, -120}}) {
    const Frames byKey = rig.sentBy([&, key = key] {
      model.adoptKnobStep(model.sentDirection());
      rig.main().KnobStep = 200;
      QTest::keyClick(knob, key);
    });
    const Frames byWheel = rig.sentBy([&, delta = delta] {
      model.adoptKnobStep(model.sentDirection());
      rig.main().KnobStep = 200;
      const QPointF p(300, 180);
      QWheelEvent e(p, knob->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(knob, &e);
    });
    EXPECT_EQ(byKey, byWheel);
  }
  // Without a link the step still moves and nothing is sent, as with the wheel.
  rig.linkDown();
  rig.sim().clearReceived();
  rig.main().KnobStep = 10;
  QTest::keyClick(knob, Qt::Key_Right);
  EXPECT_EQ(rig.main().KnobStep, 11);
  rig.linkUp();
  for (const auto& c : rig.sim().commands()) EXPECT_NE(c.command, wire::kSetPositionOrQuality);
}

TEST(Keyboard, KnobTakesTheFocusByClickAndShowsAMark) {
  WindowRig rig(InstrumentSet::TnxVbk);
  KnobWidget* knob = rig.main().P_TNX->S_Geber;
  // Moves the focus off the knob, so that the first picture shows it unfocused and can differ from
  // the one taken after the click.
  rig.main().setFocus();
  const QImage without = knob->grab().toImage();
  QTest::mouseClick(knob, Qt::LeftButton, {}, QPoint(180, 60));
  EXPECT_TRUE(knob->hasFocus());
  EXPECT_NE(knob->grab().toImage(), without) << "no focus mark";

  // A click on the knob leaves an edit box being typed in as it is: still typing,
  // nothing sent from it.
  TypingEdit* att = rig.main().P_VBK->E_Att;
  QTest::mouseClick(att, Qt::LeftButton);
  ASSERT_TRUE(att->Typing);
  // The same click that took the focus above must not take it from a box in use: losing it would
  // run the box's exit handling and send its text.
  const Frames got =
      rig.sentBy([&] { QTest::mouseClick(knob, Qt::LeftButton, {}, QPoint(180, 60)); });
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(att->Typing && att->hasFocus());
}

// One edit box: its state before the key, the arrow button the key stands for.
struct EditArrowCase {
  const char* name;
  InstrumentSet set;
  // Functions rather than pointers, because the table is built before any window exists and each
  // case gets a window of its own.
  std::function<TypingEdit*(TF_TNX&)> edit;
  std::function<QAbstractButton*(TF_TNX&, bool up)> arrow;
  // Sets the slider and the starting value. It runs before the arrow and again before the key, so
  // both step from the same value.
  std::function<void(TF_TNX&)> prepare;
  Frame up, down;
};

TEST(Keyboard, UpDownInAnEditDoWhatItsArrowsDo) {
  // The frequency step comes from the panel's slider, and the two panels scale it differently:
  // position 0 on the QMS and position 2 on the VBK both give 100. So 1000 goes to 1100 or 900,
  // and 11000 to 11100 or 10900. Quality and attenuator move by 1.
  const EditArrowCase cases[] = {
      {"E_Freq", InstrumentSet::Qms, [](TF_TNX& w) { return w.P_QMS->E_Freq; },
       [](TF_TNX& w, bool up) -> QAbstractButton* {
         return up ? w.P_QMS->SB_FUp : w.P_QMS->SB_FDown;
       },
       [](TF_TNX& w) {
         w.P_QMS->TB_Freq->setValue(0);
         w.instruments().adoptFrequency(1000);
       },
       freqFrame(1100), freqFrame(900)},
      {"E_Qu", InstrumentSet::Qms, [](TF_TNX& w) { return w.P_QMS->E_Qu; },
       [](TF_TNX& w, bool up) -> QAbstractButton* {
         return up ? w.P_QMS->SB_QUp : w.P_QMS->SB_QDown;
       },
       [](TF_TNX& w) {
         w.P_QMS->TB_Qu->setValue(1);
         w.instruments().adoptQuality(50);
       },
       stepFrame(51), stepFrame(49)},
      {"E_FreqA", InstrumentSet::TnxVbk, [](TF_TNX& w) { return w.P_VBK->E_FreqA; },
       [](TF_TNX& w, bool up) -> QAbstractButton* {
         return up ? w.P_VBK->SB_FUpA : w.P_VBK->SB_FDownA;
       },
       [](TF_TNX& w) {
         w.P_VBK->TB_FreqA->setValue(2);
         w.instruments().adoptFrequency(11000);
       },
       freqFrame(11100), freqFrame(10900)},
      {"E_Att", InstrumentSet::TnxVbk, [](TF_TNX& w) { return w.P_VBK->E_Att; },
       [](TF_TNX& w, bool up) -> QAbstractButton* {
         return up ? w.P_VBK->SB_AttUp : w.P_VBK->SB_AttDown;
       },
       [](TF_TNX& w) {
         // The bypass has to be off here, because the attenuator keys send nothing while it is
         // latched.
         w.instruments().adoptBypass(false);
         w.instruments().adoptAttenuator(20);
       },
       attFrame(21), attFrame(19)},
  };
  for (const auto& c : cases) {
    WindowRig rig(c.set);
    TF_TNX& w = rig.main();
    TypingEdit* edit = c.edit(w);
    for (const bool up : {true, false}) {
      const Frames byArrow = rig.sentBy([&] {
        c.prepare(w);
        press(c.arrow(w, up));
      });
      // The Tab reason counts as the operator entering the box. A plain setFocus() carries Qt's
      // OtherFocusReason, which leaves Typing false.
      edit->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(edit->Typing) << c.name;
      const Frames byKey = rig.sentBy([&] {
        c.prepare(w);
        QTest::keyClick(edit, up ? Qt::Key_Up : Qt::Key_Down);
      });
      // The key is compared with the written frame as well as with the arrow, so the case also
      // fails if both take the same wrong step.
      EXPECT_EQ(byKey, Frames{up ? c.up : c.down}) << c.name << (up ? " Up" : " Down");
      EXPECT_EQ(byKey, byArrow) << c.name;
      EXPECT_TRUE(edit->Typing && edit->hasFocus())
          << c.name << ": the key keeps the operator in the box";
      EXPECT_TRUE(w.Timer1->isActive()) << c.name << ": the repeat timer is armed as by the arrow";
      rig.sentBy([&] { w.setFocus(); });  // leaves the box; its exit frame is dropped here
    }
  }
}

TEST(Keyboard, AttenuatorKeysRespectTheBypassLatch) {
  WindowRig rig(InstrumentSet::TnxVbk);
  VbkPanel& v = *rig.main().P_VBK;
  v.E_Att->setFocus(Qt::TabFocusReason);
  // Same box and key as in the attenuator row above, but with the bypass latched before the key:
  // no frame may go out.
  const Frames got = rig.sentBy([&] {
    rig.main().instruments().adoptBypass(true);
    QTest::keyClick(v.E_Att, Qt::Key_Up);
  });
  EXPECT_TRUE(got.empty());
}

TEST(Keyboard, LeavingKeysRunTheExitHandler) {
  // Qt reports Shift+Tab as a key of its own, Key_Backtab with the Shift modifier, and marks the
  // Enter of the number pad with the keypad modifier.
  const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Return, Qt::NoModifier},
                                                            {Qt::Key_Enter, Qt::KeypadModifier},
                                                            {Qt::Key_Tab, Qt::NoModifier},
                                                            {Qt::Key_Backtab, Qt::ShiftModifier}};
  WindowRig rig(InstrumentSet::Qms);
  TypingEdit* edit = rig.main().P_QMS->E_Freq;
  for (const auto& [key, mods] : keys) {
    // The rounds share one window, so each has to enter the box again. From the second round on,
    // the text repeats the frequency already sent, and leaving must send it all the same.
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    QTest::keyClicks(edit, "9.500");
    // Makes sure the box took every character; "9.500" then has to go out as 9500.
    ASSERT_EQ(edit->text(), QString("9.500"));
    const Frames got =
        rig.sentBy([&, key = key, mods = mods] { QTest::keyClick(edit, key, mods); });
    EXPECT_EQ(got, Frames{freqFrame(9500)}) << key;
    EXPECT_FALSE(edit->Typing) << key;
    EXPECT_FALSE(edit->hasFocus()) << key;
    EXPECT_EQ(edit->textColour(), kNavy) << key;
  }
}

// The focus chain that Tab follows from the first control, once around.
QStringList tabChain(QWidget* first) {
  first->setFocus(Qt::TabFocusReason);
  QStringList names;
  QWidget* w = QApplication::focusWidget();
  // Each Tab goes to the control that has the focus at that moment. The walk ends back at the
  // first control or when nothing has the focus; the limit of 12, above the longest expected chain
  // of eight, ends a walk that never gets back.
  for (int i = 0; i < 12 && w; ++i) {
    names << w->objectName();
    QTest::keyClick(w, Qt::Key_Tab);
    w = QApplication::focusWidget();
    if (w == first) break;
  }
  return names;
}

TEST(Keyboard, TabOrderFollowsThePanels) {
  {
    WindowRig rig(InstrumentSet::TnxVbk);
    EXPECT_EQ(tabChain(rig.main().P_TNX->S_Geber),
              (QStringList{"S_Geber", "E_FreqA", "TB_FreqA", "CB_ZeroA", "CB_By", "CB_TP", "E_Att",
                           "CB_Max", "CB_0"}));
  }
  {
    WindowRig rig(InstrumentSet::Qms);
    EXPECT_EQ(
        tabChain(rig.main().P_QMS->E_Freq),
        (QStringList{"E_Freq", "TB_Freq", "CB_Zero", "E_Qu", "TB_Qu", "CB_99", "CornerButton2"}));
  }
  {
    WindowRig rig(InstrumentSet::TnxAlone);
    EXPECT_EQ(tabChain(rig.main().P_TNX->S_Geber), QStringList{"S_Geber"});
  }
}

// Every shortcut of a button, in all four windows.
std::vector<std::pair<QAbstractButton*, QString>> buttonShortcuts(TF_TNX& w) {
  std::vector<std::pair<QAbstractButton*, QString>> out;
  for (QWidget* top : {static_cast<QWidget*>(&w), static_cast<QWidget*>(w.F_Message)}) {
    // findChildren() searches the whole tree below a window, so dialogs that are children of the
    // main window are covered through it.
    for (auto* b : top->findChildren<QAbstractButton*>()) {
      // Finds shortcuts that are QShortcut objects owned by the button. One set with
      // QAbstractButton::setShortcut() creates no such object and would not be listed.
      for (auto* s : b->findChildren<QShortcut*>()) {
        // The portable form is not translated, so it can be compared with the help text under any
        // locale.
        out.emplace_back(b, s->key().toString(QKeySequence::PortableText));
      }
    }
  }
  return out;
}

TEST(Keyboard, StepSelectorsStepByTheirKeysAndSayTheStep) {
  WindowRig rig(InstrumentSet::TnxVbk);
  TrackBar* step = rig.main().P_VBK->TB_FreqA;
  step->setValue(0);
  step->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(step->hasFocus());
  QTest::keyClick(step, Qt::Key_Right);
  EXPECT_EQ(step->value(), 2) << "the comma's position is passed over";
  EXPECT_EQ(QAccessible::queryAccessibleInterface(step)->text(QAccessible::Description),
            QString("Step 100 kHz"));
  QTest::keyClick(step, Qt::Key_Home);
  EXPECT_EQ(step->value(), 0);
}

TEST(Keyboard, EveryShortcutIsInTheHelpAndTheTooltip) {
  WindowRig rig(InstrumentSet::TnxVbk);
  const auto shortcuts = buttonShortcuts(rig.main());
  // Without a lower limit the loop below would pass on an empty list.
  EXPECT_GE(shortcuts.size(), 10u);
  const QString help = QString::fromLatin1(keys::kHelp);
  for (const auto& [b, key] : shortcuts) {
    EXPECT_TRUE(help.contains(key)) << b->objectName().toStdString() << " " << key.toStdString();
    EXPECT_TRUE(b->toolTip().contains(key)) << b->objectName().toStdString();
  }
  // These keys are not shortcuts of a button, so the list above does not hold them and they are
  // named by hand.
  for (const char* k : {"Right/Up", "Left/Down", "PgUp", "Home", "Tab"}) {
    EXPECT_TRUE(help.contains(k)) << k;
  }
  EXPECT_TRUE(rig.main().P_TNX->S_Geber->toolTip().contains("Page Up/Page Down"));
  EXPECT_TRUE(rig.main().P_VBK->E_Att->toolTip().contains("Up/Down"));
}

// Makes the window the active one, as a click on it would under a window manager.
bool activate(QWidget* window) {
  window->activateWindow();
  // Tells Qt directly which window is active, for platforms where the request above has no effect.
  // A window's shortcuts answer only while it is active, so callers check the result before
  // sending keys.
  QApplication::setActiveWindow(window);
  return QTest::qWaitForWindowActive(window);
}

TEST(Keyboard, MainWindowShortcuts) {
  // The steps share one window and build on each other: Setup has to be open for Alt+U and Escape,
  // and Ctrl+Q comes last because it closes the main window.
  WindowRig rig(InstrumentSet::TnxAlone);
  TF_TNX& w = rig.main();
  QWidget* focus = w.P_TNX->S_Geber;
  focus->setFocus();
  // Alt+O: the power switch, as a click.
  const Frames onOff = rig.sentBy([&] {
    rig.model().adoptPower(true);
    QTest::keyClick(focus, Qt::Key_O, Qt::AltModifier);
    // The click follows the key only after that moment, so the wait belongs inside the recorded
    // step; otherwise the frame would be missed.
    QTest::qWait(200);  // a shortcut presses the button for a moment
  });
  EXPECT_EQ(onOff, Frames{stepFrame(0)});
  // F2: Setup; Escape there is its Close button.
  QTest::keyClick(focus, Qt::Key_F2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.setup().isVisible(); }, 2000));
  ASSERT_TRUE(activate(&rig.setup()));
  // Alt+U: the update dialog, modal; Escape closes it like its Close button.
  bool updateShown = false;
  // Set before Alt+U is pressed, because a modal dialog can run its own event loop and hold the
  // key click until it is closed.
  QTimer::singleShot(400, [&] {
    QWidget* u = QApplication::activeModalWidget();
    // Only the update dialog counts as shown, but Escape goes to whichever modal window is up, so
    // that a wrong one does not hold up the test.
    updateShown = u && u == w.F_Update;
    if (!u) return;
    if (activate(u)) QTest::keyClick(u, Qt::Key_Escape);
  });
  QTest::keyClick(&rig.setup(), Qt::Key_U, Qt::AltModifier);
  (void)QTest::qWaitFor([&] { return updateShown && !w.F_Update->isVisible(); }, 3000);
  // The result of the wait is dropped because these two checks tell which half failed, the opening
  // or the closing.
  EXPECT_TRUE(updateShown);
  EXPECT_FALSE(w.F_Update->isVisible());
  ASSERT_TRUE(rig.setup().isVisible()) << "Escape closed only the update dialog";
  ASSERT_TRUE(activate(&rig.setup()));
  QTest::keyClick(&rig.setup(), Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.setup().isVisible(); }, 2000));
  // Ctrl+Q: Close, which closes the program's window.
  ASSERT_TRUE(activate(&w));
  // The key goes to the knob, not to the Close button: the shortcut has to work from wherever the
  // focus is in the window.
  QTest::keyClick(focus, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 2000));
}

TEST(Keyboard, MessageDialogTakesReturnForOkButNotEscape) {
  TF_Message m;
  bool openAfterEscape = false;
  QTimer::singleShot(0, &m, [&] {
    QApplication::setActiveWindow(&m);
    if (!QTest::qWaitForWindowActive(&m)) return;
    QTest::keyClick(&m, Qt::Key_Escape);
    QTest::qWait(200);
    openAfterEscape = m.isVisible();
    QTest::keyClick(&m, Qt::Key_Return);
  });
  // Should the keys fail, the dialog ends with a result the test rejects. The dialog is
  // the timer's context, so that the timer dies with it and never fires into a later test.
  QTimer::singleShot(3000, &m, [&] {
    if (m.isVisible()) m.B_OKClick(m.B_Shutdown);
  });
  EXPECT_EQ(m.exec(), TF_Message::ResultClose);
  EXPECT_TRUE(openAfterEscape);
}

}  // namespace
}  // namespace tomq::test
