// Memories: named frequencies of the QMS and the VBK, with the instrument's other
// values worth recalling, an optional group and an optional TNX direction. No widgets:
// the desktop window, the browser companion and any other front-end use the same book
// and store and recall through InstrumentAccess, which the program fills from the
// instrument model, so a recall sends exactly what the panel's own controls send for
// those values.
//
// A memory holds:
//   QMS: frequency 130..11000 kHz and quality factor 0..99
//   VBK: frequency 490..30010 kHz, attenuator (half-dB steps, -49.5..49.5 dB) and
//        whether the bypass was latched (the low band is the frequency 500 kHz)
//   either: a group (any text, may be empty) and a direction in degrees (-360..360)
//
// Recall, only while the link is up and only when the memory's instrument is in the
// reported set: the frequency as typed, then the QMS quality or the VBK attenuator as
// typed, then the bypass when the memory holds it latched, then the direction as the
// knob would be turned to its nearest step (only when the set has the TNX).
//
// Kept in group [Memories] of TOMQ.conf (created on the first store):
//   size=N, 1\Name, 1\Instrument (QMS or VBK), 1\kHz, 1\Quality, 1\AttenuatorDb,
//   1\Bypass (true/false), 1\Group, 1\Bearing
// An entry that cannot be read, and any other key of the group, is reported and written
// back as it was: nothing in the file is dropped by a store.
//
// CSV (import and export): a header line "name,instrument,kHz,quality,attenuatorDb,
// bypass,group,bearing" (export writes it; import takes the columns it names, in any
// order, or this order without a header), separated by commas, semicolons or tabs (the
// first line tells which), fields quoted with "" as needed, UTF-8 with or without a BOM.
// A decimal comma is read where the separator is not a comma.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>

#include "instruments/instrument_access.h"
#include "instruments/instrument_model.h"

namespace tomq::memories {

enum class Instrument { Qms, Vbk };

inline constexpr int kMaxNameLength = 100;

struct Memory {
  QString name;
  Instrument instrument = Instrument::Qms;
  int kHz = 0;
  int quality = 0;      // QMS 0..99
  int attenuator = 0;   // VBK, half-dB steps
  bool bypass = false;  // VBK
  QString group;
  std::optional<double> bearing;  // degrees clockwise from north
  bool operator==(const Memory&) const = default;
};

QString instrumentName(Instrument i);  // "QMS", "VBK"
// "RWM — QMS 4996 kHz, quality 50 %" and the like: the entry as a screen reader reads it.
QString describe(const Memory& m);
// The frequency with its unit, as the list shows it ("4996 kHz").
QString frequencyText(const Memory& m);

// What a rule found wrong, for the operator; empty when nothing was.
QString checkMemory(const Memory& m);

// One line of an import that was not taken, and why.
struct ImportProblem {
  int line = 0;  // 1-based line of the file
  QString reason;
};
struct ImportReport {
  int taken = 0;
  QVector<ImportProblem> problems;
  QString error;  // the file itself could not be read
};

// The outcome of a recall, store or edit: done, or why not (nothing was sent or changed).
struct Outcome {
  bool ok = false;
  QString message;
};

// Reads memories from CSV text; each line not taken is reported with its reason.
struct ParsedCsv {
  QVector<Memory> memories;
  QVector<ImportProblem> problems;
  QVector<int> lines;  // the file line of each memory
};
ParsedCsv parseCsv(const QByteArray& bytes);
QByteArray toCsv(const QVector<Memory>& memories);

// Recalls m through the instruments (see the head of this file).
Outcome recall(const Memory& m, InstrumentAccess& instruments);
// The active instrument's current values under a name; withDirection adds the knob's
// direction (TNX and VBK set only).
std::optional<Memory> fromInstruments(InstrumentAccess& instruments, const QString& name,
                                      const QString& group, bool withDirection, QString* why);

// The book: every memory, in the order stored, with lookup by name (names are unique,
// compared without regard to case). Loaded from the settings file at the first call
// that needs it, not before.
class MemoryBook {
 public:
  // path: the settings file (empty: the program's TOMQ.conf).
  explicit MemoryBook(QString path = {});

  static QString defaultPath();
  const QString& path() const { return path_; }
  bool loaded() const { return loaded_; }
  // What the load found wrong in the file (entries kept as they were).
  const QStringList& loadProblems();

  const QVector<Memory>& all();
  const Memory* find(const QString& name);
  // The memories whose name, group or frequency contains the text (any case), in order;
  // an empty text gives all of them. Indexes into all().
  QVector<int> search(const QString& text);
  QStringList groups();

  // Each change is written to the file at once; a failed write is the message and the
  // change is undone.
  Outcome add(const Memory& m);
  Outcome store(InstrumentAccess& instruments, const QString& name, const QString& group,
                bool withDirection);
  Outcome rename(const QString& name, const QString& newName);
  Outcome remove(const QString& name);
  Outcome moveToGroup(const QString& name, const QString& group);
  Outcome recall(const QString& name, InstrumentAccess& instruments);
  // The name of the memory recalled last in this book, empty until one was.
  const QString& lastRecalled() const { return lastRecalled_; }
  // Called after every change of the book and every recall that was carried out, from
  // whichever front-end it came (the list and the panel's display follow it).
  void setListener(std::function<void()> listener) { listener_ = std::move(listener); }

  ImportReport importCsv(const QByteArray& bytes);
  ImportReport importFile(const QString& file);
  QString exportFile(const QString& file);  // empty on success, else what went wrong

 private:
  struct Kept {  // what the file held that is not a readable memory, as it was
    QString key;
    QString value;
  };
  void ensureLoaded();
  void load();
  QString save();
  void reindex();
  int indexOf(const QString& name) const;
  Outcome saved(QVector<Memory> before, const QString& done);

  QString path_;
  bool loaded_ = false;
  QVector<Memory> memories_;
  QVector<QVector<Kept>> junkEntries_;  // entries that could not be read, whole
  QVector<Kept> otherKeys_;             // other keys of the group
  QHash<QString, int> byName_;          // folded name -> index
  QVector<QString> folded_;             // folded name, group and frequency per memory
  QStringList problems_;
  QString lastRecalled_;
  std::function<void()> listener_;
};

}  // namespace tomq::memories
