/*
 * Turns a client's JSON text into a checked Request and builds the JSON texts that go back.
 * parseRequest() tries the three control words first, then looks the name up in kCommands, whose
 * row gives the command's kind, the instrument it needs and the reader that checks its values. A
 * reader fills only the Command fields its kind uses. Nothing here keeps state or carries a
 * command out, so a caller must look at the outcome before it uses the command.
 */
#include "web/api.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace tomq::web {

namespace {

using Kind = Command::Kind;

// Which sets a command's instrument belongs to.
enum class Needs { Any, Tnx, Qms, Vbk, Receiver };

// Receiver means either set with a frequency to tune, so TnxAlone passes only Any and Tnx, and
// None passes only Any.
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
  // The range is checked before the cast because converting a double that does not fit an int is
  // undefined.
  if (!std::isfinite(d) || d != std::floor(d) || d < lo || d > hi) return std::nullopt;
  return static_cast<int>(d);
}

// Strict on purpose of the type: 1 or "true" is no flag, and a missing value is refused the same
// way, since it is not a bool either.
std::optional<bool> flag(const QJsonValue& v) {
  if (!v.isBool()) return std::nullopt;
  return v.toBool();
}

constexpr std::array<std::pair<const char*, Command::Key>, 7> kKeys{
    {{"Right", Command::Key::Right},
     {"Left", Command::Key::Left},
     {"Up", Command::Key::Up},
     {"Down", Command::Key::Down},
     {"PageUp", Command::Key::PageUp},
     {"PageDown", Command::Key::PageDown},
     {"Home", Command::Key::Home}}};

// Fills r.command from the object; false when a value is wrong.
using Reader = bool (*)(const QJsonObject& o, InstrumentSet set, Command& c);

// One row of the command table. The instrument need is checked before the reader runs, so a reader
// may take it that the set suits its command.
struct Spec {
  const char* name;
  Kind kind;
  Needs needs;
  Reader read;
};

bool noValue(const QJsonObject&, InstrumentSet, Command&) { return true; }

bool readTurn(const QJsonObject& o, InstrumentSet, Command& c) {
  const QJsonValue v = o.value(QLatin1String("degrees"));
  // A missing value is Undefined, not a double, so it fails here too. Bearings beyond one turn and
  // negative ones pass as they are, up to a million degrees either way.
  if (!v.isDouble() || !std::isfinite(v.toDouble()) || std::fabs(v.toDouble()) > 1e6) return false;
  c.degrees = v.toDouble();
  return true;
}

bool readKey(const QJsonObject& o, InstrumentSet, Command& c) {
  // A missing or non-string key reads as an empty string, which matches no row. The comparison is
  // case-sensitive: "pageup" is refused.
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
  // The selector depends on the set, so the same step can be good for one and refused for the
  // other: 1000 belongs to the VBK, 1 to the QMS. The command then carries the selector's
  // position, not the kHz.
  const auto selector = kHz ? InstrumentModel::frequencySelector(set, *kHz) : std::nullopt;
  if (!selector) return false;
  c.value = *selector;
  return true;
}

bool readFrequencyArrow(const QJsonObject& o, InstrumentSet set, Command& c) {
  const auto up = flag(o.value(QLatin1String("up")));
  if (!up) return false;
  c.up = *up;
  // The step is read last and decides the result. When it fails, c.up has already been written, so
  // a refused command may be half filled.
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
  // The range check alone lets 1 to 10 through; qualitySelector() then decides which of those are
  // real steps, and its position is what the command carries.
  const auto selector = step ? InstrumentModel::qualitySelector(*step) : std::nullopt;
  if (!up || !selector) return false;
  c.up = *up;
  c.value = *selector;
  return true;
}

bool readQualityPreset(const QJsonObject& o, InstrumentSet, Command& c) {
  const auto q = wholeIn(o.value(QLatin1String("percent")), 0, 99);
  if (!q || (*q != 0 && *q != 99)) return false;
  // Only the two ends exist, so the choice travels as a direction: 99 sets up, 0 clears it, and
  // c.value stays untouched.
  c.up = *q == 99;
  return true;
}

bool readAttenuator(const QJsonObject& o, InstrumentSet, Command& c) {
  // Tenths of a dB cut to half-dB steps toward zero, as the attenuator box reads them
  // (12.3 is 24, 12.7 is 25); what "Max" and "Min" send is the farthest it goes.
  const QJsonValue v = o.value(QLatin1String("dB"));
  if (!v.isDouble() || !std::isfinite(v.toDouble()) || std::fabs(v.toDouble()) > 49.5) return false;
  // Rounding to whole tenths comes before the integer division, so a product that lands just under
  // a whole number loses no step. 12.5 dB gives 125 / 5 = 25 half-dB steps, and the limit of 49.5
  // gives 99.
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
  // The command has no field for max; up carries it, true for the maximum.
  c.up = *max;
  return true;
}

