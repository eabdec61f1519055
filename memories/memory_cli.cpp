/*
 * Runs one import or one export on a MemoryBook made for that call and turns the outcome into text
 * and an exit status. Problems found while loading go to err first, before the import or export
 * starts. The book carries the settings path, so the two functions share no state.
 */
#include "memories/memory_cli.h"

#include <QFile>

#include "memories/memory_book.h"

namespace tomq::memories {

namespace {

void reportLoad(MemoryBook& book, QTextStream& err) {
  for (const QString& p : book.loadProblems()) err << p << '\n';
}

}  // namespace

int importMemories(const QString& file, QTextStream& out, QTextStream& err,
                   const QString& settingsPath) {
  MemoryBook book(settingsPath);
  reportLoad(book, err);
  const ImportReport r = book.importFile(file);
  if (!r.error.isEmpty()) {
    err << r.error << '\n';
    err.flush();
    return 2;
  }
  for (const ImportProblem& p : r.problems)
    err << file << ':' << p.line << ": not taken: " << p.reason << '\n';
  out << r.taken << (r.taken == 1 ? " memory" : " memories") << " imported into " << book.path();
  if (!r.problems.isEmpty()) out << ", " << r.problems.size() << " not taken";
  out << '\n';
  out.flush();
  err.flush();
  return r.problems.isEmpty() ? 0 : 1;
}

int exportMemories(const QString& file, QTextStream& out, QTextStream& err,
                   const QString& settingsPath) {
  MemoryBook book(settingsPath);
  reportLoad(book, err);
  // The CSV goes straight to the process's standard output and no summary follows, because with
  // out on the same stream the summary would end up inside the data.
  if (file == QLatin1String("-")) {
    QFile stdOut;
    if (!stdOut.open(stdout, QIODevice::WriteOnly) || stdOut.write(toCsv(book.all())) < 0) {
      err << "Cannot write the memories to standard output\n";
      err.flush();
      return 2;
    }
    return 0;
  }
  const QString error = book.exportFile(file);
  if (!error.isEmpty()) {
    err << error << '\n';
    err.flush();
    return 2;
  }
  out << book.all().size() << (book.all().size() == 1 ? " memory" : " memories") << " exported to "
      << file << '\n';
  out.flush();
  err.flush();
  return 0;
}

}  // namespace tomq::memories
