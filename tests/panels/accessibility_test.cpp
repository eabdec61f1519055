// What assistive technology reads of the windows: names of the controls, the knob's
// value interface and the values after a display refresh, what the TNX's turns and
// the operator's acts are spoken as.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "app/display_refresh.h"
#include "app/message_dialog.h"
#include "app/setup_dialog.h"
#include "panels/accessible_follow.h"
#include "panels/knob_accessible.h"
#include "panels/knob_math.h"
#include "panels/turn_speech.h"
#include "tests/support/link_access.h"
#include "update/update_dialog.h"
#include "window_rig.h"

namespace tomq::test {
namespace {

using sim::InstrumentSet;

QString name(QWidget* w) {
  QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
  return i ? i->text(QAccessible::Name) : QString();
}

void refresh(WindowRig& rig, int position, int level, int frequency) {
  LinkState& l = rig.link();
  auto& reports = LinkStateTestAccess::reports(l);
  reports.ReportedPosition = position;
  reports.ReportedLevel = level;
  reports.ReportedFrequency = frequency;
  TReSync::Invoke(rig.main(), rig.setup());
}

TEST(Accessibility, EveryControlHasAName) {
  WindowRig rig(InstrumentSet::TnxVbk);
  TF_TNX& w = rig.main();
  for (QWidget* top : std::initializer_list<QWidget*>{&w, w.F_Setup, w.F_Update, w.F_Message}) {
    EXPECT_FALSE(name(top).trimmed().isEmpty()) << top->objectName().toStdString();
    for (QWidget* c : top->findChildren<QWidget*>()) {
      const bool control = qobject_cast<QAbstractButton*>(c) || qobject_cast<QLineEdit*>(c) ||
                           qobject_cast<QAbstractSlider*>(c) || qobject_cast<QProgressBar*>(c) ||
                           qobject_cast<QLabel*>(c) || qobject_cast<KnobWidget*>(c);
      if (control) {
        EXPECT_FALSE(name(c).trimmed().isEmpty()) << c->objectName().toStdString();
      }
    }
  }
}

TEST(Accessibility, KnobIsASpinButtonInDegreesThatFollowsTheRefresh) {
  WindowRig rig(InstrumentSet::TnxVbk);
  KnobWidget* knob = rig.main().P_TNX->S_Geber;
  refresh(rig, 116, 25, 11250);
  QAccessibleInterface* k = QAccessible::queryAccessibleInterface(knob);
  ASSERT_TRUE(k);
  // A spin button, read by its text; a dial's value is read as a share of its range.
  EXPECT_EQ(k->role(), QAccessible::SpinBox);
  EXPECT_EQ(k->text(QAccessible::Name), QString("Direction knob"));
  QAccessibleValueInterface* v = k->valueInterface();
  ASSERT_TRUE(v);
  // The readout's whole degrees: 116 * 200 / 257 = 90.2, shown as 90°.
  EXPECT_EQ(v->currentValue(), QVariant(90));
  EXPECT_EQ(k->text(QAccessible::Value), QString("90°"));
  QAccessibleTextInterface* t = k->textInterface();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->text(0, t->characterCount()), QString("90°"));
  EXPECT_EQ(t->text(0, -1), QString("90°"));
  EXPECT_EQ(t->text(2, 99), QString("°"));
  EXPECT_EQ(t->selectionCount(), 0);
  EXPECT_TRUE(k->text(QAccessible::Description).contains("90°"));
  EXPECT_EQ(v->minimumValue().toInt(), 0);
  EXPECT_EQ(v->maximumValue().toInt(), 180);

  // A typed KnobStep is not what the knob shows: the value follows the refresh only.
  rig.main().KnobStep = 10;
  EXPECT_EQ(v->currentValue().toInt(), 90);
  refresh(rig, 232, 25, 11250);
  EXPECT_EQ(v->currentValue().toInt(), 180);
  EXPECT_EQ(t->text(0, -1), QString("180°"));

