/*
 * Turns JSON messages into instrument commands, carries them out, and turns instrument and memory
 * state back into JSON. One table joins each command name to its kind, the instruments it needs,
 * the reader that checks its arguments and the handler that runs it. parse finds the row by name
 * and lets the reader fill a Command; perform finds it again by kind and calls the handler.
 * Readers see just the message and the set passed in, while handlers act through the Context. The
 * Command's shared fields (value, up, name) mean whatever the reader and handler of one row agree
 * on, so the two must change together.
 */
#include "commands/commands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "instruments/instrument_model.h"
#include "memories/memory_book.h"

namespace tomq::commands {

namespace {

using Kind = Command::Kind;

// Which sets a command's instrument belongs to.
enum class Needs { Any, Tnx, Qms, Vbk, Receiver };

// A lone TNX has no receiver, so it fails both Vbk and Receiver; with no set reported, only
// commands marked Any pass.
bool hasInstrument(InstrumentSet set, Needs needs) {
  switch (needs) {
    case Needs::Any:
      return true;
    case Needs::Tnx:
      return set == InstrumentSet::TnxVbk || set == InstrumentSet::TnxAlone;
    case Needs::Qms:
      return set == InstrumentSet::Qms;
    case Needs::Vbk:
      return set == InstrumentSet::TnxVbk;
    case Needs::Receiver:
      return set == InstrumentSet::Qms || set == InstrumentSet::TnxVbk;
  }
  return false;
}

// A whole number within [lo, hi] (JSON numbers are doubles: 7100.0 counts, 7100.5 not).
std::optional<int> wholeIn(const QJsonValue& v, int lo, int hi) {
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  // The range is tested while the number is still a double, because converting one that does not
  // fit an int is undefined. NaN and infinity are turned away first.
  if (!std::isfinite(d) || d != std::floor(d) || d < lo || d > hi) return std::nullopt;
  return static_cast<int>(d);
}

std::optional<bool> flag(const QJsonValue& v) {
  if (!v.isBool()) return std::nullopt;
  return v.toBool();
}

// Names are matched exactly, upper and lower case included.
constexpr std::array<std::pair<const char*, Command::Key>, 7> kKeys{
    {{"Right", Command::Key::Right},
     {"Left", Command::Key::Left},
     {"Up", Command::Key::Up},
     {"Down", Command::Key::Down},
     {"PageUp", Command::Key::PageUp},
     {"PageDown", Command::Key::PageDown},
     {"Home", Command::Key::Home}}};

// ---- Arguments: each fills the command from the message; false when a value is wrong.

bool noValue(const QJsonObject&, InstrumentSet, Command&) { return true; }

bool readTurn(const QJsonObject& o, InstrumentSet, Command& c) {
  const QJsonValue v = o.value(QLatin1String("degrees"));
  // The bearing may be negative or more than a full turn; it is passed on as given, and only its
  // size is bounded here.
  if (!v.isDouble() || !std::isfinite(v.toDouble()) || std::fabs(v.toDouble()) > 1e6) return false;
  c.degrees = v.toDouble();
  return true;
}

bool readKey(const QJsonObject& o, InstrumentSet, Command& c) {
  // A missing or non-text "key" reads as an empty string, which matches no name and so ends in
  // false.
  const QString name = o.value(QLatin1String("key")).toString();
  for (const auto& [keyName, key] : kKeys) {
    if (name == QLatin1String(keyName)) {
      c.key = key;
      return true;
    }
  }
  return false;
}

bool readFrequency(const QJsonObject& o, InstrumentSet, Command& c) {
  // Any whole number goes, as typing it would: the instrument's limits hold it.
  const auto kHz = wholeIn(o.value(QLatin1String("kHz")), 0, 1000000);
  if (!kHz) return false;
  c.value = *kHz;
  return true;
}

// A step in kHz that the set's frequency step selector has (QMS 100, 10, 1; VBK 1000,
// 100, 10), as that selector's position.
bool readFrequencyStep(const QJsonObject& o, InstrumentSet set, Command& c) {
  const auto kHz = wholeIn(o.value(QLatin1String("stepKHz")), 1, 1000);
  const auto selector = kHz ? InstrumentModel::frequencySelector(set, *kHz) : std::nullopt;
  if (!selector) return false;
  // From here on value is the selector's position, not kHz. The handler turns it back into a step
  // with frequencyStep, so a reader that stored the kHz itself would pick the wrong step.
  c.value = *selector;
  return true;
}

bool readFrequencyArrow(const QJsonObject& o, InstrumentSet set, Command& c) {
  const auto up = flag(o.value(QLatin1String("up")));
  if (!up) return false;
  // Already set when the step is then refused, so a command whose reader returned false may be
  // half filled and must not be performed.
  c.up = *up;
  return readFrequencyStep(o, set, c);
}

bool readQuality(const QJsonObject& o, InstrumentSet, Command& c) {
  const auto q = wholeIn(o.value(QLatin1String("percent")), 0, 99);
  if (!q) return false;
  c.value = *q;
  return true;
}

bool readQualityArrow(const QJsonObject& o, InstrumentSet, Command& c) {
  const auto up = flag(o.value(QLatin1String("up")));
  const auto step = wholeIn(o.value(QLatin1String("step")), 1, 10);
  const auto selector = step ? InstrumentModel::qualitySelector(*step) : std::nullopt;
  if (!up || !selector) return false;
  c.up = *up;
  c.value = *selector;
  return true;
}

bool readQualityPreset(const QJsonObject& o, InstrumentSet, Command& c) {
  const auto q = wholeIn(o.value(QLatin1String("percent")), 0, 99);
  if (!q || (*q != 0 && *q != 99)) return false;
  // The two presets are the ends of the range, so they travel as a direction: 99 is up, 0 is down,
  // and anything between was refused above.
  c.up = *q == 99;
  return true;
}

bool readAttenuator(const QJsonObject& o, InstrumentSet, Command& c) {
  // Tenths of a dB cut to half-dB steps toward zero, as the attenuator box reads them
  // (12.3 is 24, 12.7 is 25); what "Max" and "Min" send is the farthest it goes.
  const QJsonValue v = o.value(QLatin1String("dB"));
  if (!v.isDouble() || !std::isfinite(v.toDouble()) || std::fabs(v.toDouble()) > 49.5) return false;
  // Rounding to whole tenths first keeps a product such as 122.999 from losing a step; the integer
  // division then cuts toward zero. So 12.3 gives 123 / 5 = 24, -12.3 gives -24, and the limit of
  // 49.5 gives 99.
  c.value = static_cast<int>(std::lround(v.toDouble() * 10) / 5);
  return true;
}

bool readUp(const QJsonObject& o, InstrumentSet, Command& c) {
  const auto up = flag(o.value(QLatin1String("up")));
  if (!up) return false;
  c.up = *up;
  return true;
}

bool readExtreme(const QJsonObject& o, InstrumentSet, Command& c) {
  const auto max = flag(o.value(QLatin1String("max")));
  if (!max) return false;
  c.up = *max;
  return true;
}

// "on" is optional; given, it must be true or false.
bool readPower(const QJsonObject& o, InstrumentSet, Command& c) {
  const QJsonValue v = o.value(QLatin1String("on"));
  if (v.isUndefined()) {
    // Three states share value: 0 asks for a plain toggle, 1 for on and -1 for off. doPower relies
    // on 0 meaning that no state was asked for.
    c.value = 0;
    return true;
  }
  const auto on = flag(v);
  if (!on) return false;
  c.value = *on ? 1 : -1;
  return true;
}

// A memory's name: text of 1..100 characters.
bool readName(const QJsonObject& o, InstrumentSet, Command& c) {
  const QJsonValue v = o.value(QLatin1String("name"));
  if (!v.isString()) return false;
  c.name = v.toString().trimmed();
  // The length is checked after trimming, so a name of spaces alone is refused and outer spaces do
  // not count toward the limit.
  return !c.name.isEmpty() && c.name.size() <= memories::kMaxNameLength;
}

// An optional text of at most 100 characters.
bool optionalText(const QJsonObject& o, const char* key, QString& out) {
  const QJsonValue v = o.value(QLatin1String(key));
  // Absent leaves out as it was. An explicit null is not the same as absent: it is no string and
  // is refused below.
  if (v.isUndefined()) return true;
  if (!v.isString() || v.toString().size() > memories::kMaxNameLength) return false;
  out = v.toString();
  return true;
}

bool readStore(const QJsonObject& o, InstrumentSet set, Command& c) {
  const QJsonValue d = o.value(QLatin1String("direction"));
  if (!d.isUndefined() && !d.isBool()) return false;
  // For a store, up carries the optional direction, false when it is not given.
  c.up = d.toBool(false);
  return readName(o, set, c) && optionalText(o, "group", c.group);
}

bool readList(const QJsonObject& o, InstrumentSet, Command& c) {
  // The search text travels in name, the offset in value. With no search given, name stays as the
  // Command had it.
  if (!optionalText(o, "search", c.name)) return false;
  const QJsonValue offset = o.value(QLatin1String("offset"));
  const QJsonValue limit = o.value(QLatin1String("limit"));
  const auto off = offset.isUndefined() ? std::optional<int>(0) : wholeIn(offset, 0, 1000000);
  const auto lim =
      limit.isUndefined() ? std::optional<int>(kMaxListed) : wholeIn(limit, 1, kMaxListed);
  if (!off || !lim) return false;
  c.value = *off;
  c.limit = *lim;
  return true;
}

// ---- Handlers: each carries its command out as the window's control would.

int direction(const Command& c) { return c.up ? 1 : -1; }

// As a drag on the knob or its keys, but only while the link is up: a command that
// cannot go out leaves the knob step as it is.
Answer doTurn(InstrumentAccess& m, const Command& c) {
  return m.connected() && m.turnToBearing(c.degrees);
}
Answer doKey(InstrumentAccess& m, const Command& c) {
  return m.connected() && m.pressKnobKey(c.key);
}
Answer doFrequency(InstrumentAccess& m, const Command& c) { return m.setFrequency(c.value); }
Answer doFrequencyArrow(InstrumentAccess& m, const Command& c) {
  // The step is looked up against the set the instruments have now, not the one parse was given.
  // If that set has no such position the result is empty and the command fails without touching
  // the frequency.
  const auto step = InstrumentModel::frequencyStep(m.instrumentSet(), c.value);
  return step && m.frequencyArrow(direction(c), *step);
}
Answer doZeroOut(InstrumentAccess& m, const Command& c) {
  const auto step = InstrumentModel::frequencyStep(m.instrumentSet(), c.value);
  return step && m.zeroFrequency(*step);
}
Answer doQuality(InstrumentAccess& m, const Command& c) { return m.setQuality(c.value); }
Answer doQualityArrow(InstrumentAccess& m, const Command& c) {
  // The position is tested before qualityStep is called, since that result is used directly, with
  // no empty case to catch a bad position as the frequency steps have.
  return c.value >= 0 && c.value < InstrumentModel::kQualitySelector &&
         m.qualityArrow(direction(c), InstrumentModel::qualityStep(c.value));
}
Answer doQualityPreset(InstrumentAccess& m, const Command& c) { return m.qualityToEnd(c.up); }
Answer doAttenuator(InstrumentAccess& m, const Command& c) { return m.setAttenuator(c.value); }
Answer doAttenuatorArrow(InstrumentAccess& m, const Command& c) {
  return m.attenuatorArrow(direction(c));
}
Answer doAttenuatorExtreme(InstrumentAccess& m, const Command& c) {
  return m.attenuatorToEnd(c.up);
}
// Sent with the link up or down, as the panel's button does; done when it was up.
Answer doBypass(InstrumentAccess& m, const Command&) {
  m.bypass(!m.bypassed());
  return m.connected();
}
Answer doLowBand(InstrumentAccess& m, const Command&) {
  m.lowBand();
  return m.connected();
}
Answer doPower(InstrumentAccess& m, const Command& c) {
  // Asked for a state it is in already: nothing to switch (with the link up).
  if (c.value != 0 && m.powerOn() == (c.value > 0)) return m.connected();
  return m.togglePower();
}

// ---- The memories: through the book, whose recall goes through the model.

Answer noBook() { return {false, QStringLiteral("no memories here")}; }

Answer doStoreMemory(const Context& x, const Command& c) {
  if (!x.memories) return noBook();
  const memories::Outcome o = x.memories->store(x.instruments, c.name, c.group, c.up);
  if (!o.ok) return {false, o.message};
  // The reply is built from the book's own entry, looked up again by name, so it shows what was
  // kept and not what was asked. The dereference counts on a successful store leaving an entry
  // under that name.
  return {true, {}, memoryObject(*x.memories->find(c.name))};
}
Answer doRecallMemory(const Context& x, const Command& c) {
  if (!x.memories) return noBook();
  const memories::Outcome o = x.memories->recall(c.name, x.instruments);
  return {o.ok, o.ok ? QString() : o.message};
}
Answer doListMemories(const Context& x, const Command& c) {
  if (!x.memories) return noBook();
  // The search gives positions in all(), not memories, so both must be read with no change to the
  // book in between.
  const QVector<int> found = x.memories->search(c.name);
  const auto& all = x.memories->all();
  QJsonArray listed;
  // An offset past the last match gives an empty list, not an error. With 12 matches, offset 10
  // and limit 5, two memories are listed and total still says 12, which lets the caller page on.
  for (qsizetype i = c.value; i < found.size() && listed.size() < c.limit; ++i)
    listed.append(memoryObject(all[found[i]]));
  return {true,
          {},
          QJsonObject{{QStringLiteral("memories"), listed},
                      {QStringLiteral("total"), static_cast<int>(found.size())},
                      {QStringLiteral("offset"), c.value},
                      {QStringLiteral("last"), x.memories->lastRecalled()}}};
}
Answer doDeleteMemory(const Context& x, const Command& c) {
  if (!x.memories) return noBook();
  const memories::Outcome o = x.memories->remove(c.name);
  return {o.ok, o.ok ? QString() : o.message};
}

using Reader = bool (*)(const QJsonObject& o, InstrumentSet set, Command& c);
using Handler = Answer (*)(const Context& x, const Command& c);

// Wraps a handler that needs only the instruments into the Handler signature. The function is a
// template argument, so each wrapper is a plain function whose pointer fits the constant table,
// and the memory handlers can sit beside it with the whole Context.
template <Answer (*F)(InstrumentAccess&, const Command&)>
Answer onInstruments(const Context& x, const Command& c) {
  return F(x.instruments, c);
}

// A row's read and run belong together: run interprets the fields exactly as read stored them.
// Needs is checked by parse before read is called.
struct Row {
  const char* name;
  Kind kind;
  Needs needs;
  Reader read;
  Handler run;
};

// The count must match the rows: more rows than it says do not compile, but fewer leave empty rows
// with null pointers at the end, which parse would go on to compare. Names and kinds must each
// stay unique, as both lookups stop at the first match.
constexpr std::array<Row, 18> kCommands{{
    {"turnTo", Kind::TurnTo, Needs::Tnx, readTurn, onInstruments<doTurn>},
    {"knobKey", Kind::KnobKey, Needs::Tnx, readKey, onInstruments<doKey>},
    {"setFrequency", Kind::SetFrequency, Needs::Receiver, readFrequency,
     onInstruments<doFrequency>},
    {"frequencyArrow", Kind::FrequencyArrow, Needs::Receiver, readFrequencyArrow,
     onInstruments<doFrequencyArrow>},
    {"zeroOut", Kind::ZeroOut, Needs::Receiver, readFrequencyStep, onInstruments<doZeroOut>},
    {"setQuality", Kind::SetQuality, Needs::Qms, readQuality, onInstruments<doQuality>},
    {"qualityArrow", Kind::QualityArrow, Needs::Qms, readQualityArrow,
     onInstruments<doQualityArrow>},
    {"qualityPreset", Kind::QualityPreset, Needs::Qms, readQualityPreset,
     onInstruments<doQualityPreset>},
    {"setAttenuator", Kind::SetAttenuator, Needs::Vbk, readAttenuator, onInstruments<doAttenuator>},
    {"attenuatorArrow", Kind::AttenuatorArrow, Needs::Vbk, readUp,
     onInstruments<doAttenuatorArrow>},
    {"attenuatorExtreme", Kind::AttenuatorExtreme, Needs::Vbk, readExtreme,
     onInstruments<doAttenuatorExtreme>},
    {"bypass", Kind::Bypass, Needs::Vbk, noValue, onInstruments<doBypass>},
    {"lowBand", Kind::LowBand, Needs::Vbk, noValue, onInstruments<doLowBand>},
    {"power", Kind::Power, Needs::Any, readPower, onInstruments<doPower>},
    {"storeMemory", Kind::StoreMemory, Needs::Receiver, readStore, doStoreMemory},
    {"recallMemory", Kind::RecallMemory, Needs::Any, readName, doRecallMemory},
    {"listMemories", Kind::ListMemories, Needs::Any, readList, doListMemories},
    {"deleteMemory", Kind::DeleteMemory, Needs::Any, readName, doDeleteMemory},
}};

}  // namespace

// None, and a value outside the enumeration, both end at "none". These texts go out in
// stateObject, so changing one changes what clients read.
QString setName(InstrumentSet set) {
  switch (set) {
    case InstrumentSet::Qms:
      return QStringLiteral("qms");
    case InstrumentSet::TnxVbk:
      return QStringLiteral("tnx-vbk");
    case InstrumentSet::TnxAlone:
      return QStringLiteral("tnx");
    case InstrumentSet::None:
      break;
  }
  return QStringLiteral("none");
}

namespace {

// Whether an object in well-formed JSON names a key twice ({"cmd":"a","cmd":"b"}, whose
// last value the JSON reader would keep without a word). Keys compare as decoded, so
// "cmd" and "\u0063md" are the same.
bool duplicateKeys(QByteArrayView json) {
  // The two stacks differ in depth: arrays are pushed on isObject alone. In {"a":[{"b":1}],"b":2}
  // the inner "b" goes with its own object's keys, so the outer "b" is no duplicate.
  std::vector<std::vector<QString>> objects;  // the keys of each object open around here
  std::vector<bool> isObject;                 // each open container
  bool expectKey = false;
  for (qsizetype i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '{') {
      objects.emplace_back();
      isObject.push_back(true);
      expectKey = true;
    } else if (c == '[') {
      isObject.push_back(false);
      expectKey = false;
    } else if (c == '}' || c == ']') {
      if (c == '}' && !objects.empty()) objects.pop_back();
      if (!isObject.empty()) isObject.pop_back();
      expectKey = false;
    } else if (c == ',') {
      // A comma announces a key only directly inside an object; in an array the next string is a
      // value.
      expectKey = !isObject.empty() && isObject.back();
    } else if (c == '"') {
      qsizetype end = i + 1;
      bool escaped = false;
      for (; end < json.size(); ++end) {
        if (json[end] == '\\') escaped = true;
        if (json[end] == '\\' && end + 1 < json.size()) {
          ++end;
          continue;
        }
        if (json[end] == '"') break;
      }
      if (expectKey && !objects.empty()) {
        const QByteArrayView raw = json.sliced(i, end - i + 1);
        // Only a key with an escape pays for the JSON decoder, wrapped in brackets to make it a
        // whole document. Any other key is its bytes between the quotes.
        const QString key =
            escaped
                ? QJsonDocument::fromJson("[" + raw.toByteArray() + "]").array().at(0).toString()
                : QString::fromUtf8(raw.sliced(1, raw.size() - 2));
        auto& keys = objects.back();
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) return true;
        keys.push_back(key);
        // The string after the colon is a value; without this, {"a":"a"} would count as a
        // duplicate.
        expectKey = false;
      }
      // Jumps to the closing quote, so braces, brackets and commas inside strings are never taken
      // for structure.
      i = end;
    }
  }
  return false;
}

}  // namespace

