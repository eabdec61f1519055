// The shared JSON commands on the real instrument model (through ModelAccess) against
// the simulated KDW: each one goes out as the model's command with the model's rules,
// the arrow steps come from the model's step tables, and the state follows the model.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <functional>

#include "commands/commands.h"
#include "instruments/model_access.h"
#include "memories/memory_book.h"
#include "tests/support/sim_link.h"
#include "tests/support/work_dir.h"
#include "tests/web/commands.h"

namespace tomq::commands {
namespace {

using test::attFrame;
using test::Frames;
using test::freqFrame;
using test::SimLink;
using test::stepFrame;
using Kind = Command::Kind;
using tomq::test::cmd;
using tomq::test::key;
using tomq::test::turn;

// One command on a fresh model: the values it starts from, the answer it should give and the exact
// frames that should go out. An empty frame list together with done true is a valid outcome:
// asking for power on while it is on succeeds without sending.
struct Case {
  const char* what;
  // Written straight into the link's reports. 0x50 stands for the TNX and VBK set here and 0x40
  // for the QMS set, so it has to agree with the range that `before` adopts.
  std::uint8_t ident;                            // the reported identity
  std::function<void(InstrumentModel&)> before;  // the values it starts from
  Command command;
  bool done;
  Frames sent;
};

// The attenuator counts in half decibels, so 10 is 5 dB. One arrow down from it gives the 9 in the
// table, and a frequency of 7150 kHz gives 7250 by the 100 kHz position and 7000 when zeroed by
// the 1 MHz position.
void vbk(InstrumentModel& m) {
  m.adoptRange(kdw::InstrumentSet::TnxVbk);
  m.adoptFrequency(7150);
  m.adoptAttenuator(10);
}

// 7150 kHz lies inside the QMS range too, so adopting it is not held to a limit, and a quality of
// 50 leaves room for the arrow to reach 51.
void qms(InstrumentModel& m) {
  m.adoptRange(kdw::InstrumentSet::Qms);
  m.adoptFrequency(7150);
  m.adoptQuality(50);
}

// A half turn of 180 degrees is 232 steps, so the drag to 90 degrees must send 90 * 232 / 180 =
// 116. The frequency arrows name a selector position instead of a step: position 2 is 100 kHz in
// the VBK set but 1 kHz in the QMS set, and the QMS set has no position 3, which is why that case
// is refused and sends nothing.
TEST(ModelCommandsTest, CommandsGoOutAsTheModelsCommands) {
  const Case cases[] = {
      {"drag to the east", 0x50, vbk, turn(90), true, {stepFrame(116)}},
      {"Home", 0x50, vbk, key(KnobKey::Home), true, {stepFrame(232)}},
      {"Page Up", 0x50, vbk, key(KnobKey::PageUp), true, {stepFrame(20)}},
      {"VBK arrow by the 0,1 MHz position",
       0x50,
       vbk,
       cmd(Kind::FrequencyArrow, 2, true),
       true,
       {freqFrame(7250)}},
      {"QMS arrow by the 1 kHz position",
       0x40,
       qms,
       cmd(Kind::FrequencyArrow, 2, false),
       true,
       {freqFrame(7149)}},
      {"zero by the 1 MHz position", 0x50, vbk, cmd(Kind::ZeroOut, 0), true, {freqFrame(7000)}},
      {"a selector position the set lacks", 0x40, qms, cmd(Kind::ZeroOut, 3), false, {}},
      {"quality arrow by 1", 0x40, qms, cmd(Kind::QualityArrow, 1, true), true, {stepFrame(51)}},
      {"99 %", 0x40, qms, cmd(Kind::QualityPreset, 0, true), true, {stepFrame(99)}},
      {"typed attenuator", 0x50, vbk, cmd(Kind::SetAttenuator, 7), true, {attFrame(7)}},
      {"attenuator arrow", 0x50, vbk, cmd(Kind::AttenuatorArrow, 0, false), true, {attFrame(9)}},
      {"Min", 0x50, vbk, cmd(Kind::AttenuatorExtreme, 0, false), true, {attFrame(-99)}},
      {"low band", 0x50, vbk, cmd(Kind::LowBand), true, {freqFrame(500)}},
      {"power off in the QMS set",
       0x40,
       [](InstrumentModel& m) {
         qms(m);
         m.adoptPower(true);
       },
       cmd(Kind::Power),
       true,
       {freqFrame(0)}},
      {"asked off while on",
       0x40,
       [](InstrumentModel& m) {
         qms(m);
         m.adoptPower(true);
       },
       cmd(Kind::Power, -1),
       true,
       {freqFrame(0)}},
      {"asked on while on: nothing to switch",
       0x40,
       [](InstrumentModel& m) {
         qms(m);
         m.adoptPower(true);
       },
       cmd(Kind::Power, 1),
       true,
       {}},
  };
  for (const Case& c : cases) {
    SimLink link;
    InstrumentModel model(link.link());
    ModelAccess access(model);
    const Context context{access};
    LinkStateTestAccess::reports(link.link()).DeviceIdent = c.ident;
    c.before(model);
    // Adopting a step sends nothing and starts no turn, so Page Up counts from this value: 10 + 10
    // = 20.
    model.adoptKnobStep(10);
    bool done = false;
    // The command runs inside the call that collects the frames, so its answer is carried out
    // through `done` and checked separately from what was sent.
    EXPECT_EQ(link.sentBy([&] { done = perform(context, c.command).ok; }), c.sent) << c.what;
    EXPECT_EQ(done, c.done) << c.what;
  }
}

// Follows one listener through the kinds of change a page has to redraw for: the latch set by a
// command, the latch cleared by a report, a new reported position and a new knob step. Each must
// be heard exactly once.
TEST(ModelCommandsTest, BypassIsTheModelsLatchAndTheStateFollowsTheModel) {
  SimLink link;
  InstrumentModel model(link.link());
  ModelAccess access(model);
  const Context context{access};
  int heard = 0;
  access.setChangeListener([&] { ++heard; });
  LinkStateTestAccess::reports(link.link()).DeviceIdent = 0x50;
  vbk(model);
  // Adopting the starting values may already have called the listener, so the count starts again
  // here and the numbers below belong to the steps of this test.
  heard = 0;

  EXPECT_EQ(link.sentBy([&] { EXPECT_TRUE(perform(context, cmd(Kind::Bypass))); }),
            Frames{freqFrame(30010)});
  EXPECT_TRUE(model.bypassed());
  EXPECT_TRUE(snapshot(access).bypass);
  EXPECT_EQ(heard, 1) << "the latch is a kept value";
  // While the latch is set the attenuator arrow and the end buttons are refused, and the empty
  // frame list shows that the refusal comes before anything is written to the link.
  EXPECT_TRUE(link.sentBy([&] {
                    EXPECT_FALSE(perform(context, cmd(Kind::AttenuatorArrow, 0, true)));
                    EXPECT_FALSE(perform(context, cmd(Kind::AttenuatorExtreme, 0, true)));
                  })
                  .empty());
  model.adoptBypass(false);  // as the display refresh does from a report
  EXPECT_FALSE(snapshot(access).bypass);
  EXPECT_EQ(heard, 2);

  // The reported position and the knob step are two separate values. The refresh brings 77 into
  // the snapshot as `step`, while `knobStep` changes when it is adopted below, which is why the
  // listener hears two changes.
  LinkStateTestAccess::reports(link.link()).ReportedPosition = 77;
  model.refresh();
  EXPECT_EQ(heard, 3) << "a new report";
  EXPECT_EQ(snapshot(access).step, 77);
  model.adoptKnobStep(77);
  EXPECT_EQ(heard, 4) << "the knob step the page draws";
  EXPECT_EQ(snapshot(access).knobStep, 77);
  EXPECT_EQ(snapshot(access).set, InstrumentSet::TnxVbk);
}

// The model's own turnTo moves the kept step even without a link, as the model's tests show for a
// drag. Here the step must stay at 10, so a turn asked for through a command has to be refused
// before it reaches that method.
TEST(ModelCommandsTest, WithTheLinkDownTheKnobStaysAndOnlyTheLatchChanges) {
  SimLink link;
  InstrumentModel model(link.link());
  ModelAccess access(model);
  const Context context{access};
  LinkStateTestAccess::reports(link.link()).DeviceIdent = 0x50;
  vbk(model);
  model.adoptKnobStep(10);
  link.goOffline();
  EXPECT_FALSE(snapshot(access).connected);
  EXPECT_FALSE(perform(context, turn(90)));
  EXPECT_FALSE(perform(context, key(KnobKey::Right)));
  EXPECT_FALSE(perform(context, cmd(Kind::FrequencyArrow, 0, true)));
  EXPECT_EQ(model.knobStep(), 10);
  EXPECT_EQ(model.frequency(), 7150);
  // The answer and the effect differ on purpose: the caller learns that nothing reached the
  // instrument, yet the latch is set. Code that reads a false answer as "nothing changed" would be
  // wrong for this command.
  EXPECT_FALSE(perform(context, cmd(Kind::Bypass))) << "not done with the link down";
  EXPECT_TRUE(model.bypassed()) << "but latched, as the panel's button does";
}

// The memory commands on the model and a book: store takes the model's current values, list
// answers them, recall sends what the panel's controls send, and every refusal says why.
TEST(ModelCommandsTest, MemoryCommandsStoreListRecallAndDelete) {
  // Declared before the book, so it is destroyed after it and the book's file has a directory for
  // as long as the book exists.
  test::TempDir dir("tomq-memory-commands");
  memories::MemoryBook book(QString::fromStdString(dir.file("TOMQ.conf")));
  SimLink link;
  InstrumentModel model(link.link());
  ModelAccess access(model);
  const Context context{access, &book};
  LinkStateTestAccess::reports(link.link()).DeviceIdent = 0x50;
  vbk(model);
  // Step 58 is a quarter of the 232 steps in a half turn, so the stored memory must answer a
  // bearing of 45 degrees.
  model.adoptKnobStep(58);
  using test::memoryCmd;

  const Answer stored = perform(context, memoryCmd(Kind::StoreMemory, "Beacon", "20 m", true));
  ASSERT_TRUE(stored.ok) << stored.error.toStdString();
  EXPECT_EQ(stored.value.toObject().value("kHz"), 7150);
  EXPECT_EQ(stored.value.toObject().value("bearing"), 45.0);
  // Names are compared without regard to case: "beacon" collides with "Beacon" here, and the
  // recall by "BEACON" further down finds the same entry.
  const Answer again = perform(context, memoryCmd(Kind::StoreMemory, "beacon"));
  EXPECT_FALSE(again.ok);
  EXPECT_TRUE(again.error.contains("exists already")) << again.error.toStdString();

  // Moves all three values away from what was stored, so the frames 7150, 10 and 58 of the recall
  // can come from the memory alone. They are also expected in this order: frequency, attenuator,
  // direction.
  model.adoptFrequency(500);
  model.adoptAttenuator(0);
  model.adoptKnobStep(1);
  EXPECT_EQ(
      link.sentBy([&] { EXPECT_TRUE(perform(context, memoryCmd(Kind::RecallMemory, "BEACON"))); }),
      (Frames{freqFrame(7150), attFrame(10), stepFrame(58)}));

  const Answer listed = perform(context, memoryCmd(Kind::ListMemories, "20 m", "", false, 0, 500));
  ASSERT_TRUE(listed.ok);
  EXPECT_EQ(listed.value.toObject().value("total"), 1);
  // The name comes back in its stored spelling, although the recall above asked for "BEACON".
  EXPECT_EQ(listed.value.toObject().value("last"), "Beacon");
  const QJsonObject m = listed.value.toObject().value("memories").toArray().at(0).toObject();
  EXPECT_EQ(m.value("name"), "Beacon");
  EXPECT_EQ(m.value("instrument"), "VBK");
  EXPECT_EQ(m.value("attenuatorDb"), 5.0);
  // Starting the list at 1 skips the single stored memory, so the array is empty and the command
  // answers without an entry.
  EXPECT_EQ(perform(context, memoryCmd(Kind::ListMemories, "", "", false, 1, 500))
                .value.toObject()
                .value("memories")
                .toArray()
                .size(),
            0);

  // In the QMS set a VBK memory is not recalled, and nothing goes out.
  LinkStateTestAccess::reports(link.link()).DeviceIdent = 0x40;
  Answer wrongSet{false};
  EXPECT_TRUE(
      link.sentBy([&] { wrongSet = perform(context, memoryCmd(Kind::RecallMemory, "Beacon")); })
          .empty());
  EXPECT_FALSE(wrongSet.ok);
  EXPECT_TRUE(wrongSet.error.contains("the VBK is not in the reported set"))
      << wrongSet.error.toStdString();

  EXPECT_TRUE(perform(context, memoryCmd(Kind::DeleteMemory, "beacon")));
  // The QMS identity is still in force from the step above, so the text matters: it tells a
  // missing name from a memory refused because of the set.
  const Answer gone = perform(context, memoryCmd(Kind::RecallMemory, "Beacon"));
  EXPECT_FALSE(gone.ok);
  EXPECT_TRUE(gone.error.contains("No memory")) << gone.error.toStdString();

  // The book is optional in the context. Without one a memory command must answer that it failed.
  const Context without{access};
  EXPECT_FALSE(perform(without, memoryCmd(Kind::ListMemories, "")).ok);
}

}  // namespace
}  // namespace tomq::commands