  // Setting the value turns the knob to the nearest step, as a drag there would.
  EXPECT_EQ(rig.sentBy([&] { v->setCurrentValue(45); }), Frames{stepFrame(58)});
  EXPECT_EQ(rig.sentBy([&] { v->setCurrentValue(0); }), Frames{stepFrame(232)});
}

TEST(Accessibility, TurnsAreSpokenAsARotatorDisplayIsRead) {
  // The TNX's reports as they come (every 250 ms while it turns) against what a
  // screen reader is told: a phrase per report ran a minute behind the TNX.
  struct Event {
    qint64 atMs;
    int sent;
    int reported;
  };
  auto turn = [](int from, int to, int perReport, qint64 startMs) {
    std::vector<Event> events{{startMs, to, from}};
    qint64 t = startMs;
    for (int at = from; at != to;) {
      at = to > at ? std::min(to, at + perReport) : std::max(to, at - perReport);
      events.push_back({t += 250, to, at});
    }
    return events;
  };
  std::vector<Event> stalled = turn(1, 100, 8, 0);
  stalled.resize(4);  // the link goes: the position stays where it was
  for (qint64 t = 1000; t <= 10000; t += 250) stalled.push_back({t, 100, stalled.back().reported});
  const struct {
    const char* what;
    std::vector<Event> events;
    std::vector<QString> phrases;
  } cases[] = {
      {"one step, heard at once", {{0, 117, 116}, {250, 117, 117}}, {"91°"}},
      {"one key back across the axis: the TNX turns the long way round",
       {{0, 232, 1}, {250, 232, 9}, {500, 232, 232}},
       {"turning to 180°", "at 180°"}},
      {"a turn to the axis: target, a position every 5 s, arrival",
       turn(1, 232, 3, 0),
       {"turning to 180°", "47°", "94°", "140°", "at 180°"}},
      {"a turn that stops is not spoken on", stalled, {"turning to 77°"}},
      {"a turn to where it stands says nothing", {{0, 116, 116}}, {}},
  };
  for (const auto& c : cases) {
    std::vector<QString> said;
    qint64 now = 0;
    TurnSpeech speech([&](const QString& t) { said.push_back(t); }, [&] { return now; });
    for (const Event& e : c.events) {
      now = e.atMs;
      speech.update(e.sent, e.reported);
    }
    EXPECT_EQ(said, c.phrases) << c.what;
  }
}

TEST(Accessibility, ADragSpeaksItsLatestTargetAtMostOnceASecond) {
  std::vector<QString> said;
  TurnSpeech speech([&](const QString& t) { said.push_back(t); });
  for (int step = 20; step <= 60; step += 5) speech.update(step, 10);
  EXPECT_EQ(said, std::vector<QString>{"turning to 15°"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return said.size() == 2; }, TurnSpeech::kTargetMs + 500));
  EXPECT_EQ(said.back(), QString("turning to 46°")) << "the latest target, once";
  speech.update(60, 60);
  EXPECT_EQ(said.back(), QString("at 46°"));
  EXPECT_EQ(said.size(), 3u);
}

TEST(Accessibility, WindowsArePanelsAreGroupsAndNoControlRenamesItself) {
  WindowRig rig(InstrumentSet::TnxVbk);
  TF_TNX& w = rig.main();
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&w);
  EXPECT_EQ(window->role(), QAccessible::Window);
  EXPECT_EQ(window->text(QAccessible::Name), QString("TNX panel"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(w.F_Setup)->role(), QAccessible::Dialog);
  const std::pair<QWidget*, const char*> panels[] = {
      {w.P_QMS, "QMS Control"}, {w.P_TNX, "TNX Control"}, {w.P_VBK, "VBK Control"}};
  for (auto [panel, title] : panels) {
    QAccessibleInterface* p = QAccessible::queryAccessibleInterface(panel);
    EXPECT_EQ(p->role(), QAccessible::Grouping) << title;
    EXPECT_EQ(p->text(QAccessible::Name), QString(title));
  }

  // The power button shows "On"/"Off"; it keeps its name, its state is its checked state.
  QAccessibleInterface* power = QAccessible::queryAccessibleInterface(w.B_Off);
  for (int position : {116, 0, 116}) {
    refresh(rig, position, 25, 11250);
    EXPECT_EQ(power->text(QAccessible::Name), QString("On/Off")) << position;
    EXPECT_EQ(power->state().checked, position != 0) << position;
  }

  // The bypass latch is a toggle whether latched or not, and says which.
  QAccessibleInterface* bypass = QAccessible::queryAccessibleInterface(w.P_VBK->CB_By);
  for (int frequency : {11250, 31000, 11250}) {
    refresh(rig, 116, 25, frequency);
    EXPECT_EQ(bypass->role(), QAccessible::CheckBox) << frequency;
    EXPECT_TRUE(bypass->state().checkable) << frequency;
    EXPECT_EQ(bypass->state().checked, frequency == 31000) << frequency;
    EXPECT_EQ(bypass->text(QAccessible::Name), QString("Bypass 0 - 30")) << frequency;
  }
}

