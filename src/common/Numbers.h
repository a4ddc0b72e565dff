#pragma once
// The texts of numbers and sums, one routine for each rule: how a typed or
// stored text is cleaned before it is read, how a sum is shown and grouped,
// and the two roundings of the tax arithmetic. Every value of a declaration is
// carried as text with "." as its decimal separator; the declaration model, the
// goods grid and the item window, the writers, the arithmetic of the goods and
// the exports all go through here. Where a result depends on rounding it is
// decided on the decimal digits of the value, never on its binary form: 1.005
// is stored as 1.00499999999999989... and must still round to 1.01.
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include "common/TextRoom.h"

namespace velaris {

// ---------------------------------------------------------------- the steps of a text

// The steps a number's text takes, in this order. The model's values take them
// one by one (a number attribute only the first), over UTF-16 text and over the
// Latin-1 text a value read from a file mostly is.
enum TNumberStep : unsigned {
    // Blanks and no-break spaces removed, "," made "." (1 234,5 -> 1234.5): any text.
    nsPlain = 1,
    // A decimal text without trailing zeros of the fraction and with at least
    // one fraction digit (12.50 -> 12.5, 12 -> 12.0); other texts unchanged.
    nsNormalise = 2,
    // The whole part of a decimal text grouped in threes with blanks
    // (1234.5 -> 1 234.5, -1234 -> -1 234); other texts unchanged.
    nsGroup = 4,
};
// A sum as written to XML, and as shown.
inline constexpr unsigned kMoneyXml = nsPlain | nsNormalise;
inline constexpr unsigned kMoneyShown = nsPlain | nsNormalise | nsGroup;

// text through the steps: text itself when they change nothing, else a view of
// room (text must not be a view of it).
QStringView NumberView(QStringView text, unsigned steps, TTextRoom<char16_t> &room);
QLatin1StringView NumberView(QLatin1StringView text, unsigned steps, TTextRoom<char> &room);
// The same as a text.
QString NumberText(const QString &text, unsigned steps);
// Blanks out, "," made "." (the number form of a value).
inline QString PlainNumber(const QString &text) { return NumberText(text, nsPlain); }

// ---------------------------------------------------------------- the five routines

// Before a text is read as a number: ",", "." and "'" become ".", blanks and
// no-break spaces go, and a text beginning with "." gets a "0" in front.
QString NormaliseNumber(const QString &text);
// NormaliseNumber's text read as a decimal number (digits, one point, an
// optional sign and exponent; no "inf", "nan" or hexadecimal); false when it is none.
bool ReadNumber(QStringView text, long double *value);
// The shown form of a sum: NormaliseNumber, then, when the part before the
// point is an integer, trailing zeros of the fraction dropped and at least one
// fraction digit kept (12.50 -> 12.5, 12 -> 12.0, ",5" -> 0.5); any other text
// comes back normalised but otherwise unchanged.
QString DisplayNumber(const QString &text);
// The whole part of a decimal text in groups of three digits from the right,
// separated by single blanks, the fraction unchanged after it; a minus stays in
// front of the first group (1234567.5 -> "1 234 567.5"). The text is trimmed
// first; a text that is no decimal number comes back trimmed.
QString GroupThousands(const QString &text);
// Whole-unit rounding: the absolute value of the integer part, plus one when
// the fraction, read on its decimal digits, is 0.49999 or more (never for a
// negative value, whose fraction counts as below that).
long double RoundWhole(long double value);
// Two-decimal rounding on the digits of the value written with eight decimals:
// a third decimal "5" first adds 0.001, then the cents are rounded to nearest
// (2.675 -> 2.68, 1.005 -> 1.01, 0.125 -> 0.13, 2.6649 -> 2.66). For a
// negative value the added 0.001 moves towards zero, so -1.005 gives -1.00.
long double RoundCents(long double value);

// ---------------------------------------------------------------- texts of results

// The shortest text of a number as the program writes numbers: up to fifteen
// significant digits, an exponent ("1E15") from 1e15 on.
QString ShortestNumberText(long double value);
// A whole number (RoundWhole's) in its shortest form, grouped, followed by
// ".0" unless that text already has a point or an exponent (12345 -> "12 345.0").
QString WholeText(long double whole);
// The 0.00 text: the value with exactly two decimals, rounded half away from
// zero on its first fifteen significant digits (1.005 -> "1.01", 2.675 ->
// "2.68", 2.6649 -> "2.66"), then grouped (1234.5 -> "1 234.50").
QString CentsText(long double value);
// The same without grouping (XML, files, exports).
QString CentsPlain(long double value);

} // namespace velaris