Parsed parse(QByteArrayView text, InstrumentSet set) {
  Parsed r;
  // Oversized text is dropped before any parsing. This and the other early returns leave the
  // outcome at its default and the error unset, unlike the named failures further down.
  if (text.size() > kMaxMessage) return r;
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toByteArray(), &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return r;
  // Must follow the parse above, since the scan assumes well-formed JSON, for instance that every
  // string is closed.
  if (duplicateKeys(text)) return r;  // junk, like any other message that is not one command
  r.object = doc.object();
  const QJsonValue cmd = r.object.value(QLatin1String("cmd"));
  if (!cmd.isString()) return r;
  // Cut to 40 characters to bound what is kept of an unknown name. Every name in the table is
  // shorter, so the cut cannot turn a longer one into a match.
  r.cmd = cmd.toString().left(40);
  for (const Row& row : kCommands) {
    if (r.cmd != QLatin1String(row.name)) continue;
    // Checked before the arguments, so a command for an absent instrument is reported as such even
    // when its value is wrong too.
    if (!hasInstrument(set, row.needs)) {
      r.outcome = Parsed::Outcome::NotInSet;
      r.error = QStringLiteral("instrument not in the reported set");
      return r;
    }
    r.command.kind = row.kind;
    if (!row.read(r.object, set, r.command)) {
      r.outcome = Parsed::Outcome::BadValue;
      r.error = QStringLiteral("bad or missing value");
      return r;
    }
    r.outcome = Parsed::Outcome::Ok;
    return r;
  }
  r.outcome = Parsed::Outcome::Unknown;
  r.error = QStringLiteral("unknown command");
  return r;
}

