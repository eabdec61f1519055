/*
 * Keeps named instrument memories in one group of the INI settings file, moves them to and from
 * CSV, and exchanges them with the instruments. Text from either kind of file goes through
 * readFields, and checkMemory judges a memory before it enters the book or is sent. The book loads
 * itself on first use and keeps two indexes beside its list, by folded name and by search text. A
 * change is made in the list first, then saved reindexes and writes it, and puts the old list back
 * when writing fails. Entries that cannot be understood are carried along and written back.
 */
#include "memories/memory_book.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "instruments/settings_text.h"

namespace tomq::memories {

namespace {

constexpr int kMaxBearing = 360;
constexpr int kMaxEntries = 100000;  // a larger size in the file is not believed

// The CSV columns, in the order export writes them.
enum Column { Name, Kind, KHz, Quality, AttenuatorDb, Bypass, Group, Bearing, ColumnCount };
// Indexed by Column, as is kKeyNames below: the enum and both lists must keep the same order, or a
// value lands under another field's name. A renamed entry no longer matches files already written.
constexpr std::array<const char*, ColumnCount> kCsvNames{
    "name", "instrument", "kHz", "quality", "attenuatorDb", "bypass", "group", "bearing"};
// The same fields as keys of an entry in the settings file.
constexpr std::array<const char*, ColumnCount> kKeyNames{
    "Name", "Instrument", "kHz", "Quality", "AttenuatorDb", "Bypass", "Group", "Bearing"};

FrequencyRange rangeOf(Instrument i) {
  return i == Instrument::Qms ? InstrumentModel::kQmsRange : InstrumentModel::kVbkRange;
}

bool hasControl(const QString& s) {
  return std::any_of(s.begin(), s.end(),
                     [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Only ASCII digits with an optional leading sign pass, so "7.0" and "1e3" are refused. A value
// beyond int, such as 2147483648, makes toInt fail and gives nullopt.
std::optional<int> wholeNumber(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  for (qsizetype i = 0; i < t.size(); ++i) {
    const QChar c = t[i];
    if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && (c == u'-' || c == u'+')))
      return std::nullopt;
  }
  bool ok = false;
  const int v = t.toInt(&ok);
  if (!ok) return std::nullopt;
  return v;
}

// A plain decimal number ("12.5", "-3"; "12,5" when comma is true).
std::optional<double> decimal(QString text, bool comma) {
  text = text.trimmed();
  if (comma) text.replace(u',', u'.');
  if (text.isEmpty()) return std::nullopt;
  for (const QChar c : text) {
    if (!(c.isDigit() && c.unicode() < 128) && c != u'.' && c != u'-' && c != u'+')
      return std::nullopt;
  }
  bool ok = false;
  const double v = text.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

// As few digits as give the same double back, with a decimal point whatever the locale.
QString shortest(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }

// Attenuation is held as an int in half-dB steps: 25 gives "12.5", -3 gives "-1.5".
QString attenuatorText(int halfDb) { return shortest(halfDb / 2.0); }

// Reads one memory from its fields (as text); the reason when it cannot be one.
std::optional<Memory> readFields(const std::array<QString, ColumnCount>& f, bool decimalComma,
                                 QString* why) {
  // Empty optional fields leave the defaults of Memory. Quality is read only for a QMS, attenuator
  // and bypass only for a VBK; a direction is read for both, and checkMemory then refuses it for a
  // QMS.
  Memory m;
  m.name = f[Name].trimmed();
  const QString kind = f[Kind].trimmed();
  if (kind.compare(QLatin1String("QMS"), Qt::CaseInsensitive) == 0) {
    m.instrument = Instrument::Qms;
  } else if (kind.compare(QLatin1String("VBK"), Qt::CaseInsensitive) == 0) {
    m.instrument = Instrument::Vbk;
  } else {
    *why = QStringLiteral("unknown instrument \"%1\" (QMS or VBK)").arg(kind);
    return std::nullopt;
  }
  const auto kHz = wholeNumber(f[KHz]);
  if (!kHz) {
    *why = QStringLiteral("bad frequency \"%1\" (whole kHz)").arg(f[KHz].trimmed());
    return std::nullopt;
  }
  m.kHz = *kHz;
  if (m.instrument == Instrument::Qms) {
    if (!f[Quality].trimmed().isEmpty()) {
      const auto q = wholeNumber(f[Quality]);
      if (!q) {
        *why = QStringLiteral("bad quality \"%1\"").arg(f[Quality].trimmed());
        return std::nullopt;
      }
      m.quality = *q;
    }
  } else {
    if (!f[AttenuatorDb].trimmed().isEmpty()) {
      const auto db = decimal(f[AttenuatorDb], decimalComma);
      // Doubling a half-dB value gives a whole number: 12.5 gives 25, while 12.3 gives 24.6 and is
      // refused. The bound of 1000 keeps the cast to int in range; the instrument's limit is
      // tested by checkMemory.
      if (!db || *db * 2 != std::floor(*db * 2) || std::fabs(*db) > 1000) {
        *why = QStringLiteral("bad attenuator \"%1\" (dB in half-dB steps)")
                   .arg(f[AttenuatorDb].trimmed());
        return std::nullopt;
      }
      m.attenuator = static_cast<int>(*db * 2);
    }
    const QString b = f[Bypass].trimmed().toLower();
    if (b == QLatin1String("true") || b == QLatin1String("1") || b == QLatin1String("yes")) {
      m.bypass = true;
    } else if (!b.isEmpty() && b != QLatin1String("false") && b != QLatin1String("0") &&
               b != QLatin1String("no")) {
      *why = QStringLiteral("bad bypass \"%1\" (true or false)").arg(f[Bypass].trimmed());
      return std::nullopt;
    }
  }
  m.group = f[Group].trimmed();
  if (!f[Bearing].trimmed().isEmpty()) {
    const auto b = decimal(f[Bearing], decimalComma);
    if (!b) {
      *why = QStringLiteral("bad direction \"%1\" (degrees)").arg(f[Bearing].trimmed());
      return std::nullopt;
    }
    m.bearing = *b;
  }
  *why = checkMemory(m);
  // On success why is left empty, which load relies on when it tests why after this call.
  if (!why->isEmpty()) return std::nullopt;
  return m;
}

// The reverse of readFields. Fields that do not apply to the instrument stay empty, which makes an
// empty cell in CSV and no key at all in the settings file.
std::array<QString, ColumnCount> fieldsOf(const Memory& m) {
  std::array<QString, ColumnCount> f;
  f[Name] = m.name;
  f[Kind] = instrumentName(m.instrument);
  f[KHz] = QString::number(m.kHz);
  if (m.instrument == Instrument::Qms) {
    f[Quality] = QString::number(m.quality);
  } else {
    f[AttenuatorDb] = attenuatorText(m.attenuator);
    f[Bypass] = m.bypass ? QStringLiteral("true") : QStringLiteral("false");
  }
  f[Group] = m.group;
  if (m.bearing) f[Bearing] = shortest(*m.bearing);
  return f;
}

// The one form in which names and groups are compared, so "Beam" and "BEAM" are the same name.
// Keys of byName_ have to go through it.
QString fold(const QString& s) { return s.toCaseFolded(); }

// ---- CSV records ----

struct Record {
  int line = 0;  // where it starts
  QByteArrayList fields;
};

// Splits CSV bytes into records at line ends outside quotes. A field in quotes may hold
// the separator, line ends and doubled quotes.
QVector<Record> records(QByteArrayView bytes, char sep) {
  // quoted is true between the quotes; wasQuoted remembers that the current field has already had
  // its pair, so a later quote in it is plain text. line also counts line feeds inside quotes, so
  // that a problem points to the line where its record really starts.
  QVector<Record> out;
  Record rec;
  QByteArray field;
  bool quoted = false;
  bool wasQuoted = false;
  int line = 1;
  rec.line = 1;
  auto endField = [&] {
    rec.fields.push_back(field);
    field.clear();
    wasQuoted = false;
  };
  auto endRecord = [&] {
    endField();
    out.push_back(std::move(rec));
    rec = Record{};
  };
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (quoted) {
      if (c == '"') {
        // A doubled quote stands for one: "a""b" yields a"b. The second is skipped so that it does
        // not close the field.
        if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    // A quote opens a quoted field only when nothing but blanks stand before it, and these are
    // dropped. In 5"x it is an ordinary character.
    if (c == '"' && field.trimmed().isEmpty() && !wasQuoted) {
      field.clear();
      quoted = true;
      wasQuoted = true;
    } else if (c == sep) {
      endField();
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      endRecord();
      ++line;
      rec.line = line;
    } else {
      field += c;
    }
  }
  // The last record may lack a line end, or even its closing quote. After a final line end all
  // three tests are false, so no empty record is added.
  if (!field.isEmpty() || !rec.fields.isEmpty() || quoted) endRecord();
  return out;
}

// The separator the first line uses most outside quotes: comma, semicolon or tab.
char separatorOf(QByteArrayView bytes) {
  std::array<int, 3> counts{};
  constexpr std::array<char, 3> seps{',', ';', '\t'};
  bool quoted = false;
  for (const char c : bytes) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    for (std::size_t i = 0; i < seps.size(); ++i) counts[i] += c == seps[i];
  }
  // max_element returns the first of equal counts, so comma wins a tie. For name;instrument;kHz
  // the counts are 0, 2, 0 and the answer is a semicolon; a line with none of the three gives a
  // comma.
  const auto most = std::max_element(counts.begin(), counts.end());
  return *most == 0 ? ',' : seps[static_cast<std::size_t>(most - counts.begin())];
}

// Inner quotes are doubled before the outer ones go on, so 9" becomes "9""". Text with blanks at
// either end is quoted too, which keeps them visibly part of the field.
QByteArray csvField(const QString& text, char sep) {
  QByteArray b = text.toUtf8();
  const bool quote = b.contains(sep) || b.contains('"') || b.contains('\n') || b.contains('\r') ||
                     (!b.isEmpty() && (b.front() == ' ' || b.back() == ' ' || b.front() == '\t' ||
                                       b.back() == '\t'));
  if (!quote) return b;
  b.replace("\"", "\"\"");
  return '"' + b + '"';
}

// ---- the settings file ----

using settings_text::looksLikeIni;
using settings_text::text;

const QString kGroup = QStringLiteral("Memories");

}  // namespace

QString instrumentName(Instrument i) {
  return i == Instrument::Qms ? QStringLiteral("QMS") : QStringLiteral("VBK");
}

QString frequencyText(const Memory& m) { return QStringLiteral("%1 kHz").arg(m.kHz); }

QString describe(const Memory& m) {
  QString s =
      QStringLiteral("%1 — %2 %3").arg(m.name, instrumentName(m.instrument), frequencyText(m));
  if (m.instrument == Instrument::Qms) {
    s += QStringLiteral(", quality %1 %").arg(m.quality);
  } else {
    s += QStringLiteral(", attenuator %1 dB").arg(attenuatorText(m.attenuator));
    if (m.bypass) s += QStringLiteral(", bypass");
  }
  if (m.bearing) s += QStringLiteral(", direction %1°").arg(shortest(*m.bearing));
  if (!m.group.isEmpty()) s += QStringLiteral(", group %1").arg(m.group);
  return s;
}

// Gives the first rule that is broken, or an empty string. Loading, CSV import, storing, renaming,
// moving and recall all pass through here, so a new rule also reaches entries already in the file:
// load would then set them aside.
QString checkMemory(const Memory& m) {
  if (m.name.trimmed().isEmpty()) return QStringLiteral("no name");
  // indexOf trims the name it is asked for, so a stored name with outer blanks could not be found.
  if (m.name != m.name.trimmed()) return QStringLiteral("name begins or ends with blanks");
  if (m.name.size() > kMaxNameLength)
    return QStringLiteral("name longer than %1 characters").arg(kMaxNameLength);
  if (hasControl(m.name) || hasControl(m.group))
    return QStringLiteral("control characters in the name or group");
  const FrequencyRange r = rangeOf(m.instrument);
  if (m.kHz < r.min || m.kHz > r.max) {
    return QStringLiteral("frequency %1 kHz out of the %2's range %3..%4 kHz")
        .arg(m.kHz)
        .arg(instrumentName(m.instrument))
        .arg(r.min)
        .arg(r.max);
  }
  if (m.quality < InstrumentModel::kQualityMin || m.quality > InstrumentModel::kQualityMax)
    return QStringLiteral("quality %1 out of the range 0..99").arg(m.quality);
  if (std::abs(m.attenuator) > InstrumentModel::kAttenuatorExtreme) {
    return QStringLiteral("attenuator %1 dB out of the range -49.5..49.5 dB")
        .arg(attenuatorText(m.attenuator));
  }
  // Values of the other instrument must stay at their defaults, because fieldsOf does not write
  // them and they would be lost on saving.
  if (m.instrument == Instrument::Qms && (m.attenuator != 0 || m.bypass))
    return QStringLiteral("a QMS memory holds no attenuator or bypass");
  if (m.instrument == Instrument::Vbk && m.quality != 0)
    return QStringLiteral("a VBK memory holds no quality");
  if (m.bearing) {
    // NaN compares false with any number, so the range test alone would let it pass.
    if (!std::isfinite(*m.bearing) || std::fabs(*m.bearing) > kMaxBearing)
      return QStringLiteral("direction %1° out of the range -360..360").arg(*m.bearing);
    if (m.instrument == Instrument::Qms)
      return QStringLiteral("a QMS memory holds no direction (the QMS set has no TNX)");
  }
  return {};
}

// ---- CSV ----

ParsedCsv parseCsv(const QByteArray& input) {
  // Rows are judged one by one: a bad one adds a problem with its line number, and the rest are
  // still taken. memories and lines grow together, so lines[i] is where memories[i] began.
  ParsedCsv out;
  QByteArrayView bytes(input);
  // A byte order mark would otherwise cling to the first cell and hide a header that begins with
  // "name".
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes = bytes.sliced(3);
  const char sep = separatorOf(bytes);
  // With semicolons or tabs between the fields, 12,5 can be read as a number; in a comma-separated
  // row that comma would split the field.
  const bool decimalComma = sep != ',';
  QVector<Record> recs = records(bytes, sep);

  std::array<int, ColumnCount> column{};
  for (int i = 0; i < ColumnCount; ++i) column[static_cast<std::size_t>(i)] = i;
  int width = ColumnCount;
  qsizetype first = 0;
  while (first < recs.size() && recs[first].fields.size() == 1 &&
         recs[first].fields[0].trimmed().isEmpty())
    ++first;
  const auto isHeader = [](const Record& r) {
    return std::any_of(r.fields.begin(), r.fields.end(), [](const QByteArray& f) {
      return QString::fromUtf8(f).trimmed().compare(QLatin1String(kCsvNames[Name]),
                                                    Qt::CaseInsensitive) == 0;
    });
  };
  if (first < recs.size() && isHeader(recs[first])) {
    const Record& header = recs[first];
    // With a header, column maps each field to its place, or -1 when absent. For
    // kHz,name,instrument that is KHz 0, Name 1, Kind 2 and -1 for the rest. Unknown columns are
    // passed over but count towards width.
    column.fill(-1);
    width = static_cast<int>(header.fields.size());
    for (int i = 0; i < width; ++i) {
      const QString h = QString::fromUtf8(header.fields[i]).trimmed();
      for (int c = 0; c < ColumnCount; ++c) {
        if (h.compare(QLatin1String(kCsvNames[static_cast<std::size_t>(c)]), Qt::CaseInsensitive) ==
            0)
          column[static_cast<std::size_t>(c)] = i;
      }
    }
    // Without these three no row could pass readFields, so one problem is given instead of one for
    // each row.
    for (const Column needed : {Name, Kind, KHz}) {
      if (column[needed] < 0) {
        out.problems.push_back(
            {header.line, QStringLiteral("the header has no column \"%1\"; nothing taken")
                              .arg(QLatin1String(kCsvNames[needed]))});
        return out;
      }
    }
    ++first;
  }

  QSet<QString> seen;
  for (qsizetype r = first; r < recs.size(); ++r) {
    const Record& rec = recs[r];
    if (rec.fields.size() == 1 && rec.fields[0].trimmed().isEmpty()) continue;  // blank line
    // Missing fields at the end of a row simply stay empty. Extra ones may come from an unquoted
    // separator that has shifted the values, so the whole row is refused.
    if (rec.fields.size() > width) {
      out.problems.push_back(
          {rec.line,
           QStringLiteral("%1 fields where %2 are expected").arg(rec.fields.size()).arg(width)});
      continue;
    }
    std::array<QString, ColumnCount> f;
    bool utf8 = true;
    for (int c = 0; c < ColumnCount && utf8; ++c) {
      const int at = column[static_cast<std::size_t>(c)];
      if (at < 0 || at >= rec.fields.size()) continue;
      QStringDecoder decode(QStringDecoder::Utf8);
      f[static_cast<std::size_t>(c)] = decode(rec.fields[at]);
      utf8 = !decode.hasError();
    }
    if (!utf8) {
      out.problems.push_back({rec.line, QStringLiteral("not UTF-8 text")});
      continue;
    }
    QString why;
    const auto m = readFields(f, decimalComma, &why);
    if (!m) {
      out.problems.push_back({rec.line, why});
      continue;
    }
    const QString key = fold(m->name);
    if (seen.contains(key)) {
      out.problems.push_back(
          {rec.line,
           QStringLiteral("duplicate name \"%1\" (taken from an earlier line)").arg(m->name)});
      continue;
    }
    // Only accepted rows enter seen, so a faulty row does not block a good one of the same name
    // further down.
    seen.insert(key);
    out.memories.push_back(*m);
    out.lines.push_back(rec.line);
  }
  return out;
}

QByteArray toCsv(const QVector<Memory>& memories) {
  constexpr char sep = ',';
  QByteArray out;
  for (int c = 0; c < ColumnCount; ++c) {
    if (c) out += sep;
    out += kCsvNames[static_cast<std::size_t>(c)];
  }
  out += "\r\n";
  for (const Memory& m : memories) {
    const auto f = fieldsOf(m);
    for (int c = 0; c < ColumnCount; ++c) {
      if (c) out += sep;
      out += csvField(f[static_cast<std::size_t>(c)], sep);
    }
    out += "\r\n";
  }
  return out;
}

// ---- recall and store ----

Outcome recall(const Memory& m, InstrumentAccess& instruments) {
  // Nothing is sent until the connection, the instrument set, the panel's limits and the memory
  // itself have been checked, so a refusal leaves the instruments as they were.
  if (!instruments.connected())
    return {false, QStringLiteral("\"%1\" not recalled: the KDW is not connected").arg(m.name)};
  const kdw::InstrumentSet set = instruments.instrumentSet();
  const bool inSet = m.instrument == Instrument::Qms ? set == kdw::InstrumentSet::Qms
                                                     : set == kdw::InstrumentSet::TnxVbk;
  if (!inSet) {
    return {false, QStringLiteral("\"%1\" not recalled: the %2 is not in the reported set")
                       .arg(m.name, instrumentName(m.instrument))};
  }
  const FrequencyRange range = rangeOf(m.instrument);
  if (instruments.frequencyLimits() != std::pair(range.min, range.max)) {
    return {false, QStringLiteral("\"%1\" not recalled: the panel has not taken the %2 set yet")
                       .arg(m.name, instrumentName(m.instrument))};
  }
  if (!checkMemory(m).isEmpty())
    return {false, QStringLiteral("\"%1\" not recalled: %2").arg(m.name, checkMemory(m))};
  bool sent = instruments.setFrequency(m.kHz);
  if (m.instrument == Instrument::Qms) {
    // The call stands to the left of &&, so it is made even when an earlier one failed. A single
    // failure is enough for the recall to be reported as incomplete.
    sent = instruments.setQuality(m.quality) && sent;
  } else {
    sent = instruments.setAttenuator(m.attenuator) && sent;
    if (m.bypass) instruments.bypass(true);
    if (m.bearing) sent = instruments.turnTo(kdw::nearestStep(*m.bearing)) && sent;
  }
  if (!sent)
    return {false, QStringLiteral("\"%1\" not recalled in full: the link went down").arg(m.name)};
  return {true, QStringLiteral("Recalled \"%1\": %2").arg(m.name, frequencyText(m))};
}

std::optional<Memory> fromInstruments(InstrumentAccess& instruments, const QString& name,
                                      const QString& group, bool withDirection, QString* why) {
  Memory m;
  m.name = name.trimmed();
  m.group = group.trimmed();
  const kdw::InstrumentSet set = instruments.instrumentSet();
  if (set == kdw::InstrumentSet::Qms) {
    m.instrument = Instrument::Qms;
    m.quality = instruments.quality();
  } else if (set == kdw::InstrumentSet::TnxVbk) {
    m.instrument = Instrument::Vbk;
    m.attenuator = instruments.attenuator();
    m.bypass = instruments.bypassed();
    // A knob step of 0 or less gives no direction. For a QMS withDirection has no effect, since
    // checkMemory allows no direction there.
    if (withDirection && instruments.knobStep() > 0)
      m.bearing = kdw::stepAngle(instruments.knobStep());
  } else {
    *why = QStringLiteral("neither the QMS nor the VBK is in the reported set");
    return std::nullopt;
  }
  m.kHz = instruments.keptFrequency();
  *why = checkMemory(m);
  if (!why->isEmpty()) return std::nullopt;
  return m;
}

// ---- the book ----

MemoryBook::MemoryBook(QString path) : path_(path.isEmpty() ? defaultPath() : std::move(path)) {}

// The same file as stationSettingsPath. Each side removes and writes only its own keys, and has to
// go on doing so, or it would wipe out the other's settings.
QString MemoryBook::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/TOMQ/TOMQ.conf");
}

// Methods that use the list must come through here first, directly or by way of another: recall
// does so through find, store through add. The flag is set whatever load finds, so a missing or
// damaged file is not read again and its problems are not listed twice.
void MemoryBook::ensureLoaded() {
  if (loaded_) return;
  loaded_ = true;
  load();
}

const QStringList& MemoryBook::loadProblems() {
  ensureLoaded();
  return problems_;
}

void MemoryBook::load() {
  if (!QFileInfo::exists(path_)) return;
  const QString where = QFileInfo(path_).fileName();
  {
    // A damaged file is reported but still read as far as possible. The block closes raw before
    // QSettings opens the same path.
    QFile raw(path_);
    if (!raw.open(QIODevice::ReadOnly) || !looksLikeIni(raw.readAll())) {
      problems_ << QStringLiteral(
                       "%1 could not be read in full; it is kept beside as %2.bad before the "
                       "memories are next stored")
                       .arg(QDir::toNativeSeparators(path_), where);
    }
  }
  QSettings s(path_, QSettings::IniFormat);
  s.beginGroup(kGroup);
  const QStringList keys = s.allKeys();
  if (keys.isEmpty()) return;
  // A missing, unusable or negative size counts as 0. The numbered entries are then not lost: the
  // loop over keys at the end puts them into otherKeys_.
  const auto size = wholeNumber(text(s.value(QStringLiteral("size"))));
  const int n = size ? std::clamp(*size, 0, kMaxEntries) : 0;
  QSet<QString> used{QStringLiteral("size")};
  for (int i = 1; i <= n; ++i) {
    std::array<QString, ColumnCount> f;
    QVector<Kept> raw;
    for (int c = 0; c < ColumnCount; ++c) {
      const QString key =
          QStringLiteral("%1/%2").arg(i).arg(QLatin1String(kKeyNames[static_cast<std::size_t>(c)]));
      if (!s.contains(key)) continue;
      used.insert(key);
      const QVariant v = s.value(key);
      f[static_cast<std::size_t>(c)] = text(v);
      raw.push_back({QLatin1String(kKeyNames[static_cast<std::size_t>(c)]), text(v)});
    }
    // A number without any known key is a gap. The next save closes it, as it numbers the entries
    // afresh.
    if (raw.isEmpty()) continue;
    QString why;
    auto m = readFields(f, false, &why);
    // byName_ is filled as the loop goes, so of two entries with the same name the first becomes
    // the memory and the second is set aside in junkEntries_.
    if (m && byName_.contains(fold(m->name)))
      why = QStringLiteral("duplicate name \"%1\"").arg(m->name);
    if (!m || !why.isEmpty()) {
      problems_ << QStringLiteral("Memory %1 in %2: %3; kept in the file as it is")
                       .arg(i)
                       .arg(where, why);
      junkEntries_.push_back(raw);
      continue;
    }
    byName_.insert(fold(m->name), static_cast<int>(memories_.size()));
    memories_.push_back(*m);
  }
  for (const QString& key : keys) {
    if (used.contains(key)) continue;
    otherKeys_.push_back({key, text(s.value(key))});
    problems_ << QStringLiteral("\"%1\" in group [%2] of %3 is not part of a memory; kept as it is")
                     .arg(key, kGroup, where);
  }
  reindex();
}

QString MemoryBook::save() {
  const QFileInfo info(path_);
  if (!QDir().mkpath(info.absolutePath())) {
    return QStringLiteral("Cannot create the folder %1")
        .arg(QDir::toNativeSeparators(info.absolutePath()));
  }
  if (info.exists()) {
    QFile raw(path_);
    if (raw.open(QIODevice::ReadOnly) && !looksLikeIni(raw.readAll())) {
      // What Qt's reader skipped would be lost by the write: kept beside first.
      const QString copy = path_ + QStringLiteral(".bad");
      QFile::remove(copy);
      if (!QFile::copy(path_, copy)) {
        return QStringLiteral("Cannot keep a copy of the unreadable %1; it is left as it is")
            .arg(QDir::toNativeSeparators(path_));
      }
    }
  }
  QSettings s(path_, QSettings::IniFormat);
  // The group is rebuilt from nothing, otherwise keys of deleted memories would remain. The
  // memories come first, and the entries set aside by load are numbered on after them.
  s.remove(kGroup);
  s.beginGroup(kGroup);
  for (const Kept& k : otherKeys_) s.setValue(k.key, k.value);
  int i = 0;
  for (const Memory& m : memories_) {
    ++i;
    const auto f = fieldsOf(m);
    for (int c = 0; c < ColumnCount; ++c) {
      if (f[static_cast<std::size_t>(c)].isEmpty()) continue;
      s.setValue(
          QStringLiteral("%1/%2").arg(i).arg(QLatin1String(kKeyNames[static_cast<std::size_t>(c)])),
          f[static_cast<std::size_t>(c)]);
    }
  }
  for (const auto& entry : junkEntries_) {
    ++i;
    for (const Kept& k : entry) s.setValue(QStringLiteral("%1/%2").arg(i).arg(k.key), k.value);
  }
  // size covers both kinds: with 3 memories and 2 entries set aside it is 5, so the latter are
  // read and reported again next time.
  if (i > 0) s.setValue(QStringLiteral("size"), i);
  s.endGroup();
  // Writes at once, so that status gives the outcome on which saved decides whether to keep the
  // change.
  s.sync();
  if (s.status() != QSettings::NoError)
    return QStringLiteral("Cannot write %1").arg(QDir::toNativeSeparators(path_));
  return {};
}

// Has to follow a change to memories_: byName_ holds positions in it, and folded_ runs parallel to
// it, so that search can return its own loop index.
void MemoryBook::reindex() {
  byName_.clear();
  folded_.clear();
  folded_.reserve(memories_.size());
  for (int i = 0; i < memories_.size(); ++i) {
    const Memory& m = memories_[i];
    byName_.insert(fold(m.name), i);
    // The line break keeps the fields apart. checkMemory allows none in a name or group, so a
    // search word cannot match across the end of one and the start of the next. The frequency
    // matches by its digits: "30" also finds 1300.
    folded_.push_back(fold(m.name) + u'\n' + fold(m.group) + u'\n' + QString::number(m.kHz));
  }
}

int MemoryBook::indexOf(const QString& name) const {
  return byName_.value(fold(name.trimmed()), -1);
}

const QVector<Memory>& MemoryBook::all() {
  ensureLoaded();
  return memories_;
}

// The pointer goes into memories_ and holds only until the list next changes.
const Memory* MemoryBook::find(const QString& name) {
  ensureLoaded();
  const int i = indexOf(name);
  return i < 0 ? nullptr : &memories_[i];
}

QVector<int> MemoryBook::search(const QString& text) {
  ensureLoaded();
  QVector<int> out;
  const QString t = fold(text.trimmed());
  for (int i = 0; i < folded_.size(); ++i) {
    if (t.isEmpty() || folded_[i].contains(t)) out.push_back(i);
  }
  return out;
}

// In order of first appearance and in the spelling found there: "Beam" followed by "beam" gives
// only "Beam".
QStringList MemoryBook::groups() {
  ensureLoaded();
  QStringList g;
  QSet<QString> seen;
  for (const Memory& m : memories_) {
    if (m.group.isEmpty() || seen.contains(fold(m.group))) continue;
    seen.insert(fold(m.group));
    g << m.group;
  }
  return g;
}

// The common end of each change. The caller has already altered memories_ and hands over the list
// as it was before. The listener is told only after a successful write; on failure the list and
// its indexes go back. The copy in before costs little, as QVector shares its data until one side
// is changed.
Outcome MemoryBook::saved(QVector<Memory> before, const QString& done) {
  reindex();
  const QString error = save();
  if (error.isEmpty()) {
    if (listener_) listener_();
    return {true, done};
  }
  memories_ = std::move(before);
  reindex();
  return {false, error};
}

Outcome MemoryBook::add(const Memory& m) {
  ensureLoaded();
  const QString why = checkMemory(m);
  if (!why.isEmpty()) return {false, QStringLiteral("Not stored: %1").arg(why)};
  if (indexOf(m.name) >= 0)
    return {false, QStringLiteral("Not stored: a memory \"%1\" exists already").arg(m.name)};
  QVector<Memory> before = memories_;
  memories_.push_back(m);
  return saved(std::move(before),
               QStringLiteral("Stored \"%1\": %2").arg(m.name, frequencyText(m)));
}

Outcome MemoryBook::store(InstrumentAccess& instruments, const QString& name, const QString& group,
                          bool withDirection) {
  QString why;
  const auto m = fromInstruments(instruments, name, group, withDirection, &why);
  if (!m) return {false, QStringLiteral("Not stored: %1").arg(why)};
  return add(*m);
}

Outcome MemoryBook::rename(const QString& name, const QString& newName) {
  ensureLoaded();
  const int i = indexOf(name);
  if (i < 0) return {false, QStringLiteral("No memory \"%1\"").arg(name)};
  // The change is tried on a copy, so a refused name leaves the book untouched.
  Memory m = memories_[i];
  m.name = newName.trimmed();
  const QString why = checkMemory(m);
  if (!why.isEmpty()) return {false, QStringLiteral("Not renamed: %1").arg(why)};
  const int other = indexOf(m.name);
  // The memory may meet itself here: "beam" to "Beam" folds to the same name and is allowed.
  if (other >= 0 && other != i)
    return {false, QStringLiteral("Not renamed: a memory \"%1\" exists already").arg(m.name)};
  QVector<Memory> before = memories_;
  const QString old = memories_[i].name;
  memories_[i] = m;
  if (fold(lastRecalled_) == fold(old)) lastRecalled_ = m.name;
  return saved(std::move(before), QStringLiteral("Renamed \"%1\" to \"%2\"").arg(old, m.name));
}

Outcome MemoryBook::remove(const QString& name) {
  ensureLoaded();
  const int i = indexOf(name);
  if (i < 0) return {false, QStringLiteral("No memory \"%1\"").arg(name)};
  QVector<Memory> before = memories_;
  const QString old = memories_[i].name;
  // The memories after i move down by one, so byName_ is out of date until saved reindexes.
  memories_.removeAt(i);
  return saved(std::move(before), QStringLiteral("Deleted \"%1\"").arg(old));
}

Outcome MemoryBook::moveToGroup(const QString& name, const QString& group) {
  ensureLoaded();
  const int i = indexOf(name);
  if (i < 0) return {false, QStringLiteral("No memory \"%1\"").arg(name)};
  Memory m = memories_[i];
  // Blank text takes the memory out of its group.
  m.group = group.trimmed();
  const QString why = checkMemory(m);
  if (!why.isEmpty()) return {false, QStringLiteral("Not moved: %1").arg(why)};
  QVector<Memory> before = memories_;
  memories_[i] = m;
  return saved(std::move(before), m.group.isEmpty()
                                      ? QStringLiteral("\"%1\" is in no group now").arg(m.name)
                                      : QStringLiteral("Moved \"%1\" to %2").arg(m.name, m.group));
}

Outcome MemoryBook::recall(const QString& name, InstrumentAccess& instruments) {
  const Memory* m = find(name);
  if (!m) return {false, QStringLiteral("No memory \"%1\"").arg(name.trimmed())};
  // The qualifier is needed, since inside the class the member of the same name hides the free
  // function. Nothing in the list changes, so there is no save, but the listener is told of the
  // new lastRecalled_.
  Outcome o = memories::recall(*m, instruments);
  if (o.ok) {
    lastRecalled_ = m->name;
    if (listener_) listener_();
  }
  return o;
}

ImportReport MemoryBook::importCsv(const QByteArray& bytes) {
  ensureLoaded();
  ImportReport report;
  ParsedCsv parsed = parseCsv(bytes);
  report.problems = parsed.problems;
  QVector<Memory> before = memories_;
  for (int i = 0; i < parsed.memories.size(); ++i) {
    const Memory& m = parsed.memories[i];
    const int existing = indexOf(m.name);
    if (existing >= 0) {
      report.problems.push_back(
          {parsed.lines[i],
           QStringLiteral("duplicate name \"%1\" (already a memory)").arg(m.name)});
      continue;
    }
    // Kept up to date by hand within the loop; reindex runs once at the end, in saved.
    byName_.insert(fold(m.name), static_cast<int>(memories_.size()));
    memories_.push_back(m);
    ++report.taken;
  }
  std::sort(report.problems.begin(), report.problems.end(),
            [](const ImportProblem& a, const ImportProblem& b) { return a.line < b.line; });
  if (report.taken > 0) {
    // One write for the whole import: if it fails, saved takes back all the rows and taken returns
    // to 0. With nothing taken, the settings file is not touched.
    const Outcome o = saved(std::move(before), {});
    if (!o.ok) {
      report.error = o.message;
      report.taken = 0;
    }
  }
  return report;
}

ImportReport MemoryBook::importFile(const QString& file) {
  QFile f(file);
  constexpr qint64 kMaxCsv = 64 * 1024 * 1024;
  if (!f.open(QIODevice::ReadOnly)) {
    ImportReport r;
    r.error = QStringLiteral("Cannot read %1: %2").arg(file, f.errorString());
    return r;
  }
  // Tested before reading, so an oversized file is not loaded. The read below has the same bound,
  // should the file grow in between.
  if (f.size() > kMaxCsv) {
    ImportReport r;
    r.error = QStringLiteral("Cannot read %1: larger than 64 MiB").arg(file);
    return r;
  }
  return importCsv(f.read(kMaxCsv));
}

QString MemoryBook::exportFile(const QString& file) {
  ensureLoaded();
  QSaveFile f(file);
  if (!f.open(QIODevice::WriteOnly))
    return QStringLiteral("Cannot write %1: %2").arg(file, f.errorString());
  f.write(toCsv(memories_));
  // QSaveFile writes to a temporary file that commit puts in place, so a failed export leaves an
  // existing file as it was. commit also fails after a failed write, which is why the write above
  // needs no test of its own.
  if (!f.commit()) return QStringLiteral("Cannot write %1: %2").arg(file, f.errorString());
  return {};
}

}  // namespace tomq::memories
