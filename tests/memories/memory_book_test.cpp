// The memory book without widgets: CSV import (every line not taken reported with its
// reason), the round trips through CSV and the settings file, the settings file's junk
// kept, the store and edit rules, and recall against the simulated KDW: the frames the
// panel's own controls send, and nothing in the wrong set or with the link down.
#include "memories/memory_book.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTextStream>
#include <cstdlib>
#include <random>

#include "instruments/model_access.h"
#include "memories/memory_cli.h"
#include "tests/support/cases.h"
#include "tests/support/link_access.h"
#include "tests/support/sim_link.h"
#include "tests/support/work_dir.h"

namespace tomq::memories {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Memory; moved into the test namespace it would no longer be found. The group stands in quotes
// so that an empty one, or one with spaces at its ends, shows in a failed comparison.
void PrintTo(const Memory& m, std::ostream* os) {
  *os << describe(m).toStdString() << (m.bypass ? " (bypass)" : "") << " [group \""
      << m.group.toStdString() << "\"]";
}
}  // namespace tomq::memories

namespace tomq::test {
namespace {

using memories::Instrument;
using memories::Memory;
using memories::MemoryBook;

// The attenuator counts half decibels: 25 is 12.5 dB and -7 is -3.5 dB. The defaults match what a
// plain memory holds after an import or a store, so a test names just the values it cares about.
Memory mem(const char* name, Instrument i, int kHz, int quality = 0, int attenuator = 0,
           bool bypass = false, const char* group = "", std::optional<double> bearing = {}) {
  // The values go in by position, so their order must follow the fields of Memory. Two
  // neighbouring int fields swapped there would still compile here and give wrong expectations.
  return {QString::fromUtf8(name),  i,      kHz, quality, attenuator, bypass,
          QString::fromUtf8(group), bearing};
}

// A file that cannot be opened reads as empty bytes, so a comparison with the expected contents
// fails instead of stopping the test.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// ASSERT_TRUE needs a function returning void, and its failure leaves this helper but not the
// calling test. The file is closed when f goes out of scope, so the bytes can be read back once
// this returns. The folder must exist already.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

struct ImportCase {
  const char* name;
  QByteArray csv;
  QStringList taken;                              // names, in order
  std::vector<std::pair<int, QString>> notTaken;  // line and a part of the reason
};

TEST(MemoryCsv, ImportTakesValidLinesAndReportsEveryOther) {
  const QByteArray header = "name,instrument,kHz,quality,attenuatorDb,bypass,group,bearing\r\n";
  const std::vector<ImportCase> cases{
      {"valid lines of both instruments",
       header + "RWM,QMS,4996,50,,,Time,\r\nBeacon,VBK,14100,,12.5,false,20 m,45.5\r\n",
       {"RWM", "Beacon"},
       {}},
      {"no header, the export's order", "RWM,QMS,4996,50\nLow,VBK,500,,-3\n", {"RWM", "Low"}, {}},
      {"header in another order and case", "KHZ,Name,Instrument\n4996,RWM,qms\n", {"RWM"}, {}},
      {"junk lines",
       header + "garbage\r\nA,QMS,abc\r\nB,XYZ,4996\r\n,QMS,4996\r\nC,QMS,4996.5\r\nD,QMS,4996,"
                "x\r\nE,VBK,7000,,1.3\r\nF,VBK,7000,,,maybe\r\nG,QMS,4996,1,2,3,4,5,6\r\n",
       {},
       {{2, "unknown instrument"},
        {3, "bad frequency \"abc\""},
        {4, "unknown instrument"},
        {5, "no name"},
        {6, "bad frequency"},
        {7, "bad quality"},
        {8, "bad attenuator"},
        {9, "bad bypass"},
        {10, "9 fields where 8"}}},
      {"out of range",
       header + "A,QMS,129\r\nB,QMS,11001\r\nC,VBK,489\r\nD,VBK,30011\r\nE,QMS,200,100\r\n"
                "F,VBK,7000,,50\r\nG,VBK,7000,,,,,361\r\nH,VBK,30010\r\nI,QMS,130,99\r\n",
       {"H", "I"},
       {{2, "out of the QMS's range 130..11000"},
        {3, "out of the QMS's range"},
        {4, "out of the VBK's range 490..30010"},
        {5, "out of the VBK's range"},
        {6, "quality 100"},
        {7, "attenuator 50 dB"},
        {8, "direction 361"}}},
      {"duplicates within the file, in any case",
       header + "RWM,QMS,4996\r\nrwm,QMS,9996\r\nRWM ,QMS,10996\r\n",
       {"RWM"},
       {{3, "duplicate name \"rwm\""}, {4, "duplicate name"}}},
      {"semicolons with a decimal comma",
       "name;instrument;kHz;quality;attenuatorDb;bypass;group;bearing\n"
       "Beacon;VBK;14100;;12,5;true;20 m, CW;45,25\n",
       {"Beacon"},
       {}},
      {"tabs", "name\tinstrument\tkHz\nA, B\tQMS\t4996\n", {"A, B"}, {}},
      {"quoted fields with separators, quotes and line ends",
       header +
           "\"Say \"\"hi\"\", then\",QMS,4996\r\n\"two\r\nlines\",QMS,5000\r\nNext,QMS,600\r\n",
       {"Say \"hi\", then", "Next"},
       {{3, "control characters"}}},
      {"UTF-8 names and a BOM",
       "\xEF\xBB\xBFname,instrument,kHz\nDCF77 Mainflingen ÄÖÜ,QMS,7700\n東京,VBK,7000\n"
       "Bad \xFF\xFE,QMS,200\n",
       {"DCF77 Mainflingen ÄÖÜ", "東京"},
       {{4, "not UTF-8"}}},
      {"a QMS memory cannot hold a direction",
       header + "A,QMS,4996,,,,,90\r\n",
       {},
       {{2, "holds no direction"}}},
      {"header without a frequency column",
       "name,instrument\nA,QMS\n",
       {},
       {{1, "no column \"kHz\""}}},
      {"blank lines are no memories", header + "\r\n\r\nA,QMS,4996\r\n   \r\n", {"A"}, {}},
  };
  // A new folder and book for each case, since a name left over from one case would count as a
  // duplicate in the next.
  forEachCase(cases, [](const ImportCase& c) {
    TempDir dir("tomq-memories");
    MemoryBook book(QString::fromStdString(dir.file("TOMQ.conf")));
    const auto report = book.importCsv(c.csv);
    EXPECT_TRUE(report.error.isEmpty()) << report.error.toStdString();
    QStringList names;
    for (const Memory& m : book.all()) names << m.name;
    EXPECT_EQ(names, c.taken);
    EXPECT_EQ(report.taken, c.taken.size());
    // This has to stop the case, because the loop below indexes the reported problems by the
    // expected count.
    ASSERT_EQ(report.problems.size(), static_cast<qsizetype>(c.notTaken.size()));
    for (std::size_t i = 0; i < c.notTaken.size(); ++i) {
      EXPECT_EQ(report.problems[i].line, c.notTaken[i].first);
      EXPECT_TRUE(report.problems[i].reason.contains(c.notTaken[i].second))
          << report.problems[i].reason.toStdString();
    }
  });
}

// With semicolons between the fields a comma is free to be the decimal mark. -12,5 dB becomes -25
// half decibels, and "yes" is accepted for the bypass as "true" is.
TEST(MemoryCsv, DecimalCommaAndValuesAreRead) {
  const auto parsed = memories::parseCsv(
      "name;instrument;kHz;quality;attenuatorDb;bypass;group;bearing\n"
      "Beacon;VBK;14100;;-12,5;yes;20 m;-45,25\n");
  ASSERT_EQ(parsed.memories.size(), 1);
  const Memory& m = parsed.memories[0];
  EXPECT_EQ(m.instrument, Instrument::Vbk);
  EXPECT_EQ(m.kHz, 14100);
  EXPECT_EQ(m.attenuator, -25);
  EXPECT_TRUE(m.bypass);
  EXPECT_EQ(m.group, QStringLiteral("20 m"));
  // An exact comparison is fine here, since 45.25 has an exact binary form.
  EXPECT_EQ(m.bearing, -45.25);
}

// Seeded random damage to a valid file: whatever the bytes, the import ends, what it takes
// keeps every rule, and every line it names lies in the file.
TEST(MemoryCsv, DamagedFilesNeverYieldABadMemory) {
  // The seed is new in each run and is shown by the trace when a check fails. This test does not
  // read TOMQ_SEED, so a failure is repeated by setting the printed number here.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const QByteArray valid =
      "name;instrument;kHz;quality;attenuatorDb;bypass;group;bearing\n"
      "RWM;QMS;4996;50;;;Time;\n\"A \"\"b\"\"\";VBK;14100;;12,5;true;20 m;45,5\n"
      "Low;VBK;500;;-3;;;\n東京;QMS;11000;99;;;;\n";
  // The bytes that steer the parser: separators, quote, line ends, sign and decimal point, along
  // with a digit, a letter, a space and 0xFF, which UTF-8 never contains. The array has no closing
  // zero, so sizeof noise - 1 below is its last index.
  const char noise[] = {',', ';', '\t', '"', '\n', '\r', '-', '.', '5', 'x', '\xff', ' '};
  for (int round = 0; round < 2000; ++round) {
    QByteArray bytes = valid;
    for (int k = std::uniform_int_distribution<int>(1, 6)(rng); k > 0; --k) {
      // The upper limit is taken anew from the current size, as the damage before may have made
      // the text longer or shorter. At most six bytes go, far fewer than the text has, so the
      // range is never empty.
      const int at = std::uniform_int_distribution<int>(0, int(bytes.size()) - 1)(rng);
      const char c = noise[std::uniform_int_distribution<int>(0, sizeof noise - 1)(rng)];
      // Overwrite, insert or delete one byte. The position counts bytes and not characters, so a
      // hit inside the Japanese name can leave broken UTF-8.
      switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
        case 0:
          bytes[at] = c;
          break;
        case 1:
          bytes.insert(at, c);
          break;
        default:
          bytes.remove(at, 1);
      }
    }
    const auto parsed = memories::parseCsv(bytes);
    // An upper limit for the line numbers, whichever line end the parser goes by: CR and LF are
    // both counted, so a CRLF counts twice, and the 1 is for a last line without an end.
    const int lines = int(bytes.count('\n') + bytes.count('\r')) + 1;
    QSet<QString> names;
    for (const Memory& m : parsed.memories) {
      // checkMemory gives the reason a memory is invalid, and an empty text for a valid one. The
      // ASSERTs end the test at the first bad round, with the damaged bytes in the message.
      ASSERT_TRUE(memories::checkMemory(m).isEmpty()) << bytes.toStdString();
      ASSERT_FALSE(names.contains(m.name.toCaseFolded())) << bytes.toStdString();
      names.insert(m.name.toCaseFolded());
    }
    for (const auto& p : parsed.problems) {
      ASSERT_GE(p.line, 1);
      ASSERT_LE(p.line, lines) << bytes.toStdString();
      ASSERT_FALSE(p.reason.isEmpty());
    }
    // What was taken must also survive export and a second parse unchanged, so values the parser
    // accepts have to be ones that toCsv can write back.
    ASSERT_EQ(memories::parseCsv(memories::toCsv(parsed.memories)).memories, parsed.memories);
  }
}

TEST(MemoryCsv, AnImportNeverTakesANameTheBookHasAlready) {
  TempDir dir("tomq-memories");
  MemoryBook book(QString::fromStdString(dir.file("TOMQ.conf")));
  ASSERT_TRUE(book.add(mem("RWM", Instrument::Qms, 4996, 10)).ok);
  const auto report = book.importCsv("Rwm,QMS,9996\nOther,QMS,9996\n");
  EXPECT_EQ(report.taken, 1);
  ASSERT_EQ(report.problems.size(), 1);
  EXPECT_EQ(report.problems[0].line, 1);
  EXPECT_TRUE(report.problems[0].reason.contains(QStringLiteral("already a memory")));
  EXPECT_EQ(book.find(QStringLiteral("rwm"))->kHz, 4996);
}

// Seeded random memories through CSV and through the settings file come back as they went
// (TOMQ_SEED repeats a seed the trace names).
TEST(MemoryBook, RoundTripsThroughCsvAndTheSettingsFileLoseNothing) {
  // A value that does not start with a number is read by strtoul as 0 and gives seed 0, not a
  // random one.
  const char* given = std::getenv("TOMQ_SEED");
  const unsigned seed =
      given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // Both ends are included, which is why the last index of the alphabet is passed as size() - 1.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Characters with a meaning in CSV or in the settings file (separators, quotes, =, #, ;,
  // brackets, backslash, slash), and letters outside ASCII. Line ends are left out because a name
  // holding one is refused.
  const QString alphabet = QStringLiteral("aZ09 ,;\"'=#[]\\/äß東€-_.");
  QVector<Memory> made;
  for (int i = 0; i < 300; ++i) {
    Memory m;
    // The number ends at a character the alphabet lacks: each name is the book's once
    // (m4 with a 0 drawn after it is not m40).
    QString name = QStringLiteral("m%1:").arg(i);
    for (int k = pick(0, 12); k > 0; --k) name += alphabet[pick(0, alphabet.size() - 1)];
    // Names and groups are trimmed before they are compared, because reading trims them too; a
    // space drawn at the end would otherwise look like a loss.
    m.name = name.trimmed();
    m.instrument = pick(0, 1) ? Instrument::Qms : Instrument::Vbk;
    const auto r =
        m.instrument == Instrument::Qms ? InstrumentModel::kQmsRange : InstrumentModel::kVbkRange;
    m.kHz = pick(r.min, r.max);
    // The fields of the other instrument stay at their defaults. The CSV leaves those columns
    // blank for a QMS memory, so an attenuator set here would not come back.
    if (m.instrument == Instrument::Qms) {
      m.quality = pick(0, 99);
    } else {
      m.attenuator = pick(-99, 99);
      m.bypass = pick(0, 1);
      // A direction is a random double and is compared exactly below, so both formats must write
      // enough digits to restore the same value. Rounding to a few decimals would fail the test.
      if (pick(0, 1)) m.bearing = std::uniform_real_distribution<double>(-360, 360)(rng);
    }
    for (int k = pick(0, 6); k > 0; --k) m.group += alphabet[pick(0, alphabet.size() - 1)];
    m.group = m.group.trimmed();
    made.push_back(m);
  }
  const QByteArray csv = memories::toCsv(made);
  const auto parsed = memories::parseCsv(csv);
  // Shows the refused line itself. Lines count from 1 and the list from 0; no record spans two
  // lines here, as the alphabet has no line end, and value() gives an empty text for an index
  // outside the list.
  for (const auto& p : parsed.problems)
    ADD_FAILURE() << "line " << p.line << ": " << p.reason.toStdString() << "\n"
                  << csv.split('\n').value(p.line - 1).toStdString();
  EXPECT_EQ(parsed.memories, made);

  TempDir dir("tomq-memories");
  const QString conf = QString::fromStdString(dir.file("TOMQ.conf"));
  {
    MemoryBook book(conf);
    const auto report = book.importCsv(memories::toCsv(made));
    EXPECT_EQ(report.taken, made.size());
  }
  // A second book on the same path after the first is gone: what it holds can have come from the
  // file alone. The comparison covers the order as well.
  MemoryBook again(conf);
  EXPECT_TRUE(again.loadProblems().isEmpty()) << again.loadProblems().join('\n').toStdString();
  EXPECT_EQ(again.all(), made);
}

// What the file holds that is no memory is reported, kept, and still there after a store.
TEST(MemoryBook, JunkInTheSettingsFileIsReportedAndKept) {
  TempDir dir("tomq-memories");
  const QString conf = QString::fromStdString(dir.file("TOMQ.conf"));
  // Entry 1 is valid, entry 2 has a frequency that is no number, entry 3 repeats the name of entry
  // 1 in another case, and Note belongs to no entry. That gives one memory and three problems.
  writeFile(conf,
            "[Station]\nLocator=JO31le\n\n[Memories]\nsize=3\n1\\Name=RWM\n1\\Instrument=QMS\n"
            "1\\kHz=4996\n2\\Name=Broken\n2\\Instrument=QMS\n2\\kHz=lots\n3\\Name=rwm\n"
            "3\\Instrument=QMS\n3\\kHz=200\nNote=mine\n");
  {
    MemoryBook book(conf);
    // False although RWM was read, so loaded() does not tell whether the book has memories.
    EXPECT_FALSE(book.loaded());
    const QStringList problems = book.loadProblems();
    ASSERT_EQ(problems.size(), 3) << problems.join('\n').toStdString();
    EXPECT_TRUE(problems[0].contains(QStringLiteral("Memory 2")));
    EXPECT_TRUE(problems[0].contains(QStringLiteral("bad frequency")));
    EXPECT_TRUE(problems[1].contains(QStringLiteral("duplicate name")));
    EXPECT_TRUE(problems[2].contains(QStringLiteral("Note")));
    EXPECT_EQ(book.all().size(), 1);
    // The store rewrites the file that holds the junk, which is the moment it could be lost.
    ASSERT_TRUE(book.add(mem("New", Instrument::Vbk, 7000, 0, 4)).ok);
  }
  const QByteArray after = readAll(conf);
  for (const char* kept : {"kHz=lots", "Name=Broken", "kHz=200", "Note=mine", "Locator=JO31le"})
    EXPECT_TRUE(after.contains(kept)) << kept << "\n" << after.constData();
  MemoryBook again(conf);
  // The same three problems again: the kept junk is still told apart from the memories after the
  // rewrite, and the new memory has not taken the place of a broken entry.
  EXPECT_EQ(again.loadProblems().size(), 3);
  ASSERT_EQ(again.all().size(), 2);
  EXPECT_EQ(again.all()[1], (mem("New", Instrument::Vbk, 7000, 0, 4)));
}

// A file that Qt's reader cannot take whole is kept beside before the first store.
TEST(MemoryBook, AnUnreadableFileIsKeptBesideBeforeAStore) {
  TempDir dir("tomq-memories");
  const QString conf = QString::fromStdString(dir.file("TOMQ.conf"));
  const QByteArray original = "[Memories]\nthis line is no key\n";
  writeFile(conf, original);
  MemoryBook book(conf);
  ASSERT_EQ(book.loadProblems().size(), 1);
  ASSERT_TRUE(book.add(mem("A", Instrument::Qms, 200)).ok);
  // The copy must match byte for byte, including the line that could not be parsed.
  EXPECT_EQ(readAll(conf + QStringLiteral(".bad")), original);
}

// The cases share one book and run in order, each on what the ones before left. The refused edits
// change nothing; then A becomes "a", B moves to the group "40 m", and "a" is deleted. A new case
// has to fit into that sequence.
TEST(MemoryBook, EditRules) {
  TempDir dir("tomq-memories");
  MemoryBook book(QString::fromStdString(dir.file("TOMQ.conf")));
  ASSERT_TRUE(book.add(mem("A", Instrument::Qms, 200)).ok);
  ASSERT_TRUE(book.add(mem("B", Instrument::Vbk, 7000)).ok);
  struct Case {
    const char* name;
    std::function<memories::Outcome(MemoryBook&)> edit;
    bool ok;
    const char* message;  // a part of it
  };
  const std::vector<Case> cases{
      {"add a duplicate in another case",
       [](MemoryBook& b) { return b.add(mem("a", Instrument::Qms, 300)); }, false,
       "exists already"},
      {"add out of range", [](MemoryBook& b) { return b.add(mem("C", Instrument::Qms, 100)); },
       false, "out of the QMS's range"},
      {"add a blank name", [](MemoryBook& b) { return b.add(mem("  ", Instrument::Qms, 300)); },
       false, "no name"},
      {"rename onto another", [](MemoryBook& b) { return b.rename("A", "b"); }, false,
       "exists already"},
      {"rename to an empty name", [](MemoryBook& b) { return b.rename("A", " "); }, false,
       "no name"},
      {"rename a missing one", [](MemoryBook& b) { return b.rename("Z", "Y"); }, false,
       "No memory"},
      {"rename in its own case", [](MemoryBook& b) { return b.rename("a", " a "); }, true,
       "Renamed"},
      {"move to a group", [](MemoryBook& b) { return b.moveToGroup("B", " 40 m "); }, true,
       "Moved \"B\" to 40 m"},
      {"delete a missing one", [](MemoryBook& b) { return b.remove("Z"); }, false, "No memory"},
      {"delete", [](MemoryBook& b) { return b.remove("a"); }, true, "Deleted"},
  };
  forEachCase(cases, [&](const Case& c) {
    const auto o = c.edit(book);
    EXPECT_EQ(o.ok, c.ok);
    EXPECT_TRUE(o.message.contains(QLatin1String(c.message))) << o.message.toStdString();
  });
  // Read anew from the file, which shows that the edits were written without a separate save. Just
  // B is left, in its new group with the spaces trimmed.
  MemoryBook again(book.path());
  ASSERT_EQ(again.all().size(), 1);
  EXPECT_EQ(again.all()[0], (mem("B", Instrument::Vbk, 7000, 0, 0, false, "40 m")));
  // A search gives indexes into all(), not memories. It looks at the group without regard to case,
  // and at the frequency as text.
  EXPECT_EQ(again.search(QStringLiteral("40 M")), QVector<int>{0});
  EXPECT_EQ(again.search(QStringLiteral("7000")), QVector<int>{0});
  EXPECT_TRUE(again.search(QStringLiteral("x")).isEmpty());
}

// ---- recall and store against the simulated KDW ----

void report(SimLink& link, std::uint8_t ident) {
  // Sets the reported identity directly, without a frame from the simulator. Recall and store go
  // by this identity to decide which instrument is there.
  LinkStateTestAccess::reports(link.link()).DeviceIdent = ident;
}

// simSet chooses the simulator and the model's range, while ident is what the set is judged by.
// They are separate so that a case can have the TNX and VBK range with an identity that reports
// the TNX alone.
struct RecallCase {
  const char* name;
  sim::InstrumentSet simSet;
  std::uint8_t ident;  // the identity reported
  bool online;
  Memory memory;
  Frames sent;  // nothing when it is refused
  const char* message;
};

// The order of the frames counts: frequency, attenuator, bypass, direction. Bypass goes out as a
// frequency frame of 30010, so it has to follow the memory's own frequency. A direction becomes a
// step at 232 steps to 180°: 90° is 90 * 232 / 180 = 116. An attenuator of 0 is sent too, as the
// 500 kHz case shows.
TEST(MemoryRecall, SendsWhatThePanelsControlsSendAndNothingInTheWrongSet) {
  const std::vector<RecallCase> cases{
      {"QMS: frequency, then quality",
       sim::InstrumentSet::Qms,
       0x40,
       true,
       mem("RWM", Instrument::Qms, 4996, 55),
       {freqFrame(4996), stepFrame(55)},
       "Recalled \"RWM\": 4996 kHz"},
      {"VBK: frequency, then attenuator",
       sim::InstrumentSet::TnxVbk,
       0x50,
       true,
       mem("B", Instrument::Vbk, 14100, 0, -7),
       {freqFrame(14100), attFrame(-7)},
       "Recalled"},
      {"VBK with bypass and a direction",
       sim::InstrumentSet::TnxVbk,
       0x50,
       true,
       mem("B", Instrument::Vbk, 7000, 0, 20, true, "", 90.0),
       {freqFrame(7000), attFrame(20), freqFrame(30010), stepFrame(116)},
       "Recalled"},
      {"the low band is 500 kHz",
       sim::InstrumentSet::TnxVbk,
       0x50,
       true,
       mem("L", Instrument::Vbk, 500),
       {freqFrame(500), attFrame(0)},
       "Recalled"},
      {"QMS memory in the VBK set",
       sim::InstrumentSet::TnxVbk,
       0x50,
       true,
       mem("RWM", Instrument::Qms, 4996),
       {},
       "the QMS is not in the reported set"},
      {"VBK memory in the QMS set",
       sim::InstrumentSet::Qms,
       0x40,
       true,
       mem("B", Instrument::Vbk, 7000),
       {},
       "the VBK is not in the reported set"},
      {"VBK memory with the TNX alone",
       sim::InstrumentSet::TnxVbk,
       0x60,
       true,
       mem("B", Instrument::Vbk, 7000),
       {},
       "the VBK is not in the reported set"},
      {"before any identity",
       sim::InstrumentSet::Qms,
       0,
       true,
       mem("RWM", Instrument::Qms, 4996),
       {},
       "not in the reported set"},
      {"link down",
       sim::InstrumentSet::Qms,
       0x40,
       false,
       mem("RWM", Instrument::Qms, 4996),
       {},
       "the KDW is not connected"},
  };
  forEachCase(cases, [](const RecallCase& c) {
    SimLink link(c.simSet);
    report(link, c.ident);
    InstrumentModel model(link.link());
    ModelAccess access(model);
    model.adoptRange(c.simSet == sim::InstrumentSet::Qms ? kdw::InstrumentSet::Qms
                                                         : kdw::InstrumentSet::TnxVbk);
    // The link goes down after the matching identity was reported, so the missing connection is
    // what the refusal must name, not the wrong set.
    if (!c.online) link.goOffline();
    TempDir dir("tomq-memories");
    MemoryBook book(QString::fromStdString(dir.file("TOMQ.conf")));
    ASSERT_TRUE(book.add(c.memory).ok);
    memories::Outcome o;
    // The name is given in lower case to show that recall finds it in any case. The frames are
    // gathered just around the recall, so nothing sent during the setup is counted.
    const Frames sent = link.sentBy([&] { o = book.recall(c.memory.name.toLower(), access); });
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(o.ok, !c.sent.empty());
    EXPECT_TRUE(o.message.contains(QLatin1String(c.message))) << o.message.toStdString();
    // The name as stored, not as typed; after a refused recall it stays empty.
    EXPECT_EQ(book.lastRecalled(), o.ok ? c.memory.name : QString());
  });
}

TEST(MemoryRecall, StoreTakesTheActiveInstrumentsCurrentValues) {
  TempDir dir("tomq-memories");
  MemoryBook book(QString::fromStdString(dir.file("TOMQ.conf")));
  {
    SimLink link(sim::InstrumentSet::Qms);
    InstrumentModel model(link.link());
    ModelAccess access(model);
    // No identity has been reported yet, so there is no active instrument to take values from, and
    // the store is refused.
    EXPECT_TRUE(book.store(access, "None yet", {}, false)
                    .message.contains(QStringLiteral("neither the QMS nor the VBK")));
    report(link, 0x40);
    model.adoptRange(kdw::InstrumentSet::Qms);
    model.adoptFrequency(4996);
    model.adoptQuality(42);
    ASSERT_TRUE(book.store(access, " RWM ", "Time", true).ok);
    // The name is trimmed, and the attenuator, bypass and direction stay at their defaults for a
    // QMS.
    EXPECT_EQ(*book.find("rwm"), (mem("RWM", Instrument::Qms, 4996, 42, 0, false, "Time")));
  }
  SimLink link(sim::InstrumentSet::TnxVbk);
  report(link, 0x50);
  InstrumentModel model(link.link());
  ModelAccess access(model);
  model.adoptRange(kdw::InstrumentSet::TnxVbk);
  model.adoptFrequency(7100);
  model.adoptAttenuator(-3);
  model.adoptBypass(true);
  // Step 58 is stored as a direction in degrees: 58 * 180 / 232 = 45 exactly, so the comparison
  // below can be exact.
  model.adoptKnobStep(58);
  ASSERT_TRUE(book.store(access, "Beacon", {}, true).ok);
  const Memory stored = *book.find("Beacon");
  EXPECT_EQ(stored, (mem("Beacon", Instrument::Vbk, 7100, 0, -3, true, "", 45.0)));
  EXPECT_FALSE(book.store(access, "beacon", {}, false).ok);
  // Recalled, the stored values go out as they were.
  model.adoptBypass(false);
  // The model is moved away from the stored bypass and direction first, so the frames for them
  // must come from the memory and not from the current values.
  model.adoptKnobStep(1);
  const Frames sent = link.sentBy([&] { EXPECT_TRUE(book.recall("Beacon", access).ok); });
  // The extra parentheses are needed: the macro would split the braced list at its commas.
  EXPECT_EQ(sent, (Frames{freqFrame(7100), attFrame(-3), freqFrame(30010), stepFrame(58)}));
}

TEST(MemoryCli, ImportReportsEachLineNotTakenAndExportWritesTheBook) {
  TempDir dir("tomq-memories");
  const QString conf = QString::fromStdString(dir.file("TOMQ.conf"));
  const QString csv = QString::fromStdString(dir.file("in.csv"));
  writeFile(csv, "name,instrument,kHz\nRWM,QMS,4996\nBad,QMS,99999\n");
  QString out;
  QString err;
  QTextStream o(&out);
  QTextStream e(&err);
  // The result is 1 when some lines were not taken, though the valid ones were imported, and 2
  // when the file cannot be opened. The summary goes to the first stream, the refused lines to the
  // second as path, line and reason.
  EXPECT_EQ(memories::importMemories(csv, o, e, conf), 1);
  EXPECT_TRUE(out.contains(QStringLiteral("1 memory imported"))) << out.toStdString();
  EXPECT_TRUE(err.contains(csv + QStringLiteral(":3: not taken: frequency 99999 kHz out of")))
      << err.toStdString();
  EXPECT_EQ(memories::importMemories(QStringLiteral("/nonexistent/x.csv"), o, e, conf), 2);
  const QString exported = QString::fromStdString(dir.file("out.csv"));
  EXPECT_EQ(memories::exportMemories(exported, o, e, conf), 0);
  // The export ends its lines with CRLF, writes the quality as 0 although the import named none,
  // and leaves the VBK's columns blank for a QMS memory.
  EXPECT_EQ(readAll(exported),
            "name,instrument,kHz,quality,attenuatorDb,bypass,group,bearing\r\n"
            "RWM,QMS,4996,0,,,,\r\n");
  EXPECT_EQ(memories::exportMemories(QStringLiteral("/nonexistent/out.csv"), o, e, conf), 2);
}

}  // namespace
}  // namespace tomq::test
