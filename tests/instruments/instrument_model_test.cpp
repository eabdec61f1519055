// The instruments model without widgets, against the simulated KDW: what each
// command sends and keeps, and that with the link down every command but the VBK's
// bypass and low band reports that it did nothing.
#include "instruments/instrument_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>

#include "tests/support/link_access.h"
#include "tests/support/sim_link.h"

namespace tomq::test {
namespace {

struct CommandCase {
  const char* name;
  std::function<void(LinkState&, InstrumentModel&)> before;  // values the command starts from
  std::function<bool(InstrumentModel&)> command;
  Frames sent;
  std::function<bool(const LinkState&, const InstrumentModel&)> kept;
  bool triedWhileDown;  // tried with the link down too (the write then fails)
};

void vbkValues(LinkState& l, InstrumentModel&) {
  l.FrequencyMin = 490;
  l.FrequencyMax = 30010;
  l.FrequencyValue = 7000;
  l.AttenuatorValue = 62;
}

void qmsValues(LinkState& l, InstrumentModel&) {
  l.FrequencyMin = 130;
  l.FrequencyMax = 11000;
  l.FrequencyValue = 131;
  l.QualityValue = 95;
}

const std::vector<CommandCase>& cases() {
  using M = InstrumentModel;
  using L = LinkState;
  static const std::vector<CommandCase> all{
      {"turn 0 sends 1",
       {},
       [](M& m) { return m.turnTo(0); },
       {stepFrame(1)},
       [](const L&, const M& m) { return m.knobStep() == 0; },
       false},
      {"turn above the half turn",
       {},
       [](M& m) { return m.turnTo(400); },
       {stepFrame(232)},
       [](const L&, const M& m) { return m.knobStep() == 232; },
       false},
      {"ten steps back wrap",
       [](L&, M& m) { m.adoptKnobStep(3); },
       [](M& m) { return m.stepBy(-10); },
       {stepFrame(225)},
       [](const L&, const M& m) { return m.knobStep() == 225; },
       false},
      {"bearing",
       {},
       [](M& m) { return m.turnToBearing(90); },
       {stepFrame(116)},
       [](const L&, const M& m) { return m.knobStep() == 116; },
       false},
      {"typed frequency raised to the range",
       vbkValues,
       [](M& m) { return m.setFrequency(10); },
       {freqFrame(490)},
       [](const L& l, const M&) { return l.FrequencyValue == 490; },
       false},
      {"typed frequency lowered to the range",
       qmsValues,
       [](M& m) { return m.setFrequency(20000); },
       {freqFrame(11000)},
       [](const L& l, const M&) { return l.FrequencyValue == 11000; },
       false},
      {"arrow held at the top",
       vbkValues,
       [](M& m) {
         return m.frequencyArrow(1, M::vbkFrequencyStep(0)) && m.frequencyArrow(1, 30000);
       },
       {freqFrame(8000), freqFrame(30010)},
       [](const L& l, const M&) { return l.FrequencyValue == 30010; },
       false},
      {"zero out held at the bottom",
       qmsValues,
       [](M& m) { return m.zeroFrequency(M::qmsFrequencyStep(0)); },
       {freqFrame(130)},
       [](const L& l, const M&) { return l.FrequencyValue == 130; },
       false},
      {"quality arrow held at 99",
       qmsValues,
       [](M& m) { return m.qualityArrow(1, M::qualityStep(0)); },
       {stepFrame(99)},
       [](const L& l, const M&) { return l.QualityValue == 99; },
       false},
      {"typed quality held",
       qmsValues,
       [](M& m) { return m.setQuality(-4); },
       {stepFrame(0)},
       [](const L& l, const M&) { return l.QualityValue == 0; },
       false},
      {"0%",
       qmsValues,
       [](M& m) { return m.qualityToEnd(false); },
       {stepFrame(0)},
       [](const L& l, const M&) { return l.QualityValue == 0; },
       false},
      {"attenuator arrow held at 31.5 dB",
       vbkValues,
       [](M& m) { return m.attenuatorArrow(1) && m.attenuatorArrow(1); },
       {attFrame(63), attFrame(63)},
       [](const L& l, const M&) { return l.AttenuatorValue == 63; },
       false},
      {"typed attenuator held",
       vbkValues,
       [](M& m) { return m.setAttenuator(-200); },
       {attFrame(-99)},
       [](const L& l, const M&) { return l.AttenuatorValue == -99; },
       false},
      {"max",
       vbkValues,
       [](M& m) { return m.attenuatorToEnd(true); },
       {attFrame(99)},
       [](const L& l, const M&) { return l.AttenuatorValue == 99; },
       false},
      {"power off in the VBK set",
       [](L&, M& m) { m.adoptPower(true); },
       [](M& m) { return m.togglePower(); },
       {stepFrame(0)},
       {},
       false},
      {"power on sends the kept step",
       [](L&, M& m) { m.adoptKnobStep(0); },
       [](M& m) { return m.togglePower(); },
       {stepFrame(1)},
       {},
       false},
      {"bypass on and off",
       vbkValues,
       [](M& m) {
         m.bypass(true);
         m.bypass(false);
         return true;
       },
       {freqFrame(30010), freqFrame(7000)},
       [](const L& l, const M&) { return l.FrequencyValue == 7000; },
       true},
      {"low band",
       vbkValues,
       [](M& m) {
         m.lowBand();
         return true;
       },
       {freqFrame(500)},
       [](const L& l, const M&) { return l.FrequencyValue == 500; },
       true},
  };
  return all;
}

TEST(InstrumentModel, EachCommandSendsAndKeepsItsValue) {
  for (const auto& c : cases()) {
    SimLink link;
    InstrumentModel model(link.link());
    if (c.before) c.before(link.link(), model);
    bool done = false;
    const Frames sent = link.sentBy([&] { done = c.command(model); });
    EXPECT_TRUE(done) << c.name;
    EXPECT_EQ(sent, c.sent) << c.name;
    if (c.kept) {
      EXPECT_TRUE(c.kept(link.link(), model)) << c.name;
    }
  }
}

TEST(InstrumentModel, WithTheLinkDownOnlyBypassAndLowBandAreTried) {
  for (const auto& c : cases()) {
    SimLink link;
    InstrumentModel model(link.link());
    if (c.before) c.before(link.link(), model);
    link.goOffline();
    link.sim().clearReceived();
    EXPECT_EQ(c.command(model), c.triedWhileDown) << c.name;
    link.connect();
    EXPECT_TRUE(link.untilMarker().empty()) << c.name;
  }
}

TEST(InstrumentModel, StationDirectionNeverInTheQmsSetNorWhileDown) {
  SimLink qms(sim::InstrumentSet::Qms);
  InstrumentModel model(qms.link());
  LinkStateTestAccess::reports(qms.link()).DeviceIdent = 0x40;
  EXPECT_TRUE(qms.sentBy([&] { EXPECT_FALSE(model.setDirection(100)); }).empty());
  LinkStateTestAccess::reports(qms.link()).DeviceIdent = 0x50;
  EXPECT_EQ(qms.sentBy([&] { EXPECT_TRUE(model.setDirection(100)); }), Frames{stepFrame(100)});
  qms.goOffline();
  EXPECT_FALSE(model.setDirection(7));
  EXPECT_EQ(model.knobStep(), 100) << "a refused turn keeps the step";
}

TEST(InstrumentModel, SnapshotChangeIsSignalledOncePerChange) {
  SimLink link;
  InstrumentModel model(link.link());
  QSignalSpy spy(&model, &InstrumentModel::snapshotChanged);
  model.refresh();
  EXPECT_EQ(spy.count(), 0) << "nothing reported yet";
  LinkStateTestAccess::reports(link.link()).DeviceIdent = 0x51;
  LinkStateTestAccess::reports(link.link()).ReportedFrequency = 7100;
  const InstrumentSnapshot& s = model.refresh();
  model.refresh();
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(s.set, kdw::InstrumentSet::TnxVbk);
  EXPECT_EQ(s.frequency, 7100);
  EXPECT_EQ(spy.at(0).at(0).value<InstrumentSnapshot>(), s);
}

}  // namespace
}  // namespace tomq::test
