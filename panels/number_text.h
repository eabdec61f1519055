// Number texts of the edit boxes. The display writes with the separators of the
// current locale (QLocale()); the readers take what the operator typed. Typed text
// follows the German convention ("." groups thousands of kHz, "," is the decimal
// comma of MHz and dB) and, in addition, the current locale's own separators, so a
// displayed value that is left unchanged reads back as the same value under any locale.
#pragma once

#include <QString>
#include <optional>

namespace tomq::numtext {

// Display formats (current locale, digits grouped, fixed decimals).
QString kHzText(int kHz);         // "11.000"
QString mHzText(int kHz);         // kHz / 1000 with 2 decimals: "11,00"
QString dbText(int halfDbSteps);  // steps / 2 with 1 decimal: "12,5"

// A whole decimal number: optional sign, then digits only. Anything else (spaces,
// separators, letters, an empty text, more than 9 digits) is not a number.
std::optional<int> wholeNumber(const QString& text);

// kHz as typed in the QMS frequency edit: the first "." (and the first group
// separator of the locale) is taken out, the rest must be a whole number.
std::optional<int> readKHz(const QString& text);

// MHz with at most two decimals, as typed in the VBK frequency edit, in kHz.
// Later decimals are cut off; a missing fraction counts as 0.
std::optional<int> readMHzAsKHz(const QString& text);

// dB with at most one decimal, as typed in the attenuator edit, in half-dB steps
// cut toward zero.
std::optional<int> readDbAsHalfSteps(const QString& text);

// The value a text stands for, as exactly as it was typed (every decimal kept), for
// telling the operator what was changed on the way out: a whole number, or one with a
// decimal mark (the German comma or the locale's own) and digits after it. In the kHz
// box the first "." (and the locale's group separator) only groups the thousands.
std::optional<double> typedValue(const QString& text, bool thousandsGrouped);

}  // namespace tomq::numtext
