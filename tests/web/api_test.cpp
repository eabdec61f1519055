// The JSON API as tables: what each message becomes in each instrument set, and what
// the hub answers, closes and tells every client.
#include "web/api.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>

#include "memories/memory_book.h"
#include "tests/support/fake_instruments.h"
#include "tests/support/work_dir.h"
#include "tests/web/commands.h"
#include "web/hub.h"

namespace tomq::web {
namespace {

using Kind = Command::Kind;
using Outcome = Request::Outcome;
using Set = InstrumentSet;
using tomq::test::cmd;
using tomq::test::key;
using tomq::test::memoryCmd;
using tomq::test::turn;
using Calls = std::vector<std::string>;

struct Case {
  const char* text;
  // The set decides whether a command is allowed and also which values it takes: a step of 1 kHz
  // is good for `Qms` and bad for `TnxVbk`, a step of 1000 kHz the other way round.
  Set set;
  Outcome outcome;
  // Compared only when the outcome is `Ok`, so refused rows leave it out. Its number is already in
  // the instrument's terms: a step becomes a selector position (100 kHz is position 2 in
  // `TnxVbk`), and power is 1 for on, -1 for off and 0 for a plain toggle without "on".
  Command command{};
};

TEST(ApiTest, MessagesBecomeCommandsOrAreRefused) {
  // Well-formed JSON with a known command, so its length alone makes it junk. The table keeps a
  // pointer into this string, which must therefore outlive it.
  const std::string big = R"({"cmd":"power","pad":")" + std::string(4100, 'x') + R"("})";
  const Case cases[] = {
      // valid, in the sets that have the instrument
      {R"({"cmd":"turnTo","degrees":45})", Set::TnxVbk, Outcome::Ok, turn(45)},
      {R"({"cmd":"turnTo","degrees":-12.5})", Set::TnxAlone, Outcome::Ok, turn(-12.5)},
      {R"({"cmd":"knobKey","key":"PageUp"})", Set::TnxAlone, Outcome::Ok,
       key(Command::Key::PageUp)},
      {R"({"cmd":"knobKey","key":"Home"})", Set::TnxVbk, Outcome::Ok, key(Command::Key::Home)},
      {R"({"cmd":"setFrequency","kHz":7100})", Set::Qms, Outcome::Ok,
       cmd(Kind::SetFrequency, 7100)},
      {R"({"cmd":"setFrequency","kHz":7100.0})", Set::TnxVbk, Outcome::Ok,
       cmd(Kind::SetFrequency, 7100)},
      // steps as the positions of the set's step selector that step by them
      {R"({"cmd":"frequencyArrow","up":true,"stepKHz":1})", Set::Qms, Outcome::Ok,
       cmd(Kind::FrequencyArrow, 2, true)},
      {R"({"cmd":"frequencyArrow","up":false,"stepKHz":1000})", Set::TnxVbk, Outcome::Ok,
       cmd(Kind::FrequencyArrow, 0, false)},
      {R"({"cmd":"zeroOut","stepKHz":100})", Set::TnxVbk, Outcome::Ok, cmd(Kind::ZeroOut, 2)},
      {R"({"cmd":"setQuality","percent":0})", Set::Qms, Outcome::Ok, cmd(Kind::SetQuality, 0)},
      {R"({"cmd":"qualityArrow","up":false,"step":10})", Set::Qms, Outcome::Ok,
       cmd(Kind::QualityArrow, 0, false)},
      {R"({"cmd":"qualityPreset","percent":99})", Set::Qms, Outcome::Ok,
       cmd(Kind::QualityPreset, 0, true)},
      // the attenuator box's rule: tenths cut to half-dB steps toward zero
      {R"({"cmd":"setAttenuator","dB":12.5})", Set::TnxVbk, Outcome::Ok,
       cmd(Kind::SetAttenuator, 25)},
      {R"({"cmd":"setAttenuator","dB":12.3})", Set::TnxVbk, Outcome::Ok,
       cmd(Kind::SetAttenuator, 24)},
      {R"({"cmd":"setAttenuator","dB":-2.5})", Set::TnxVbk, Outcome::Ok,
       cmd(Kind::SetAttenuator, -5)},
      {R"({"cmd":"attenuatorArrow","up":true})", Set::TnxVbk, Outcome::Ok,
       cmd(Kind::AttenuatorArrow, 0, true)},
      {R"({"cmd":"attenuatorExtreme","max":false})", Set::TnxVbk, Outcome::Ok,
       cmd(Kind::AttenuatorExtreme, 0, false)},
      {R"({"cmd":"bypass"})", Set::TnxVbk, Outcome::Ok, cmd(Kind::Bypass)},
      {R"({"cmd":"lowBand"})", Set::TnxVbk, Outcome::Ok, cmd(Kind::LowBand)},
      {R"({"cmd":"power"})", Set::None, Outcome::Ok, cmd(Kind::Power)},
      {R"({"cmd":"power","on":true})", Set::Qms, Outcome::Ok, cmd(Kind::Power, 1)},
      {R"({"cmd":"power","on":false})", Set::Qms, Outcome::Ok, cmd(Kind::Power, -1)},
      {R"({"cmd":"power","on":1})", Set::Qms, Outcome::BadValue},
      // the memories: a name (trimmed), optional group, direction, search, offset, limit
      {R"({"cmd":"storeMemory","name":" RWM ","group":"Time"})", Set::TnxVbk, Outcome::Ok,
       memoryCmd(Kind::StoreMemory, "RWM", "Time")},
      {R"({"cmd":"storeMemory","name":"B","direction":true})", Set::Qms, Outcome::Ok,
       memoryCmd(Kind::StoreMemory, "B", "", true)},
      {R"({"cmd":"recallMemory","name":"東京"})", Set::None, Outcome::Ok,
       memoryCmd(Kind::RecallMemory, "東京")},
      {R"({"cmd":"deleteMemory","name":"RWM"})", Set::TnxAlone, Outcome::Ok,
       memoryCmd(Kind::DeleteMemory, "RWM")},
      {R"({"cmd":"listMemories"})", Set::None, Outcome::Ok,
       memoryCmd(Kind::ListMemories, "", "", false, 0, 500)},
      {R"({"cmd":"listMemories","search":"band","offset":20,"limit":10})", Set::Qms, Outcome::Ok,
       memoryCmd(Kind::ListMemories, "band", "", false, 20, 10)},
      {R"({"cmd":"storeMemory","name":"  "})", Set::Qms, Outcome::BadValue},
      {R"({"cmd":"storeMemory"})", Set::Qms, Outcome::BadValue},
      {R"({"cmd":"storeMemory","name":"A","group":7})", Set::Qms, Outcome::BadValue},
      {R"({"cmd":"storeMemory","name":"A","direction":"yes"})", Set::Qms, Outcome::BadValue},
      {R"({"cmd":"recallMemory","name":5})", Set::Qms, Outcome::BadValue},
      {R"({"cmd":"listMemories","limit":501})", Set::Qms, Outcome::BadValue},
      {R"({"cmd":"listMemories","offset":-1})", Set::Qms, Outcome::BadValue},
      {R"({"cmd":"storeMemory","name":"A"})", Set::TnxAlone, Outcome::NotInSet},
      // not in the reported set
      {R"({"cmd":"turnTo","degrees":45})", Set::Qms, Outcome::NotInSet},
      {R"({"cmd":"setFrequency","kHz":7100})", Set::TnxAlone, Outcome::NotInSet},
      {R"({"cmd":"setQuality","percent":5})", Set::TnxVbk, Outcome::NotInSet},
      {R"({"cmd":"bypass"})", Set::Qms, Outcome::NotInSet},
      {R"({"cmd":"knobKey","key":"Home"})", Set::None, Outcome::NotInSet},
      // bad values
      {R"({"cmd":"turnTo"})", Set::TnxVbk, Outcome::BadValue},
      {R"({"cmd":"turnTo","degrees":"45"})", Set::TnxVbk, Outcome::BadValue},
      {R"({"cmd":"turnTo","degrees":1e300})", Set::TnxVbk, Outcome::BadValue},
      {R"({"cmd":"knobKey","key":"Escape"})", Set::TnxVbk, Outcome::BadValue},
      {R"({"cmd":"setFrequency","kHz":7100.5})", Set::Qms, Outcome::BadValue},
      {R"({"cmd":"setFrequency","kHz":-1})", Set::Qms, Outcome::BadValue},
      {R"({"cmd":"frequencyArrow","up":true,"stepKHz":1000})", Set::Qms, Outcome::BadValue},
      {R"({"cmd":"frequencyArrow","up":true,"stepKHz":1})", Set::TnxVbk, Outcome::BadValue},
      {R"({"cmd":"frequencyArrow","up":1,"stepKHz":10})", Set::TnxVbk, Outcome::BadValue},
      {R"({"cmd":"setQuality","percent":100})", Set::Qms, Outcome::BadValue},
      {R"({"cmd":"qualityArrow","up":true,"step":5})", Set::Qms, Outcome::BadValue},
      {R"({"cmd":"qualityPreset","percent":50})", Set::Qms, Outcome::BadValue},
      {R"({"cmd":"setAttenuator","dB":60})", Set::TnxVbk, Outcome::BadValue},
      {R"({"cmd":"attenuatorExtreme"})", Set::TnxVbk, Outcome::BadValue},
      // unknown
      {R"({"cmd":"selfDestruct"})", Set::TnxVbk, Outcome::Unknown},
      {R"({"cmd":"TURNTO","degrees":45})", Set::TnxVbk, Outcome::Unknown},
      // junk: not a JSON object with a command name, or too long
      {"", Set::TnxVbk, Outcome::Junk},
      {"turnTo 45", Set::TnxVbk, Outcome::Junk},
      {R"(["turnTo",45])", Set::TnxVbk, Outcome::Junk},
      {R"({"cmd":45})", Set::TnxVbk, Outcome::Junk},
      {R"({"cmd":"power")", Set::TnxVbk, Outcome::Junk},
      {"\xff\xfe{}", Set::TnxVbk, Outcome::Junk},
      // a key named twice, which the JSON reader would take the last of
      {R"({"cmd":"knobKey","cmd":"power"})", Set::TnxVbk, Outcome::Junk},
      {R"({"cmd":"knobKey","key":"Home","key":"End"})", Set::TnxVbk, Outcome::Junk},
      {R"({"cmd":"power","\u0063md":"knobKey"})", Set::TnxVbk, Outcome::Junk},
      {R"({"cmd":"power","x":[{"a":1,"a":2}]})", Set::TnxVbk, Outcome::Junk},
      {R"({"cmd":"power","x":[{"cmd":1},{"cmd":2}],"y":"\"cmd\""})", Set::None, Outcome::Ok,
       cmd(Kind::Power)},
      {big.c_str(), Set::TnxVbk, Outcome::Junk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The view ends at the text's terminating zero, so the empty row is a message of no bytes.
    const Request r = parseRequest(QByteArrayView(c.text), c.set);
    EXPECT_EQ(r.outcome, c.outcome);
    if (c.outcome == Outcome::Ok) {
      EXPECT_EQ(r.type, Request::Type::Command);
      EXPECT_EQ(r.command, c.command);
    } else if (c.outcome != Outcome::Junk) {
      // Every refusal but junk needs a reason to send back. Junk is exempt because the hub closes
      // such a client, as a test below shows.
      EXPECT_FALSE(r.error.isEmpty());
    }
  }
}

TEST(ApiTest, StateCarriesEveryReportedValue) {
  Snapshot s;
  s.connected = true;
  s.set = Set::TnxVbk;
  s.on = true;
  s.step = 58;
  s.knobStep = 58;
  s.degrees = 45;
  s.currentMa = 12;
  s.frequencyKHz = 7100;
  s.frequencyMin = 490;
  s.frequencyMax = 30010;
  // Held in half-dB steps, so 25 goes out as 12.5 under "attenuatorDb".
  s.attenuatorHalfDb = 25;
  s.bypass = false;
  s.alive = 9;
  // The message is read back from its bytes, so the test sees what a client would receive.
  const QJsonObject o = QJsonDocument::fromJson(stateMessage(s)).object();
  const std::map<QString, QJsonValue> expected{
      {"type", "state"}, {"connected", true}, {"set", "tnx-vbk"},     {"on", true},
      {"step", 58},      {"degrees", 45},     {"currentMa", 12},      {"kHz", 7100},
      {"kHzMin", 490},   {"kHzMax", 30010},   {"attenuatorDb", 12.5}, {"bypass", false},
      {"alive", 9},
  };
  // A member that is absent reads as undefined and differs from each expected value, so a missing
  // one fails here; extra members are not looked for.
  for (const auto& [k, v] : expected) EXPECT_EQ(o.value(k), v) << k.toStdString();
}

// The hub with a recording transport, on the fake instruments with a book that holds
// one VBK memory.
struct HubRig {
  // The order of the members matters. The book needs the directory's path, and the hub refers to
  // the instruments and the book while its callbacks write `sent` and `closed` and read `now`.
  // Declared last, the hub is built after all of them and destroyed before them.
  FakeInstruments instruments;
  test::TempDir dir{"tomq-hub"};
  memories::MemoryBook book{QString::fromStdString(dir.file("TOMQ.conf"))};
  // Messages by client in the order sent, the newest at the end.
  std::map<int, std::vector<QJsonObject>> sent;
  std::map<int, int> closed;  // client, close code
  // The hub's clock stands still until a test moves it, so rate limits do not depend on how fast
  // the test runs.
  Hub::Clock::time_point now{};
  // The callbacks hold `this`, so a rig must stay where it was built and not be copied or moved.
  Hub hub{commands::Context{instruments, &book},
          [this](int c, const QByteArray& t) {
            sent[c].push_back(QJsonDocument::fromJson(t).object());
          },
          [this](int c, int code, const QString&) { closed[c] = code; }, [this] { return now; }};

