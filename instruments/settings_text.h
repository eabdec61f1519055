// Reading the program's own settings file (TOMQ.conf, INI), which the map's station
// settings and the memories share: whether its text is one Qt's reader takes whole, and
// a value as it was written.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace tomq::settings_text {

// Whether the text reads as an INI file: valid UTF-8 without control characters, each
// line blank, a comment, a [section] or a key=value. Qt's reader skips what it does not
// understand without a word, and the next write would drop it.
bool looksLikeIni(const QByteArray& bytes);

// A value as written: INI values with commas come back from Qt as lists, joined again.
QString text(const QVariant& v);

}  // namespace tomq::settings_text
