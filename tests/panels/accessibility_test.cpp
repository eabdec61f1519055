// What assistive technology reads of the windows: names of the controls, the knob's
// value interface and the values after a display refresh, and the rate of the
// announcements during a knob drag.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QElapsedTimer>
#include <QProgressBar>

#include "app/display_refresh.h"
#include "app/message_dialog.h"
#include "panels/accessible_follow.h"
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
  l.ReportedPosition = position;
  l.ReportedLevel = level;
  l.ReportedFrequency = frequency;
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

TEST(Accessibility, KnobIsADialInDegreesThatFollowsTheRefresh) {
  WindowRig rig(InstrumentSet::TnxVbk);
  KnobWidget* knob = rig.main().P_TNX->S_Geber;
  refresh(rig, 116, 25, 11250);
  QAccessibleInterface* k = QAccessible::queryAccessibleInterface(knob);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->role(), QAccessible::Dial);
  EXPECT_EQ(k->text(QAccessible::Name), QString("Direction knob"));
  QAccessibleValueInterface* v = k->valueInterface();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->currentValue().toInt(), 90);  // as the readout: 116 * 200 / 257
  EXPECT_EQ(k->text(QAccessible::Value), QString("90°"));
  EXPECT_TRUE(k->text(QAccessible::Description).contains("90°"));
  EXPECT_EQ(v->minimumValue().toInt(), 0);
  EXPECT_EQ(v->maximumValue().toInt(), 180);

  // A typed KnobStep is not what the knob shows: the value follows the refresh only.
  rig.main().KnobStep = 10;
  EXPECT_EQ(v->currentValue().toInt(), 90);
  refresh(rig, 232, 25, 11250);
  EXPECT_EQ(v->currentValue().toInt(), 180);

  // Setting the value turns the knob to the nearest step, as a drag there would.
  EXPECT_EQ(rig.sentBy([&] { v->setCurrentValue(45); }), Frames{stepFrame(58)});
  EXPECT_EQ(rig.sentBy([&] { v->setCurrentValue(0); }), Frames{stepFrame(232)});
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

TEST(Accessibility, KnobAnnouncementsAreRateLimited) {
  // The value changes of the knob handed to assistive technology (the offscreen
  // platform has no bridge to receive the events themselves).
  std::vector<QVariant> values;
  WindowRig rig(InstrumentSet::TnxAlone);
  QObject::connect(rig.main().accessibleDisplays, &AccessibleFollower::valueAnnounced,
                   [&](QObject* control, const QVariant& v) {
                     if (control == rig.main().P_TNX->S_Geber) values.push_back(v);
                   });

  // A drag across 60 steps within about 150 ms: one refresh per step.
  QElapsedTimer t;
  t.start();
  for (int step = 1; step <= 60; ++step) {
    refresh(rig, step, 0, 0);
    QTest::qWait(2);
  }
  const qint64 dragMs = t.elapsed();
  QTest::qWait(AccessibleFollower::kMinIntervalMs + 100);

  ASSERT_FALSE(values.empty());
  EXPECT_LE(values.size(), static_cast<std::size_t>(dragMs / AccessibleFollower::kMinIntervalMs + 2));
  EXPECT_EQ(values.back().toInt(), 60 * 200 / 257) << "the last value is announced";
}

}  // namespace
}  // namespace tomq::test