  HubRig() {
    memories::Memory rwm;
    rwm.name = QStringLiteral("RWM");
    rwm.instrument = memories::Instrument::Vbk;
    // No attenuation is set here, which is why a recall of this memory later shows up as
    // "setAttenuator 0".
    rwm.kHz = 9996;
    // An `ASSERT` cannot be used in a constructor, since it returns from the function on failure.
    EXPECT_TRUE(book.add(rwm).ok);
  }
  // Joins and greets a client in one step. It needs a free place, because the id is taken without
  // a check; a test of the full hub must call `hub.join` itself.
  int join() {
    const int id = *hub.join();
    // The welcome brings the client its first state and control messages, which tests read
    // straight after joining.
    hub.welcome(id);
    return id;
  }
  // Searches from the newest message back, so it gives the latest of that type. With none it
  // returns an empty object, whose values are undefined and fail a comparison with any expected
  // text.
  QJsonObject last(int c, const char* type) {
    for (auto it = sent[c].rbegin(); it != sent[c].rend(); ++it) {
      if (it->value("type") == QLatin1String(type)) return *it;
    }
    return {};
  }
  // Empty as long as the client has had no control message.
  QString role(int c) { return last(c, "control").value("role").toString(); }
};

TEST(HubTest, FirstCommandTakesControlAndViewersAreRefused) {
  HubRig rig;
  const int a = rig.join();
  const int b = rig.join();
  EXPECT_EQ(rig.last(a, "state").value("set"), "tnx-vbk");
  EXPECT_EQ(rig.last(b, "control").value("holder"), "nobody");

  // b joined second but commands first, and that decides: joining gives nobody control.
  rig.hub.receive(b, R"({"cmd":"knobKey","key":"Home"})");
  EXPECT_EQ(rig.instruments.calls, Calls{"pressKnobKey 6"});
  EXPECT_EQ(rig.role(b), "controller");
  // A client learns only that somebody else holds control, not which client it is.
  EXPECT_EQ(rig.last(a, "control").value("holder"), "other");

  // An unauthorised command: a viewer's while another browser holds control.
  rig.hub.receive(a, R"({"cmd":"power"})");
  // The count is still one, so the viewer's command was refused before it reached the instruments.
  EXPECT_EQ(rig.instruments.calls.size(), 1u);
  const QJsonObject ack = rig.last(a, "ack");
  EXPECT_EQ(ack.value("ok"), false);
  EXPECT_EQ(ack.value("error"), "another browser is in control");

  // A refused command is told to its sender only, and nothing is performed.
  rig.hub.receive(b, R"({"cmd":"setQuality","percent":5})");
  // Holding control does not help: the set is checked for the controller too.
  EXPECT_EQ(rig.last(b, "ack").value("error"), "instrument not in the reported set");
  EXPECT_EQ(rig.instruments.calls.size(), 1u);

  // The controller leaves: control is free, and the next commander takes it.
  rig.hub.leave(b);
  EXPECT_EQ(rig.last(a, "control").value("holder"), "nobody");
  rig.hub.receive(a, R"({"cmd":"power"})");
  EXPECT_EQ(rig.role(a), "controller");
  // Across the whole test just two commands were performed, one from each client while it could
  // hold control.
  EXPECT_EQ(rig.instruments.calls, (Calls{"pressKnobKey 6", "togglePower"}));
}

// A viewer may list the memories (without taking control) but not recall one.
TEST(HubTest, AViewerListsTheMemoriesButRecallsNone) {
  HubRig rig;
  const int a = rig.join();
  const int b = rig.join();
  rig.hub.receive(a, R"({"cmd":"listMemories"})");
  EXPECT_EQ(rig.last(a, "ack").value("ok"), true);
  // What a command returns travels inside its acknowledgement, under "value".
  EXPECT_EQ(rig.last(a, "ack").value("value")["total"], 1);
  EXPECT_EQ(rig.last(a, "control").value("holder"), "nobody") << "listing took control";
  // Recalling is a command like others, so with control free it makes b the controller.
  rig.hub.receive(b, R"({"cmd":"recallMemory","name":"RWM"})");
  EXPECT_EQ(rig.role(b), "controller");
  for (const char* text :
       {R"({"cmd":"recallMemory","name":"RWM"})", R"({"cmd":"storeMemory","name":"X"})",
        R"({"cmd":"deleteMemory","name":"RWM"})"}) {
    SCOPED_TRACE(text);
    rig.hub.receive(a, text);
    EXPECT_EQ(rig.last(a, "ack").value("error"), "another browser is in control");
  }
  rig.hub.receive(a, R"({"cmd":"listMemories","search":"r"})");
  EXPECT_EQ(rig.last(a, "ack").value("ok"), true);
  // Only the controller's recall reached the instruments.
  EXPECT_EQ(rig.instruments.calls, (Calls{"setFrequency 9996", "setAttenuator 0"}));
  // The viewer's refused deletion left the memory in the book.
  ASSERT_NE(rig.book.find("RWM"), nullptr);
}

TEST(HubTest, ACommandsOwnReasonAndValueReachItsSender) {
  HubRig rig;
  const int a = rig.join();
  // With the fake link down the command passes every check of the hub but cannot be performed. The
  // sender then gets a general reason and no "value" member at all.
  rig.instruments.up = false;
  rig.hub.receive(a, R"({"cmd":"power"})");
  EXPECT_EQ(rig.last(a, "ack").value("error"), "not carried out");
  EXPECT_FALSE(rig.last(a, "ack").contains("value"));
  rig.instruments.up = true;
  // Here the command itself knows why it failed, and its own text takes the place of the general
  // one.
  rig.hub.receive(a, R"({"cmd":"recallMemory","name":"Nothing"})");
  EXPECT_TRUE(rig.last(a, "ack").value("error").toString().contains("No memory"))
      << rig.last(a, "ack").value("error").toString().toStdString();
  // Lower-case "rw" finds "RWM", so the search ignores case.
  rig.hub.receive(a, R"({"cmd":"listMemories","search":"rw"})");
  EXPECT_EQ(rig.last(a, "ack").value("value")["memories"][0]["name"], "RWM");
  EXPECT_EQ(rig.last(a, "ack").value("ok"), true);
}

TEST(HubTest, ControlPassesOnRequestReleaseOrTimeoutAndStaysOnKeep) {
  HubRig rig;
  const int a = rig.join();
  const int b = rig.join();
  // Any command would do; it makes a the controller, whom b can then ask.
  rig.hub.receive(a, R"({"cmd":"power"})");

  rig.hub.receive(b, R"({"cmd":"requestControl"})");
  EXPECT_TRUE(rig.hub.requestPending());
  EXPECT_EQ(rig.last(a, "control").value("requested"), true);  // the controller sees it
  rig.hub.receive(a, R"({"cmd":"keepControl"})");
  EXPECT_EQ(rig.role(a), "controller");
  // The refusal reaches b through an acknowledgement, once the controller has decided.
  EXPECT_EQ(rig.last(b, "ack").value("error"), "the controller keeps control");

  rig.hub.receive(b, R"({"cmd":"requestControl"})");
  // With a request waiting, a release hands control straight to the one who asked instead of
  // leaving it free for the next command.
  rig.hub.receive(a, R"({"cmd":"releaseControl"})");
  EXPECT_EQ(rig.role(b), "controller");
  EXPECT_EQ(rig.role(a), "viewer");

  // The roles are now reversed: a is the viewer who asks, b the controller who stays silent.
  rig.hub.receive(a, R"({"cmd":"requestControl"})");
  // The test reports the timeout itself, as moving `now` would not. Silence counts as consent, so
  // control passes and the request is settled.
  rig.hub.requestTimedOut();  // nobody answered
  EXPECT_EQ(rig.role(a), "controller");
  EXPECT_FALSE(rig.hub.requestPending());

  // Releasing what one does not hold is refused.
  rig.hub.receive(b, R"({"cmd":"releaseControl"})");
  EXPECT_EQ(rig.last(b, "ack").value("ok"), false);
  // The refused release must not disturb the real holder.
  EXPECT_EQ(rig.role(a), "controller");
}

TEST(HubTest, JunkBinaryAndOversizeCloseTheClientOnly) {
  HubRig rig;
  const int a = rig.join();
  const int b = rig.join();
  const int c = rig.join();
  rig.hub.receive(a, "{not json");
  rig.hub.receiveBinary(b);
  // One byte over the limit, and blanks are no JSON either. The code `kTooBig` shows that the
  // length is judged before the content.
  rig.hub.receive(c, QByteArray(kMaxMessage + 1, ' '));
  // Looking up a client that was never closed gives 0, so each line also proves that a close took
  // place.
  EXPECT_EQ(rig.closed[a], Hub::kPolicyViolation);
  EXPECT_EQ(rig.closed[b], Hub::kUnsupportedData);
  EXPECT_EQ(rig.closed[c], Hub::kTooBig);
  EXPECT_TRUE(rig.instruments.calls.empty());
}

TEST(HubTest, ACommandFloodIsRefusedBeyondTheBurstAndRateWhileOthersGoOn) {
  HubRig rig;
  const int a = rig.join();
  const int b = rig.join();
  // The clock does not move in this loop, so nothing is refilled and exactly `kCommandBurst`
  // commands pass. The first of them also makes a the controller.
  for (int i = 0; i < Hub::kCommandBurst; ++i)
    rig.hub.receive(a, R"({"cmd":"knobKey","key":"Right"})");
  EXPECT_EQ(rig.instruments.calls.size(), static_cast<std::size_t>(Hub::kCommandBurst));
  rig.hub.receive(a, R"({"cmd":"knobKey","key":"Right"})");
  EXPECT_EQ(rig.last(a, "ack").value("error"), "too fast");
  // The command beyond the burst is dropped, not queued: the count of calls stays where it was.
  EXPECT_EQ(rig.instruments.calls.size(), static_cast<std::size_t>(Hub::kCommandBurst));
  // Control requests are not commands: the viewer is still heard.
  rig.hub.receive(b, R"({"cmd":"requestControl"})");
  EXPECT_TRUE(rig.hub.requestPending());

  // Each command's share of a second is 1000 / `kCommandsPerSecond` ms, so twice that allows two
  // more. At a rate of 20, for instance, it would be 2 * 50 = 100 ms.
  rig.now += std::chrono::milliseconds(1000 / Hub::kCommandsPerSecond * 2);  // two more
  // Three are sent against an allowance of two, so the last acknowledgement must again be a
  // refusal.
  for (int i = 0; i < 3; ++i) rig.hub.receive(a, R"({"cmd":"knobKey","key":"Right"})");
  EXPECT_EQ(rig.instruments.calls.size(), static_cast<std::size_t>(Hub::kCommandBurst + 2));
  EXPECT_EQ(rig.last(a, "ack").value("error"), "too fast");
}

TEST(HubTest, AtMostSixteenClientsAndStatesOnlyWhenSomethingChanged) {
  HubRig rig;
  std::vector<int> ids;
  for (int i = 0; i < Hub::kMaxClients; ++i) ids.push_back(rig.join());
  // Asked of the hub directly, because the rig's own `join` relies on getting an id.
  EXPECT_FALSE(rig.hub.join().has_value());

  const auto states = [&](int c) {
    return std::count_if(rig.sent[c].begin(), rig.sent[c].end(),
                         [](const QJsonObject& o) { return o.value("type") == "state"; });
  };
  // Joining has already brought states, so the test compares with this count and not with zero.
  const auto before = states(ids[0]);
  rig.instruments.alive = 1;
  rig.hub.changed();
  // The hub compares the new state with the last one sent; a second notice without a difference
  // sends nothing, so each client gets one state and not two.
  rig.hub.changed();  // nothing new
  EXPECT_EQ(states(ids[0]), before + 1);
  // The first and the last client to join stand for the rest: the state goes to both.
  EXPECT_EQ(states(ids.back()), before + 1);
  EXPECT_EQ(rig.last(ids.back(), "state").value("alive"), 1);

  rig.hub.leave(ids[0]);
  // Leaving frees the place at once for a newcomer.
  EXPECT_TRUE(rig.hub.join().has_value());
}

}  // namespace
}  // namespace tomq::web
