// The command-line actions on the memories: import a CSV file into the book and export
// the book as one, each with a report for the operator.
#pragma once

#include <QString>
#include <QTextStream>

namespace tomq::memories {

// Imports file into the book kept in settingsPath (empty: the program's TOMQ.conf).
// Writes how many were taken to out and each line not taken, with its reason, to err.
// Exit status: 0 every line taken, 1 some lines not taken, 2 the file or the settings
// could not be read or written.
int importMemories(const QString& file, QTextStream& out, QTextStream& err,
                   const QString& settingsPath = {});
// Exports the book to file ("-": standard output). 0 on success, 2 on failure.
int exportMemories(const QString& file, QTextStream& out, QTextStream& err,
                   const QString& settingsPath = {});

}  // namespace tomq::memories