TEST(Accessibility, TheConnectBarIsAProgressBarOfTheSetupDialogsStatusArea) {
  // The bar counts down a connect attempt: a screen reader reads a progress bar out as
  // it changes ("3 percent" ... "100 percent"), except one inside a status bar.
  WindowRig rig(InstrumentSet::TnxVbk);
  TF_Setup& setup = *rig.main().F_Setup;
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(setup.PB_Con);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
  ASSERT_TRUE(bar->valueInterface());
  EXPECT_EQ(bar->valueInterface()->maximumValue().toInt(), 100);
  QAccessibleInterface* status = bar->parent();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->role(), QAccessible::StatusBar);
  EXPECT_EQ(status->parent()->object(), &setup);
}

TEST(Accessibility, StepSelectorsSayTheirStep) {
  WindowRig rig(InstrumentSet::TnxVbk);
  TF_TNX& w = rig.main();
  const struct {
    QAbstractSlider* slider;
    int position;
    const char* description;
  } cases[] = {
      {w.P_QMS->TB_Freq, 0, "Step 100 kHz"},  {w.P_QMS->TB_Freq, 1, "Step 10 kHz"},
      {w.P_QMS->TB_Freq, 2, "Step 1 kHz"},    {w.P_QMS->TB_Qu, 0, "Step 10"},
      {w.P_QMS->TB_Qu, 1, "Step 1"},          {w.P_VBK->TB_FreqA, 0, "Step 1 MHz"},
      {w.P_VBK->TB_FreqA, 2, "Step 100 kHz"}, {w.P_VBK->TB_FreqA, 3, "Step 10 kHz"},
  };
  for (const auto& c : cases) {
    c.slider->setValue(c.position);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(c.slider)->text(QAccessible::Description),
              QString(c.description))
        << c.slider->objectName().toStdString() << " at " << c.position;
  }
}

TEST(Accessibility, EditBoxesReadAsOneRunOfText) {
  // A screen reader builds the line from the text's attribute runs; a run that ended
  // where it began dropped the value's last character.
  WindowRig rig(InstrumentSet::TnxVbk);
  refresh(rig, 116, 25, 11250);
  for (QLineEdit* box :
       {static_cast<QLineEdit*>(rig.main().P_VBK->E_FreqA), rig.main().F_Setup->E_HDD}) {
    QAccessibleTextInterface* t = QAccessible::queryAccessibleInterface(box)->textInterface();
    ASSERT_TRUE(t);
    const int n = box->text().size();
    EXPECT_EQ(t->text(0, n), box->text());
    for (int offset = 0; offset < n; ++offset) {
      int start = -1, end = -1;
      t->attributes(offset, &start, &end);
      EXPECT_EQ(start, 0) << offset;
      EXPECT_EQ(end, n) << offset;
    }
    int start = -1, end = -1;
    EXPECT_EQ(t->textAtOffset(-2, QAccessible::LineBoundary, &start, &end), box->text());
  }
}