// Expects a command that parse returned with outcome Ok: the arguments and the needed instrument
// are not checked against the table again here.
Answer perform(const Context& context, const Command& command) {
  const auto row = std::find_if(kCommands.begin(), kCommands.end(),
                                [&](const Row& r) { return r.kind == command.kind; });
  if (row == kCommands.end()) return {false, QStringLiteral("unknown command")};
  return row->run(context, command);
}

Snapshot snapshot(InstrumentAccess& instruments) {
  // What the model took from the reports and signalled, with its kept values.
  const InstrumentSnapshot reported = instruments.reported();
  const auto [min, max] = instruments.frequencyLimits();
  Snapshot s;
  s.connected = instruments.connected();
  s.set = reported.set;
  s.on = instruments.powerOn();
  s.step = reported.position;
  s.knobStep = instruments.knobStep();
  // Degrees follow the knob's step, not the reported position in step, so the two can differ while
  // the instrument has not reached the knob.
  s.degrees = kdw::stepDegrees(s.knobStep);
  s.currentMa = reported.driveCurrent;
  s.frequencyKHz = reported.frequency;
  s.frequencyMin = min;
  s.frequencyMax = max;
  // The level report is the quality factor in the QMS set and the attenuator beside the TNX.
  s.quality = s.set == InstrumentSet::Qms ? reported.level : 0;
  // One reported level feeds two fields, and the one that does not apply to the set is 0. With the
  // TNX alone or no set, both are 0.
  s.attenuatorHalfDb = s.set == InstrumentSet::TnxVbk ? reported.level : 0;
  s.bypass = instruments.bypassed();
  s.alive = reported.aliveCount;
  return s;
}