// The array size must equal the number of rows: a larger one would compile and leave rows with a
// null name and reader at the end. A new command needs its row here and a reader that refuses
// every value it cannot use.
constexpr std::array<Spec, 14> kCommands{{
    {"turnTo", Kind::TurnTo, Needs::Tnx, readTurn},
    {"knobKey", Kind::KnobKey, Needs::Tnx, readKey},
    {"setFrequency", Kind::SetFrequency, Needs::Receiver, readFrequency},
    {"frequencyArrow", Kind::FrequencyArrow, Needs::Receiver, readFrequencyArrow},
    {"zeroOut", Kind::ZeroOut, Needs::Receiver, readFrequencyStep},
    {"setQuality", Kind::SetQuality, Needs::Qms, readQuality},
    {"qualityArrow", Kind::QualityArrow, Needs::Qms, readQualityArrow},
    {"qualityPreset", Kind::QualityPreset, Needs::Qms, readQualityPreset},
    {"setAttenuator", Kind::SetAttenuator, Needs::Vbk, readAttenuator},
    {"attenuatorArrow", Kind::AttenuatorArrow, Needs::Vbk, readUp},
    {"attenuatorExtreme", Kind::AttenuatorExtreme, Needs::Vbk, readExtreme},
    {"bypass", Kind::Bypass, Needs::Vbk, noValue},
    {"lowBand", Kind::LowBand, Needs::Vbk, noValue},
    {"power", Kind::Power, Needs::Any, noValue},
}};

QByteArray compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

}  // namespace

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

// Each early return before the name is known leaves the outcome at its default, Junk. From there
// on the outcome is set explicitly, and r.cmd is filled so that the answer can name the command.
Request parseRequest(QByteArrayView text, InstrumentSet set) {
  Request r;
  if (text.size() > kMaxMessage) return r;
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toByteArray(), &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return r;
  const QJsonObject o = doc.object();
  const QJsonValue cmd = o.value(QLatin1String("cmd"));
  if (!cmd.isString()) return r;
  // The name is echoed in the answer, so its length is bounded. The cut cannot turn a longer name
  // into a known one, as the known names are all far shorter than 40 characters.
  r.cmd = cmd.toString().left(40);
  struct Control {
    const char* name;
    Request::Type type;
  };
  static constexpr std::array<Control, 3> kControl{
      {{"requestControl", Request::Type::RequestControl},
       {"releaseControl", Request::Type::ReleaseControl},
       {"keepControl", Request::Type::KeepControl}}};
  // Control words need no instrument, so they are matched without looking at the set and work even
  // when it is None.
  for (const Control& c : kControl) {
    if (r.cmd == QLatin1String(c.name)) {
      r.type = c.type;
      r.outcome = Request::Outcome::Ok;
      return r;
    }
  }
  for (const Spec& s : kCommands) {
    if (r.cmd != QLatin1String(s.name)) continue;
    // The set is checked before the value: with TnxAlone, setFrequency answers NotInSet even when
    // its kHz is missing as well.
    if (!hasInstrument(set, s.needs)) {
      r.outcome = Request::Outcome::NotInSet;
      r.error = QStringLiteral("instrument not in the reported set");
      return r;
    }
    r.command.kind = s.kind;
    if (!s.read(o, set, r.command)) {
      r.outcome = Request::Outcome::BadValue;
      r.error = QStringLiteral("bad or missing value");
      return r;
    }
    r.outcome = Request::Outcome::Ok;
    return r;
  }
  r.outcome = Request::Outcome::Unknown;
  r.error = QStringLiteral("unknown command");
  return r;
}

QByteArray stateMessage(const Snapshot& s) {
  // The attenuator is kept in half-dB steps and sent in dB; dividing by 2.0 rather than 2 keeps
  // the half, so 25 goes out as 12.5.
  QJsonObject o{{QStringLiteral("type"), QStringLiteral("state")},
                {QStringLiteral("connected"), s.connected},
                {QStringLiteral("set"), web::setName(s.set)},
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
  return compact(o);
}

QByteArray controlMessage(Role role, Holder holder, bool requested, int clients) {
  const char* holderName = holder == Holder::You     ? "you"
                           : holder == Holder::Other ? "other"
                                                     : "nobody";
  return compact({{QStringLiteral("type"), QStringLiteral("control")},
                  {QStringLiteral("role"), role == Role::Controller ? QStringLiteral("controller")
                                                                    : QStringLiteral("viewer")},
                  {QStringLiteral("holder"), QLatin1String(holderName)},
                  {QStringLiteral("requested"), requested},
                  {QStringLiteral("clients"), clients}});
}

QByteArray ackMessage(const QString& cmd, bool ok, const QString& error) {
  QJsonObject o{{QStringLiteral("type"), QStringLiteral("ack")},
                {QStringLiteral("cmd"), cmd},
                {QStringLiteral("ok"), ok}};
  // The key is left out when there is no error, so a client should test "ok" and not expect
  // "error" to be there.
  if (!error.isEmpty()) o.insert(QStringLiteral("error"), error);
  return compact(o);
}

}  // namespace tomq::web
