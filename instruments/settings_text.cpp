/*
 * Checks raw settings bytes by decoding them once and stopping at the first bad character or line,
 * and separately flattens a parsed value into one string.
 */
#include "instruments/settings_text.h"

#include <QStringDecoder>
#include <QStringList>

namespace tomq::settings_text {

bool looksLikeIni(const QByteArray& bytes) {
  QStringDecoder decode(QStringDecoder::Utf8);
  const QString text = decode(bytes);
  if (decode.hasError()) return false;
  for (const QChar c : text) {
    if (c.category() == QChar::Other_Control && c != u'\n' && c != u'\r' && c != u'\t')
      return false;
  }
  for (const QString& raw : text.split(QLatin1Char('\n'))) {
    // Also strips the \r that CRLF text keeps after the split.
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
    if (line.startsWith(u'[') && line.endsWith(u']')) continue;
    // Index 0 means an empty key, so "=5" is refused while "a=" passes.
    if (line.indexOf(u'=') > 0) continue;
    return false;
  }
  return true;
}

QString text(const QVariant& v) {
  // A list of "a" and "b" gives "a, b", whatever spacing the file had.
  if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QStringLiteral(", "));
  return v.toString().trimmed();
}

}  // namespace tomq::settings_text