QJsonObject memoryObject(const memories::Memory& m) {
  QJsonObject o{{QStringLiteral("name"), m.name},
                {QStringLiteral("instrument"), memories::instrumentName(m.instrument)},
                {QStringLiteral("kHz"), m.kHz},
                {QStringLiteral("group"), m.group},
                {QStringLiteral("text"), memories::describe(m)}};
  // Quality and the attenuator pair exclude each other, so a reader of the reply can go by which
  // keys are present. The attenuator is kept in half-dB steps: 25 goes out as 12.5.
  if (m.instrument == memories::Instrument::Qms) {
    o.insert(QStringLiteral("quality"), m.quality);
  } else {
    o.insert(QStringLiteral("attenuatorDb"), m.attenuator / 2.0);
    o.insert(QStringLiteral("bypass"), m.bypass);
  }
  // Left out altogether when the memory has no bearing, so that absence cannot be confused with a
  // bearing of 0.
  if (m.bearing) o.insert(QStringLiteral("bearing"), *m.bearing);
  return o;
}

// The attenuator is halved to dB here as in memoryObject, so state and memories use the same unit
// as setAttenuator takes.
QJsonObject stateObject(const Snapshot& s) {
  return {{QStringLiteral("connected"), s.connected},
          {QStringLiteral("set"), commands::setName(s.set)},
          {QStringLiteral("on"), s.on},
          {QStringLiteral("step"), s.step},
          {QStringLiteral("knobStep"), s.knobStep},
          {QStringLiteral("degrees"), s.degrees},
          {QStringLiteral("currentMa"), s.currentMa},
          {QStringLiteral("kHz"), s.frequencyKHz},
          {QStringLiteral("kHzMin"), s.frequencyMin},
          {QStringLiteral("kHzMax"), s.frequencyMax},
          {QStringLiteral("quality"), s.quality},
          {QStringLiteral("attenuatorDb"), s.attenuatorHalfDb / 2.0},
          {QStringLiteral("bypass"), s.bypass},
          {QStringLiteral("alive"), s.alive}};
}

// A token bucket: time since the last call earns tokens, up to kBurst, and each accepted call
// spends one. Calls must pass times that do not run backwards, or tokens are taken away.
bool RateLimit::take(Clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - at_).count();
  // Moved on even when the call is refused, since the time was already credited. Fractions stay in
  // tokens_: 0.4 plus 0.5 earned is 0.9 and refused, then 0.2 more makes 1.1, which passes and
  // leaves 0.1.
  at_ = now;
  tokens_ = std::min<double>(kBurst, tokens_ + seconds * kPerSecond);
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

}  // namespace tomq::commands