TEST(Accessibility, LinkAndPowerChangesAreAnnouncedFromTheWindowTheOperatorIsIn) {
  std::vector<std::pair<QWidget*, QString>> notices;
  WindowRig rig(InstrumentSet::TnxVbk);
  TF_TNX& w = rig.main();
  QObject::connect(
      w.announcer, &AccessibleAnnouncer::announced,
      [&](QWidget* window, const QString& text) { notices.emplace_back(window, text); });
  // States that change together go out as one notice.
  auto noticeFrom = [&](QWidget* window, const QString& text) {
    const bool found = QTest::qWaitFor(
        [&] {
          return std::any_of(notices.begin(), notices.end(), [&](const auto& n) {
            return n.first == window && n.second.contains(text);
          });
        },
        2000);
    if (!found) {
      for (const auto& n : notices) ADD_FAILURE() << n.first << " " << n.second.toStdString();
    }
    return found;
  };

  // The start's notice (a change and its reversal within one interval are none).
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return w.announcer->notifier(&w)->accessibleName().contains("Power on"); }, 2000));
  refresh(rig, 0, 25, 11250);
  EXPECT_TRUE(noticeFrom(&w, "Power off"));
  rig.linkDown();
  EXPECT_TRUE(noticeFrom(&w, "KDW not found!"));

  // With the setup dialog in front the notices come from it, and only from it.
  w.F_Setup->show();
  QApplication::setActiveWindow(w.F_Setup);
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.F_Setup));
  notices.clear();
  rig.linkUp();
  EXPECT_TRUE(noticeFrom(w.F_Setup, "KDW connected!"));
  EXPECT_EQ(
      std::count_if(notices.begin(), notices.end(), [&](const auto& n) { return n.first == &w; }),
      0);
  // The notice is the name of a notification object inside the dialog.
  QWidget* n = w.announcer->notifier(w.F_Setup);
  ASSERT_TRUE(n);
  QAccessibleInterface* ni = QAccessible::queryAccessibleInterface(n);
  EXPECT_EQ(ni->role(), QAccessible::Notification);
  EXPECT_TRUE(ni->text(QAccessible::Name).startsWith("KDW connected!"));
  EXPECT_EQ(n->window(), w.F_Setup);
  // Inside a status bar: a screen reader reads the notice without its role.
  EXPECT_EQ(ni->parent()->role(), QAccessible::StatusBar);
}

TEST(Accessibility, AConnectSaysItStartsAndToWhichAddress) {
  // The connect's button takes no focus and its bar is not read: without a word the
  // operator waits seconds for the result not knowing the key was taken.
  WindowRig rig(InstrumentSet::TnxVbk);
  TF_TNX& w = rig.main();
  rig.linkDown();
  std::vector<QString> notices;
  QObject::connect(w.announcer, &AccessibleAnnouncer::announced,
                   [&](QWidget*, const QString& text) { notices.push_back(text); });
  w.F_Setup->show();
  QApplication::setActiveWindow(w.F_Setup);
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.F_Setup));
  for (const auto& [address, notice] :
       {std::pair{"127.0.0.1", "Connecting to 127.0.0.1"}, {" ", "Connecting, with no address"}}) {
    rig.linkDown();
    notices.clear();
    w.F_Setup->E_HDD->setText(address);
    w.F_Setup->B_Connect->click();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::find(notices.begin(), notices.end(), notice) != notices.end(); }, 1000))
        << notice;
  }
  w.F_Setup->Timer1->stop();
}

TEST(Accessibility, AClosedWindowsNoticesAreNotReadAgainWhenItReopens) {
  // A notification that appears is read: one left from before the dialog closed would
  // say "KDW connected!" again as it reopens, whatever the link is by then.
  WindowRig rig(InstrumentSet::TnxVbk);
  TF_TNX& w = rig.main();
  w.F_Setup->show();
  QApplication::setActiveWindow(w.F_Setup);
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.F_Setup));
  w.announcer->announce(QStringLiteral("KDW connected! Alive counter 7, version 5A"));
  ASSERT_TRUE(w.announcer->notifier(w.F_Setup)->isVisible());
  w.F_Setup->hide();
  w.F_Setup->show();
  QList<QWidget*> notices = w.F_Setup->findChildren<QWidget*>("announcement");
  notices.removeIf([&](QWidget* n) { return n->window() != w.F_Setup; });  // the update dialog's
  ASSERT_EQ(notices.size(), AccessibleAnnouncer::kNotifiers);
  for (QWidget* n : notices) {
    EXPECT_FALSE(n->isVisible());
    EXPECT_TRUE(n->accessibleName().isEmpty()) << n->accessibleName().toStdString();
  }
}

TEST(Accessibility, HiddenSetupDialogIsBroughtUpToDateWhenShown) {
  WindowRig rig(InstrumentSet::TnxVbk);
  TF_TNX& w = rig.main();
  QLabel* counter = w.F_Setup->LCnt;
  const QString before = counter->accessibleDescription();
  LinkStateTestAccess::reports(rig.link()).AliveCount = 4711;
  refresh(rig, 116, 25, 11250);
  QTest::qWait(AccessibleFollower::kMinIntervalMs + 50);
  refresh(rig, 116, 25, 11250);
  EXPECT_EQ(counter->text(), QString("4711"));
  EXPECT_EQ(counter->accessibleDescription(), before) << "a hidden window sends no events";
  w.F_Setup->show();
  EXPECT_EQ(counter->accessibleDescription(), QString("4711")) << "up to date as it appears";
}

