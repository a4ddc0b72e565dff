#pragma once
// Reading the values a grid shows: sums are shown with blanks between the
// thousands and may carry a decimal comma.
#include <QString>

namespace velaris {

// The text without blanks (spaces, no-break spaces, thin spaces, tabs).
QString WithoutBlanks(const QString &text);
// A sum as shown ("1 234.50", "1234,5", "-7"): blanks removed, "." or "," as
// the decimal point. False for anything else (and for an empty text).
bool ReadGridNumber(const QString &text, double *value);
// A whole number written the way a spreadsheet keeps it: digits with an
// optional leading "-", no leading zeros, at most 15 digits. Codes such as
// "0012" fail, so they can stay text.
bool IsPlainInteger(const QString &text);

} // namespace velaris
