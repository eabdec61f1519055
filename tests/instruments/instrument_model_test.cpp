// The instruments model without widgets, against the simulated KDW: what each
// command sends and keeps, and that with the link down every command but the VBK's
// bypass and low band reports that it did nothing.
#include "instruments/instrument_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>
#include <optional>
#include <utility>

#include "tests/support/link_access.h"
#include "tests/support/sim_link.h"

namespace tomq::test {
namespace {

// One row of the table that two tests share: with the link up the row must send `sent` and satisfy
// `kept`, with the link down the same command must answer `triedWhileDown` and send nothing.
// Either function may be left empty, so both are tested before they are called.
struct CommandCase {
  const char* name;
  std::function<void(InstrumentModel&)> before;  // values the command starts from
  std::function<bool(InstrumentModel&)> command;
  Frames sent;
  std::function<bool(const InstrumentModel&)> kept;
  // Doubles as the expected return value with the link down. For bypass and low band that true
  // comes from the row's own lambda, because those rows do not take an answer from the model.
  bool triedWhileDown;  // tried with the link down too (the write then fails)
};

// The attenuator starts one below the arrow's limit of 63, which is 31.5 dB: the first arrow
// reaches the limit and the second must send 63 again. The typed value and the end button go
// further, to -99 and 99.
void vbkValues(InstrumentModel& m) {
  m.adoptRange(kdw::InstrumentSet::TnxVbk);
  m.adoptFrequency(7000);
  m.adoptAttenuator(62);
}

// Both values sit close to a limit. Clearing 131 kHz by the 100 kHz step gives 100, which is held
// at the lowest 130, and a quality of 95 raised by 10 gives 105, which is held at 99.
void qmsValues(InstrumentModel& m) {
  m.adoptRange(kdw::InstrumentSet::Qms);
  m.adoptFrequency(131);
  m.adoptQuality(95);
}

const std::vector<CommandCase>& cases() {
  using M = InstrumentModel;
  // Directions fold into the 232 steps of a half turn: ten steps back from 3 gives -7, and -7 +
  // 232 = 225. A bearing of -270 degrees is the same as 90 and so gives step 116. A turn to 400 is
  // held at 232 and not folded. Step 0 is kept as 0 but goes out as 1, since a step frame of 0 is
  // what switches the power off in the VBK set.
  static const std::vector<CommandCase> all{
      {"turn 0 sends 1",
       {},
       [](M& m) { return m.turnTo(0); },
       {stepFrame(1)},
       [](const M& m) { return m.knobStep() == 0; },
       false},
      {"turn above the half turn",
       {},
       [](M& m) { return m.turnTo(400); },
       {stepFrame(232)},
       [](const M& m) { return m.knobStep() == 232; },
       false},
      {"ten steps back wrap",
       [](M& m) { m.adoptKnobStep(3); },
       [](M& m) { return m.stepBy(-10); },
       {stepFrame(225)},
       [](const M& m) { return m.knobStep() == 225; },
       false},
      {"bearing",
       {},
       [](M& m) { return m.turnToBearing(90); },
       {stepFrame(116)},
       [](const M& m) { return m.knobStep() == 116; },
       false},
      {"bearing beyond a whole turn",
       {},
       [](M& m) { return m.turnToBearing(-270); },
       {stepFrame(116)},
       [](const M& m) { return m.knobStep() == 116; },
       false},
      {"typed frequency raised to the range",
       vbkValues,
       [](M& m) { return m.setFrequency(10); },
       {freqFrame(490)},
       [](const M& m) { return m.frequency() == 490; },
       false},
      {"typed frequency lowered to the range",
       qmsValues,
       [](M& m) { return m.setFrequency(20000); },
       {freqFrame(11000)},
       [](const M& m) { return m.frequency() == 11000; },
       false},
      {"arrow held at the top",
       vbkValues,
       [](M& m) {
         // The second arrow runs only if the first reported success. From 7000 the first gives
         // 8000, and adding 30000 would give 38000, which is held at the VBK's highest value,
         // 30010.
         return m.frequencyArrow(1, M::vbkFrequencyStep(0)) && m.frequencyArrow(1, 30000);
       },
       {freqFrame(8000), freqFrame(30010)},
       [](const M& m) { return m.frequency() == 30010; },
       false},
      {"zero out held at the bottom",
       qmsValues,
       [](M& m) { return m.zeroFrequency(M::qmsFrequencyStep(0)); },
       {freqFrame(130)},
       [](const M& m) { return m.frequency() == 130; },
       false},
      {"quality arrow held at 99",
       qmsValues,
       [](M& m) { return m.qualityArrow(1, M::qualityStep(0)); },
       {stepFrame(99)},
       [](const M& m) { return m.quality() == 99; },
       false},
      {"typed quality held",
       qmsValues,
       [](M& m) { return m.setQuality(-4); },
       {stepFrame(0)},
       [](const M& m) { return m.quality() == 0; },
       false},
      {"0%",
       qmsValues,
       [](M& m) { return m.qualityToEnd(false); },
       {stepFrame(0)},
       [](const M& m) { return m.quality() == 0; },
       false},
      {"attenuator arrow held at 31.5 dB",
       vbkValues,
       [](M& m) { return m.attenuatorArrow(1) && m.attenuatorArrow(1); },
       {attFrame(63), attFrame(63)},
       [](const M& m) { return m.attenuator() == 63; },
       false},
      {"typed attenuator held",
       vbkValues,
       [](M& m) { return m.setAttenuator(-200); },
       {attFrame(-99)},
       [](const M& m) { return m.attenuator() == -99; },
       false},
      {"max",
       vbkValues,
       [](M& m) { return m.attenuatorToEnd(true); },
       {attFrame(99)},
       [](const M& m) { return m.attenuator() == 99; },
       false},
      {"power off in the VBK set",
       [](M& m) { m.adoptPower(true); },
       [](M& m) { return m.togglePower(); },
       {stepFrame(0)},
       {},
       false},
      {"power on sends the kept step",
       [](M& m) { m.adoptKnobStep(0); },
       [](M& m) { return m.togglePower(); },
       {stepFrame(1)},
       {},
       false},
      {"bypass on and off",
       vbkValues,
       [](M& m) {
         // Releasing the bypass sends the kept frequency again, so switching it on must not
         // overwrite that value: 30010 goes out, but 7000 stays kept.
         m.bypass(true);
         m.bypass(false);
         return true;
       },
       {freqFrame(30010), freqFrame(7000)},
       [](const M& m) { return m.frequency() == 7000; },
       true},
      {"low band",
       vbkValues,
       [](M& m) {
         // Unlike the bypass, the low band replaces the kept frequency, so 500 is both sent and
         // kept.
         m.lowBand();
         return true;
       },
       {freqFrame(500)},
       [](const M& m) { return m.frequency() == 500; },
       true},
  };
  return all;
}

TEST(InstrumentModel, EachCommandSendsAndKeepsItsValue) {
  for (const auto& c : cases()) {
    // A new link and model for each row, so no kept value, latch or turn under way carries over
    // into the next one.
    SimLink link;
    InstrumentModel model(link.link());
    if (c.before) c.before(model);
    bool done = false;
    const Frames sent = link.sentBy([&] { done = c.command(model); });
    EXPECT_TRUE(done) << c.name;
    EXPECT_EQ(sent, c.sent) << c.name;
    if (c.kept) {
      EXPECT_TRUE(c.kept(model)) << c.name;
    }
  }
}

TEST(InstrumentModel, WithTheLinkDownOnlyBypassAndLowBandAreTried) {
  for (const auto& c : cases()) {
    SimLink link;
    InstrumentModel model(link.link());
    if (c.before) c.before(model);
    link.goOffline();
    // Drops what the simulated KDW has already received, so that whatever is found after
    // reconnecting was written by the command itself.
    link.sim().clearReceived();
    EXPECT_EQ(c.command(model), c.triedWhileDown) << c.name;
    // A write made while the link was down must be lost and not queued. Reconnecting gives a held
    // back frame the chance to arrive before the marker, and the empty list shows that none does.
    link.connect();
    EXPECT_TRUE(link.untilMarker().empty()) << c.name;
  }
}

// The refusal depends on the reported identity and not on the adopted range: the same model
// refuses under 0x40 and turns under 0x50.
TEST(InstrumentModel, StationDirectionNeverInTheQmsSetNorWhileDown) {
  SimLink qms(sim::InstrumentSet::Qms);
  InstrumentModel model(qms.link());
  LinkStateTestAccess::reports(qms.link()).DeviceIdent = 0x40;
  EXPECT_TRUE(qms.sentBy([&] { EXPECT_FALSE(model.setDirection(100)); }).empty());
  LinkStateTestAccess::reports(qms.link()).DeviceIdent = 0x50;
  EXPECT_EQ(qms.sentBy([&] { EXPECT_TRUE(model.setDirection(100)); }), Frames{stepFrame(100)});
  qms.goOffline();
  // A station direction is refused without a link and leaves the step at 100, whereas turnTo moves
  // the kept step even then. Callers cannot swap the two methods.
  EXPECT_FALSE(model.setDirection(7));
  EXPECT_EQ(model.knobStep(), 100) << "a refused turn keeps the step";
}

// A frequency kept in one set would otherwise go out to the other set's instrument when it
// is switched on or its bypass released: 12000 kHz to the QMS, 131 kHz to the VBK.
TEST(InstrumentModel, AChangeOfSetHoldsTheKeptFrequencyInTheNewRange) {
  SimLink qms(sim::InstrumentSet::Qms);
  InstrumentModel model(qms.link());
  LinkStateTestAccess::reports(qms.link()).DeviceIdent = 0x50;
  model.adoptRange(kdw::InstrumentSet::TnxVbk);
  model.adoptFrequency(12000);
  LinkStateTestAccess::reports(qms.link()).DeviceIdent = 0x40;
  // Changing the range pulls the kept frequency into it at once: 12000 is above the QMS limit, so
  // it becomes 11000 before a command can send it.
  model.adoptRange(kdw::InstrumentSet::Qms);
  // The toggle below must switch on and not off, because switching on is what sends the kept
  // frequency in the QMS set. Switching off would send 0.
  model.adoptPower(false);
  EXPECT_EQ(model.frequency(), 11000);
  EXPECT_EQ(qms.sentBy([&] { EXPECT_TRUE(model.togglePower()); }), Frames{freqFrame(11000)});

  SimLink vbk;
  InstrumentModel other(vbk.link());
  // A new model starts with 131 kHz, which suits the QMS but lies below the VBK's lowest 490.
  // Adopting the VBK range therefore raises it, and releasing the bypass sends 490.
  EXPECT_EQ(other.frequency(), 131);
  other.adoptRange(kdw::InstrumentSet::TnxVbk);
  EXPECT_EQ(vbk.sentBy([&] {
    other.bypass(true);
    other.bypass(false);
  }),
            (Frames{freqFrame(30010), freqFrame(490)}));
  other.adoptFrequency(30000);
  other.adoptRange(kdw::InstrumentSet::TnxVbk);
  EXPECT_EQ(other.frequency(), 30000) << "a value within the range stays";
}

// Keeps two values apart: the knob step follows the reports, while the sent direction holds the
// last step that went out. A report of 40 on the way to 100 changes the first and leaves the
// second.
TEST(InstrumentModel, SentDirectionStaysWhatTheTnxWasToldUntilTheNextTurn) {
  SimLink link;
  InstrumentModel model(link.link());
  EXPECT_EQ(model.sentDirection(), 0);
  link.sentBy([&] { model.turnTo(0); });
  EXPECT_EQ(model.sentDirection(), 1) << "step 0 goes out as 1";
  link.sentBy([&] { model.turnTo(100); });
  model.adoptKnobStep(40);  // the display refresh shows the TNX on its way
  EXPECT_EQ(model.knobStep(), 40);
  EXPECT_EQ(model.sentDirection(), 100);
  link.goOffline();
  model.turnTo(7);
  EXPECT_EQ(model.sentDirection(), 100) << "nothing went out";
}

// Relative inputs while the TNX is on its way count from the step last sent: quick
// notches add up, and Home, Page Up, Right end eleven steps past the axis (folded).
TEST(InstrumentModel, RelativeInputsCountFromTheTurnUnderWay) {
  // The inputs run one after another on the same model without a report of progress between them,
  // and `sent` lists the frame that each of them should produce.
  struct Case {
    const char* name;
    std::function<void(InstrumentModel&)> inputs;
    Frames sent;
  };
  auto notches = [](int n) {
    // The count is captured by value because the returned function runs after this call has ended.
    return [n](InstrumentModel& m) {
      for (int i = 0; i < n; ++i) m.stepBy(1);
    };
  };
  const Case cases[] = {
      {"five notches",
       notches(5),
       {stepFrame(51), stepFrame(52), stepFrame(53), stepFrame(54), stepFrame(55)}},
      {"home, page up, right",
       [](InstrumentModel& m) {
         // Home sends 232, and Page Up from there gives 242, which folds to 10. The Right key then
         // counts from that 10, not from the reported 50, and sends 11.
         m.pressKnobKey(KnobKey::Home);
         m.pressKnobKey(KnobKey::PageUp);
         m.pressKnobKey(KnobKey::Right);
       },
       {stepFrame(232), stepFrame(10), stepFrame(11)}},
      {"back across the axis",
       [](InstrumentModel& m) {
         // From the sent step 2, Page Down gives -8, which folds to 224. Counting from the
         // reported 50 would have sent 40.
         m.turnTo(2);
         m.adoptKnobStep(50);  // still where it was
         m.pressKnobKey(KnobKey::PageDown);
         m.pressKnobKey(KnobKey::Left);
       },
       {stepFrame(2), stepFrame(224), stepFrame(223)}},
  };
  for (const Case& c : cases) {
    SimLink link;
    InstrumentModel model(link.link());
    model.adoptKnobStep(50);
    // The display refresh stores the reported (old) step after every send, as a slow
    // TNX reports it at once.
    EXPECT_EQ(link.sentBy([&] {
      c.inputs(model);
      model.adoptKnobStep(50);
    }),
              c.sent)
        << c.name;
    // The report of 50 replaces the knob step but must not end the turn, since the TNX has not yet
    // had time to move. Both checks together show that the base for the next input is kept apart
    // from the knob step.
    EXPECT_EQ(model.knobStep(), 50) << c.name << ": the knob step is the reported one";
    EXPECT_TRUE(model.turnPending()) << c.name;
  }
}

// A turn ends when the target is reported, when the reported step stands still for the whole hold
// time, when the link changes or goes down, or when the power is switched. After that, relative
// inputs start from the knob step again.
TEST(InstrumentModel, RelativeInputsCountFromTheReportedStepOnceTheTurnIsOver) {
  SimLink link;
  InstrumentModel model(link.link());
  auto t = InstrumentModel::Clock::now();
  // The model reads the time through this function, so the test moves `t` forward instead of
  // waiting for the hold to pass.
  model.setClock([&] { return t; });
  model.adoptKnobStep(50);
  EXPECT_FALSE(model.turnPending()) << "nothing sent yet";
  link.sentBy([&] { model.stepBy(10); });
  EXPECT_TRUE(model.turnPending());
  // Reached: the next notch counts from the report.
  model.adoptKnobStep(60);
  EXPECT_FALSE(model.turnPending());
  EXPECT_EQ(link.sentBy([&] { model.stepBy(1); }), Frames{stepFrame(61)});
  // Moving keeps the turn under way beyond the hold; standing still for it ends it.
  link.sentBy([&] { model.stepBy(100); });  // toward 161
  for (int i = 1; i <= 3; ++i) {
    // One millisecond short of the hold on each round. Every new step reported restarts the hold,
    // so the turn stays alive although the three rounds together last longer than one hold. The
    // base is 161 because the 100 steps were added to the 61 already sent, not to the reported 60.
    t += InstrumentModel::kTurnHold - std::chrono::milliseconds(1);
    model.adoptKnobStep(60 + i);
    EXPECT_EQ(model.relativeBase(), 161) << "still moving after " << i << " holds";
  }
  t += InstrumentModel::kTurnHold;
  EXPECT_FALSE(model.turnPending()) << "stopped short of the target";
  // The last report was 63, so one step back sends 62. Had the abandoned target still counted,
  // this would send 160.
  EXPECT_EQ(link.sentBy([&] { model.stepBy(-1); }), Frames{stepFrame(62)});
  // A lost link, a drag without a link and the power switch end a turn too.
  const std::pair<const char*, std::function<void()>> enders[] = {
      {"link change", [&] { model.linkChanged(); }},
      {"power", [&] { model.togglePower(); }},
  };
  for (const auto& [name, end] : enders) {
    link.sentBy([&] { model.stepBy(50); });
    // Makes sure that there is a turn to end. Without it, an ender that does nothing would pass
    // the check below.
    ASSERT_TRUE(model.turnPending()) << name;
    end();
    EXPECT_FALSE(model.turnPending()) << name;
    EXPECT_EQ(model.relativeBase(), model.knobStep()) << name;
  }
  link.sentBy([&] { model.stepBy(50); });
  link.goOffline();
  EXPECT_FALSE(model.turnPending()) << "no link, no turn";
  // Without a link the drag still moves the kept step to 30, but it starts no turn, so the base
  // for the next input is the knob step itself.
  model.turnTo(30);  // a drag without the link
  EXPECT_EQ(model.relativeBase(), 30) << "a later notch starts from that knob step";
}

// A refresh compares the new snapshot with the last one and signals when they differ. The identity
// and the frequency are written before the same refresh and so count as one change, and the second
// refresh finds nothing new.
TEST(InstrumentModel, SnapshotChangeIsSignalledOncePerChange) {
  SimLink link;
  InstrumentModel model(link.link());
  QSignalSpy spy(&model, &InstrumentModel::changed);
  model.refresh();
  EXPECT_EQ(spy.count(), 0) << "nothing reported yet";
  // 0x51 is read as the TNX and VBK set, just as 0x50 is in the other tests.
  LinkStateTestAccess::reports(link.link()).DeviceIdent = 0x51;
  LinkStateTestAccess::reports(link.link()).ReportedFrequency = 7100;
  const InstrumentSnapshot& s = model.refresh();
  model.refresh();
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(s.set, kdw::InstrumentSet::TnxVbk);
  EXPECT_EQ(s.frequency, 7100);
  EXPECT_EQ(model.snapshot(), s);
}

// From step 3 the arrows move by one and the page keys by ten, so Page Down gives -7, which folds
// to 225. Home goes to 232 whatever the start.
TEST(InstrumentModel, KnobKeysStepTurnAndHome) {
  struct KeyCase {
    KnobKey key;
    int sent;
  };
  const KeyCase keys[] = {{KnobKey::Right, 4}, {KnobKey::Up, 4},      {KnobKey::Left, 2},
                          {KnobKey::Down, 2},  {KnobKey::PageUp, 13}, {KnobKey::PageDown, 225},
                          {KnobKey::Home, 232}};
  for (const KeyCase& k : keys) {
    // A new model for each key: with a shared one the previous key's turn would still be under
    // way, and the next key would count from its target instead of from 3.
    SimLink link;
    InstrumentModel model(link.link());
    model.adoptKnobStep(3);
    EXPECT_EQ(link.sentBy([&] { EXPECT_TRUE(model.pressKnobKey(k.key)); }),
              Frames{stepFrame(k.sent)})
        << static_cast<int>(k.key);
    EXPECT_EQ(model.knobStep(), k.sent);
  }
}

// The latch stops the relative and end commands but lets a typed value through. A report clears
// it, not the low band, although that sends a frequency below the bypass.
TEST(InstrumentModel, BypassLatchBlocksTheAttenuatorStepsButNotTheTypedValue) {
  SimLink link;
  InstrumentModel model(link.link());
  model.adoptFrequency(7000);
  model.adoptAttenuator(10);
  EXPECT_EQ(link.sentBy([&] { model.toggleBypass(); }), Frames{freqFrame(30010)});
  EXPECT_TRUE(model.bypassed());
  EXPECT_TRUE(link.sentBy([&] {
                    EXPECT_FALSE(model.attenuatorArrow(1));
                    EXPECT_FALSE(model.attenuatorToEnd(true));
                    EXPECT_FALSE(model.attenuatorToEnd(false));
                  })
                  .empty());
  // A refused command must leave the kept value alone as well as send nothing, or a later arrow
  // would start from a value the instrument never received.
  EXPECT_EQ(model.attenuator(), 10);
  EXPECT_EQ(link.sentBy([&] { model.setAttenuator(6); }), Frames{attFrame(6)});
  EXPECT_EQ(link.sentBy([&] { model.lowBand(); }), Frames{freqFrame(500)});
  EXPECT_TRUE(model.bypassed()) << "the low band leaves the latch to the next report";
  model.adoptBypass(false);  // a report below the bypass
  // Counts from the 6 typed while the latch was set, so one step down sends 5.
  EXPECT_EQ(link.sentBy([&] { EXPECT_TRUE(model.attenuatorArrow(-1)); }), Frames{attFrame(5)});

  link.goOffline();
  model.toggleBypass();
  EXPECT_TRUE(model.bypassed()) << "the latch changes with the link down too";
}

// Selector and step are looked up in both directions, and the positions depend on the set: 1 kHz
// exists for the QMS and 1000 kHz for the VBK. A step, a position or a set without an entry gives
// an empty result that the caller has to check.
TEST(InstrumentModel, StepTablesAnswerForTheSetsSelectors) {
  using M = InstrumentModel;
  using S = kdw::InstrumentSet;
  struct StepCase {
    S set;
    int step;
    std::optional<int> selector;
  };
  const StepCase steps[] = {{S::Qms, 100, 0},
                            {S::Qms, 1, 2},
                            {S::Qms, 1000, std::nullopt},
                            {S::TnxVbk, 1000, 0},
                            {S::TnxVbk, 10, 3},
                            {S::TnxVbk, 1, std::nullopt},
                            {S::TnxAlone, 100, std::nullopt},
                            {S::None, 10, std::nullopt}};
  for (const StepCase& c : steps) {
    EXPECT_EQ(M::frequencySelector(c.set, c.step), c.selector) << c.step;
    // Where a position exists, looking it up again must give back the same step, so the two tables
    // cannot drift apart unnoticed.
    if (c.selector) {
      EXPECT_EQ(M::frequencyStep(c.set, *c.selector), c.step);
    }
  }
  // Positions past the end and below zero give an empty result and do not read outside the table.
  EXPECT_EQ(M::frequencyStep(S::Qms, 3), std::nullopt);
  EXPECT_EQ(M::frequencyStep(S::TnxVbk, -1), std::nullopt);
  EXPECT_EQ(M::qualitySelector(10), 0);
  EXPECT_EQ(M::qualitySelector(1), 1);
  EXPECT_EQ(M::qualitySelector(5), std::nullopt);

  SimLink link;
  InstrumentModel model(link.link());
  EXPECT_TRUE(link.sentBy([&] { EXPECT_FALSE(model.zeroFrequency(0)); }).empty())
      << "a step of 0 clears nothing (and divides by nothing)";
}

TEST(InstrumentModel, KeptChangeIsSignalledOncePerCommandThatChangesAValue) {
  SimLink link;
  InstrumentModel model(link.link());
  QSignalSpy spy(&model, &InstrumentModel::changed);
  // The rows run in order on one model, and each has to change something the earlier ones left:
  // the turn keeps 40 and the step then moves it to 37. A new row that repeats a value already
  // kept would signal nothing and fail.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"turn", [&] { model.turnTo(40); }},
      {"step", [&] { model.stepBy(-3); }},
      {"frequency", [&] { model.setFrequency(9000); }},
      {"bypass", [&] { model.toggleBypass(); }},
      {"adopted power", [&] { model.adoptPower(true); }},
      {"adopted range", [&] { model.adoptRange(kdw::InstrumentSet::TnxVbk); }},
      {"link", [&] { model.linkChanged(); }},
  };
  for (const auto& [what, change] : changes) {
    const int before = spy.count();
    change();
    EXPECT_EQ(spy.count(), before + 1) << what;
  }
  // Relies on the state the rows above have left, with the power on and the latch set, so adopting
  // the same values again is no change. Keep these lines after the loop.
  const int before = spy.count();
  model.adoptKnobStep(model.knobStep());
  model.adoptPower(true);
  model.adoptBypass(true);
  model.togglePower();  // sends, keeps nothing new
  EXPECT_EQ(spy.count(), before) << "nothing changed";
}

// The one signal a front-end follows: once for a report pass that changed the snapshot
// and kept values together, once per command or link change, never for nothing new.
TEST(InstrumentModel, ChangeIsSignalledOncePerReportPassCommandOrLinkChange) {
  SimLink link;
  InstrumentModel model(link.link());
  QSignalSpy spy(&model, &InstrumentModel::changed);
  model.takeReports();
  EXPECT_EQ(spy.count(), 0) << "nothing reported yet";
  // A reference to the link's own report values: writing through it acts as a newly received
  // report, which the model notices at the next takeReports.
  auto& reports = LinkStateTestAccess::reports(link.link());
  reports.DeviceIdent = 0x51;  // the TNX and VBK set
  reports.ReportedFrequency = 7100;
  reports.ReportedPosition = 40;
  model.takeReports();
  EXPECT_EQ(spy.count(), 1) << "the snapshot and several kept values changed in one pass";
  model.takeReports();
  EXPECT_EQ(spy.count(), 1) << "the same report again";
  // The alive count is part of the snapshot but of no kept value, so this pass shows that a change
  // in the snapshot alone is enough for a signal.
  reports.AliveCount = reports.AliveCount + 1;
  model.takeReports();
  EXPECT_EQ(spy.count(), 2) << "a report that changes the snapshot alone";
  model.setFrequency(9000);
  EXPECT_EQ(spy.count(), 3) << "a command that changes a kept value";
  // Signals although no value differs, because whether the link is up is itself something a
  // front-end shows.
  model.linkChanged();
  EXPECT_EQ(spy.count(), 4) << "the link";
}

}  // namespace
}  // namespace tomq::test
