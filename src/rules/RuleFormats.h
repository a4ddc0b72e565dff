#pragma once
// Number and date formats of the rule engine's functions FormatFloat, to_date,
// IsDate and DateToStr. Nothing here hands a rule's text to printf.
#include <QString>

namespace velaris {

// FormatFloat: the format must hold exactly one conversion %[-][width][.precision]
// with one of the types f, e, g, n (any case); "%%" writes a percent sign.
// Anything else throws EConvertError "Format '<fmt>' invalid or incompatible with argument".
QString FormatRuleFloat(const QString &format, double value);

// A date and time pattern split into its date part and its time part
// (letters Y and D make the date part, H, S, I and N the time part; other
// characters join the part of the letter before them; a blank separates parts).
struct TDatePattern {
    QString datePart;
    QString timePart;
    bool hasDate() const { return !datePart.isEmpty(); }
    bool hasTime() const { return !timePart.isEmpty(); }
};
TDatePattern ParseDatePattern(const QString &pattern);

// Reads a value by the pattern into a day number (days since 30.12.1899, the
// fraction is the time of day); false when it does not read. A pattern without
// parts reads everything as 0.
bool ReadDateByPattern(const TDatePattern &pattern, const QString &value, double &dayNumber);
// Writes a day number by the pattern; false when the number is no date.
bool WriteDateByPattern(const TDatePattern &pattern, double dayNumber, QString &text);

// Day number of the current date and time.
double NowDayNumber();

} // namespace velaris