TEST(Accessibility, OnlyTheOperatorsOwnSelectionOfTheAddressIsRead) {
  // The address box selects its text as it is entered and drops the selection as it is
  // left: a screen reader read "selected" coming in and "Text unselected." going out.
  WindowRig rig(InstrumentSet::TnxVbk);
  QLineEdit* box = rig.main().F_Setup->E_HDD;
  QAccessibleTextInterface* t = QAccessible::queryAccessibleInterface(box)->textInterface();
  ASSERT_TRUE(t);
  for (Qt::FocusReason reason : {Qt::TabFocusReason, Qt::ActiveWindowFocusReason}) {
    QFocusEvent in(QEvent::FocusIn, reason);
    QCoreApplication::sendEvent(box, &in);
    box->selectAll();  // as the dialog does on entry, whatever the reason
    QCoreApplication::processEvents();
    EXPECT_TRUE(box->hasSelectedText()) << reason;
    EXPECT_EQ(t->selectionCount(), 0) << reason;
    box->setSelection(0, 3);  // the operator's own, as Shift+Right does
    ASSERT_EQ(t->selectionCount(), 1) << reason;
    int start = -1, end = -1;
    t->selection(0, &start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 3);
    box->selectAll();  // and Ctrl+A after it
    EXPECT_EQ(t->selectionCount(), 1) << reason;
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(box, &out);
    box->deselect();
  }
}

TEST(Accessibility, LatchedBypassWritesTheAttenuatorBoxOnce) {
  // While the bypass is latched each refresh pass gives the attenuator box only its
  // final text: a box that flipped between the level and "0,0" told a screen reader
  // of two changes per report.
  WindowRig rig(InstrumentSet::TnxVbk);
  TypingEdit* att = rig.main().P_VBK->E_Att;
  refresh(rig, 116, 25, 31000);
  ASSERT_EQ(att->text(), QString("0,0"));
  int changes = 0;
  QObject::connect(att, &QLineEdit::textChanged, [&] { ++changes; });
  for (int pass = 0; pass < 3; ++pass) refresh(rig, 116, 25, 31000);
  EXPECT_EQ(changes, 0);
  refresh(rig, 116, 25, 11250);
  EXPECT_EQ(att->text(), QString("12,5"));
  EXPECT_EQ(changes, 1);
}

TEST(Accessibility, EditsAndLinkStateFollowTheRefresh) {
  WindowRig rig(InstrumentSet::TnxVbk);
  TF_TNX& w = rig.main();
  refresh(rig, 116, 25, 11250);
  QAccessibleInterface* att = QAccessible::queryAccessibleInterface(w.P_VBK->E_Att);
  QAccessibleInterface* freq = QAccessible::queryAccessibleInterface(w.P_VBK->E_FreqA);
  ASSERT_TRUE(att && freq);
  EXPECT_EQ(att->text(QAccessible::Name), QString("Attenuator dB"));
  EXPECT_EQ(att->text(QAccessible::Value), QString("12,5"));
  EXPECT_EQ(freq->text(QAccessible::Value), QString("11,25"));
  refresh(rig, 116, -10, 9000);
  EXPECT_EQ(att->text(QAccessible::Value), QString("-5,0"));
  EXPECT_EQ(freq->text(QAccessible::Value), QString("9,00"));

  QAccessibleInterface* link = QAccessible::queryAccessibleInterface(w.LConnect);
  EXPECT_EQ(link->text(QAccessible::Name), QString("Link state"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return link->text(QAccessible::Description) == "KDW connected!"; }, 1000));
  rig.linkDown();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return link->text(QAccessible::Description) == "KDW not found!"; }, 1000));
  rig.linkUp();
}

// An operator's act and the notice a screen reader is told after it.
struct SpokenAct {
  const char* what;
  std::function<void()> act;
  QString notice;
};

// Runs each act on the window and expects its notice among those the window told.
void expectSpoken(TF_TNX& w, const std::vector<SpokenAct>& acts) {
  std::vector<QString> notices;
  const auto told =
      QObject::connect(w.announcer, &AccessibleAnnouncer::announced,
                       [&](QWidget*, const QString& text) { notices.push_back(text); });
  for (const auto& c : acts) {
    notices.clear();
    c.act();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::find(notices.begin(), notices.end(), c.notice) != notices.end(); }, 1000))
        << c.what << ": " << c.notice.toStdString() << " not among "
        << QStringList(notices.begin(), notices.end()).join(" | ").toStdString();
  }
  QObject::disconnect(told);
}

