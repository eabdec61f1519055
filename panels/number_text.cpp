#include "panels/number_text.h"

#include <QLocale>
#include <algorithm>

namespace tomq::numtext {

namespace {

// Keeps a scaled value inside int; the callers clamp it to their own range anyway.
int saturate(long long v) { return static_cast<int>(std::clamp(v, -1000000000LL, 1000000000LL)); }

QString fixed(double v, int decimals) { return QLocale().toString(v, 'f', decimals); }

// Position of the first decimal mark: the German comma or the locale's own.
qsizetype firstDecimalMark(const QString& text) {
  const QString own = QLocale().decimalPoint();
  qsizetype at = text.indexOf(QLatin1Char(','));
  if (!own.isEmpty() && own != QLatin1String(",")) {
    const qsizetype alt = text.indexOf(own);
    if (alt >= 0 && (at < 0 || alt < at)) at = alt;
  }
  return at;
}

// Splits at the first decimal mark and keeps at most `maxDecimals` characters after
// it. Returns the digits without the mark and the count of decimals kept.
std::optional<std::pair<int, int>> readDecimal(const QString& text, int maxDecimals) {
  const qsizetype at = firstDecimalMark(text);
  if (at < 0) {
    const auto n = wholeNumber(text);
    if (!n) return std::nullopt;
    return std::pair{*n, 0};
  }
  const QString mark =
      text.mid(at, 1) == QLatin1String(",") ? QStringLiteral(",") : QLocale().decimalPoint();
  const QString fraction = text.mid(at + mark.size(), maxDecimals);
  const auto n = wholeNumber(text.left(at) + fraction);
  if (!n) return std::nullopt;
  return std::pair{*n, static_cast<int>(fraction.size())};
}

}  // namespace

QString kHzText(int kHz) { return fixed(kHz, 0); }
QString mHzText(int kHz) { return fixed(kHz / 1000.0, 2); }
QString dbText(int halfDbSteps) { return fixed(halfDbSteps / 2.0, 1); }

std::optional<int> wholeNumber(const QString& text) {
  QString t = text;
  const QString minus = QLocale().negativeSign();
  if (!minus.isEmpty() && minus != QLatin1String("-") && t.startsWith(minus)) {
    t = QLatin1Char('-') + t.mid(minus.size());
  }
  qsizetype i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
    negative = t[i] == QLatin1Char('-');
    ++i;
  }
  const qsizetype digits = t.size() - i;
  if (digits < 1 || digits > 9) return std::nullopt;
  int v = 0;
  for (; i < t.size(); ++i) {
    const QChar c = t[i];
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    v = v * 10 + (c.unicode() - '0');
  }
  return negative ? -v : v;
}

// The text without its first thousands group mark: "." and the locale's own.
QString withoutGroupMark(const QString& text) {
  QString t = text;
  const qsizetype dot = t.indexOf(QLatin1Char('.'));
  if (dot >= 0) t.remove(dot, 1);
  const QString group = QLocale().groupSeparator();
  if (!group.isEmpty() && group != QLatin1String(".")) {
    const qsizetype at = t.indexOf(group);
    if (at >= 0) t.remove(at, group.size());
  }
  return t;
}

std::optional<double> typedValue(const QString& text, bool thousandsGrouped) {
  const QString t = thousandsGrouped ? withoutGroupMark(text) : text;
  const qsizetype at = firstDecimalMark(t);
  if (at < 0) {
    const auto n = wholeNumber(t);
    if (!n) return std::nullopt;
    return *n;
  }
  const QString mark =
      t.mid(at, 1) == QLatin1String(",") ? QStringLiteral(",") : QLocale().decimalPoint();
  const QString fraction = t.mid(at + mark.size());
  const QString whole = t.left(at);
  const bool negative =
      whole.startsWith(QLatin1Char('-')) || whole.startsWith(QLocale().negativeSign());
  const auto n =
      whole.isEmpty() || whole == QLatin1String("-") ? std::optional<int>(0) : wholeNumber(whole);
  if (!n) return std::nullopt;
  double f = 0, scale = 1;
  for (const QChar c : fraction) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    scale /= 10;
    f += (c.unicode() - '0') * scale;
  }
  return negative ? *n - f : *n + f;
}

std::optional<int> readKHz(const QString& text) {
  QString t = text;
  const qsizetype dot = t.indexOf(QLatin1Char('.'));
  if (dot >= 0) t.remove(dot, 1);
  const QString group = QLocale().groupSeparator();
  if (!group.isEmpty() && group != QLatin1String(".")) {
    const qsizetype at = t.indexOf(group);
    if (at >= 0) t.remove(at, group.size());
  }
  return wholeNumber(t);
}

std::optional<int> readMHzAsKHz(const QString& text) {
  const auto r = readDecimal(text, 2);
  if (!r) return std::nullopt;
  static constexpr long long kScale[] = {1000, 100, 10};
  return saturate(r->first * kScale[r->second]);
}

std::optional<int> readDbAsHalfSteps(const QString& text) {
  const auto r = readDecimal(text, 1);
  if (!r) return std::nullopt;
  if (r->second == 0) {
    // "12" is whole dB; "12," (a mark without a digit) reads as 12,0.
    return saturate(firstDecimalMark(text) >= 0 ? (r->first * 10LL) / 5 : 2LL * r->first);
  }
  return r->first / 5;  // tenths of a dB to half-dB steps, cut toward zero
}

}  // namespace tomq::numtext
