#pragma once
// The date texts of the program, read and written in one place: "dd.MM.yyyy"
// as shown and typed, "yyyy-MM-dd" in XML, stored rows and signed documents,
// "dd-MM-yyyy" in older files, each optionally followed by a time. Lists,
// answers and declarations carry a date in nearly every row, so the usual
// shapes are read digit by digit without the locale-aware parser; whether the
// digits make a real date is for QDate::isValid (and QTime::isValid) to say.
#include <QDate>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include "common/TextRoom.h"

namespace velaris {

// The shapes a reader accepts, as bits. A text is one of them exactly, with
// nothing before or after it.
enum TDateShape : unsigned {
    dsIso = 1,     // "yyyy-MM-dd"
    dsDashed = 2,  // "dd-MM-yyyy"
    dsDotted = 4,  // "dd.MM.yyyy"
    dsMinutes = 8, // a date of the shapes allowed, a blank and "hh:mm"
    dsSeconds = 16, // a date of the shapes allowed, a blank and "hh:mm:ss"
    dsTimeT = 32,  // "T" as well as the blank between the date and the time
};
inline constexpr unsigned kAnyDateShape = dsIso | dsDashed | dsDotted;

struct TDateParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool hasTime = false;
};

enum class TDateRead {
    NoShape, // the text is none of the shapes allowed
    NoDate,  // it is, but its digits make no real date or time
    Date,    // parts are set
};

// A date (and time) text of one of the shapes allowed.
TDateRead ReadDateParts(QStringView text, unsigned shapes, TDateParts *parts);
// The same over 8-bit text (Latin-1 or UTF-8: a date is ASCII either way).
TDateRead ReadDateParts(QLatin1StringView text, unsigned shapes, TDateParts *parts);
// The date of such a text; invalid for any other text.
QDate ReadDateText(QStringView text, unsigned shapes);

// The date forms the program writes.
enum class TDateForm {
    Xml,   // "yyyy-MM-dd"
    Shown, // "dd.MM.yyyy"
};
// The date of parts in form into out, followed by " hh:mm:ss" when withTime:
// the length written, 10 or 19. The year is written with four digits.
qsizetype WriteDateParts(char16_t *out, const TDateParts &parts, TDateForm form, bool withTime);
qsizetype WriteDateParts(char *out, const TDateParts &parts, TDateForm form, bool withTime);
// A date in form; empty for an invalid date.
QString DateString(const QDate &date, TDateForm form);

// The date of a declaration's value: the first of "yyyy-MM-dd", "dd-MM-yyyy"
// and "dd.MM.yyyy" found in the text, in that order of the forms; invalid when
// none is found, when the first found is no real date, or for the zero date
// 30.12.1899 (which stands for an empty value).
QDate ReadDate(QStringView text);
// That date in form, as a view of room; empty when the text holds no date.
QStringView DateView(QStringView text, TDateForm form, TTextRoom<char16_t> &room);
QLatin1StringView DateView(QLatin1StringView text, TDateForm form, TTextRoom<char> &room);
// The same as a text, empty for no date.
QString DateText(const QString &text, TDateForm form);

} // namespace velaris