void enterBox(TypingEdit* e, const QString& text) {
  e->setFocus(Qt::TabFocusReason);
  e->setText(text);
  QTest::keyClick(e, Qt::Key_Return);
}

TEST(Accessibility, TheOperatorsActsAreSpokenInWords) {
  // What a screen reader is told after each act: the notices of the window.
  {
    WindowRig rig(InstrumentSet::TnxVbk);
    TF_TNX& w = rig.main();
    refresh(rig, 116, 25, 11250);
    VbkPanel& vbk = *w.P_VBK;
    expectSpoken(w, {
                        {"Return in the frequency box", [&] { enterBox(vbk.E_FreqA, "14,5"); },
                         "14,50 MHz sent"},
                        {"a frequency out of range: the typed-value note",
                         [&] { enterBox(vbk.E_FreqA, "99"); }, "30,01 MHz: the VBK's highest"},
                        {"no number", [&] { enterBox(vbk.E_Att, "x"); },
                         "\u201Cx\u201D is not a number: nothing sent"},
                        {"Up in the frequency box",
                         [&] {
                           enterBox(vbk.E_FreqA, "14,5");
                           vbk.TB_FreqA->setValue(0);
                           vbk.E_FreqA->setFocus(Qt::TabFocusReason);
                           QTest::keyClick(vbk.E_FreqA, Qt::Key_Up);
                         },
                         "15,50 MHz"},
                        {"Down in the attenuator box",
                         [&] {
                           vbk.E_Att->setFocus(Qt::TabFocusReason);
                           QTest::keyClick(vbk.E_Att, Qt::Key_Down);
                         },
                         "12,0 dB"},
                        {"the bypass", [&] { vbk.CB_By->click(); }, "Bypass on, 0 to 30 MHz"},
                        {"Home on the knob",
                         [&] {
                           w.P_TNX->S_Geber->setFocus(Qt::TabFocusReason);
                           QTest::keyClick(w.P_TNX->S_Geber, Qt::Key_Home);
                         },
                         "turning to 180°"},
                        {"the TNX's arrival", [&] { refresh(rig, 232, 25, 11250); }, "at 180°"},
                    });
  }
  // The QMS panel's acts are told from the same window.
  WindowRig rig(InstrumentSet::Qms);
  TF_TNX& w = rig.main();
  refresh(rig, 0, 50, 5000);
  QmsPanel& qms = *w.P_QMS;
  expectSpoken(
      w,
      {
          {"Return in the frequency box", [&] { enterBox(qms.E_Freq, "9.500"); }, "9.500 kHz sent"},
          {"Return in the quality box", [&] { enterBox(qms.E_Qu, "7"); }, "7 percent sent"},
          {"Up in the quality box",
           [&] {
             qms.TB_Qu->setValue(0);
             qms.E_Qu->setFocus(Qt::TabFocusReason);
             QTest::keyClick(qms.E_Qu, Qt::Key_Up);
           },
           "17 percent"},
          {"Down in the frequency box",
           [&] {
             qms.TB_Freq->setValue(0);
             qms.E_Freq->setFocus(Qt::TabFocusReason);
             QTest::keyClick(qms.E_Freq, Qt::Key_Down);
           },
           "9.400 kHz"},
      });
}

TEST(Accessibility, TheWindowIsNamedAfterTheInstrumentSetItShows) {
  const struct {
    InstrumentSet set;
    const char* window;
    const char* notice;
  } cases[] = {
      {InstrumentSet::Qms, "QMS panel", "QMS receiver connected"},
      {InstrumentSet::TnxAlone, "TNX panel", "TNX direction knob connected"},
      {InstrumentSet::TnxVbk, "TNX panel", "TNX direction knob and VBK preamplifier connected"},
  };
  for (const auto& c : cases) {
    WindowRig rig(c.set);
    EXPECT_EQ(name(&rig.main()), QString(c.window));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          // Any of the window's notification objects: the link's notice may follow.
          for (QWidget* n : rig.main().findChildren<QWidget*>("announcement")) {
            if (n->accessibleName() == c.notice) return true;
          }
          return false;
        },
        2000))
        << c.notice;
  }
}

}  // namespace
}  // namespace tomq::test
