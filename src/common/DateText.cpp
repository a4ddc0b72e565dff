/*
 * Reads and writes the fixed date shapes digit by digit, with templates over char16_t and char so
 * that QStringView and Latin-1 views share one path. readDateParts checks the separators at fixed
 * offsets, fills TDateParts, and leaves range checks to QDate and QTime. readDate adds a search
 * for a date inside longer text and rejects the zero date. writeDateParts formats parts without
 * allocating, and dateView writes into the caller's TTextRoom, so the views it returns live only
 * as long as that room.
 */
#include "common/DateText.h"

#include <QTime>

#include <type_traits>

namespace velaris {

namespace {

// One code unit as a number: a Latin-1 byte is not negative.
template <typename Char> unsigned unit(Char c) { return unsigned(std::make_unsigned_t<Char>(c)); }

template <typename Char> bool isDigit(Char c) { return unit(c) >= u'0' && unit(c) <= u'9'; }

// The number written by count digits at p; -1 when one of them is no digit.
template <typename Char> int digitsAt(const Char *p, int count)
{
    int v = 0;
    for (int i = 0; i < count; ++i) {
        if (!isDigit(p[i]))
            return -1;
        // Builds the value from left to right, so "07" gives 0 and then 0 * 10 + 7 = 7.
        v = v * 10 + int(unit(p[i]) - u'0');
    }
    return v;
}

// The date of ten characters at p, of one of the shapes allowed.
template <typename Char> bool readDay(const Char *p, unsigned shapes, TDateParts *parts)
{
    // The ISO shape has its dashes at 4 and 7 and is tested first; a dashed "dd-MM-yyyy" has them
    // at 2 and 5, so the two cannot be confused.
    if (unit(p[4]) == u'-' && unit(p[7]) == u'-') {
        if (!(shapes & dsIso))
            return false;
        parts->year = digitsAt(p, 4);
        parts->month = digitsAt(p + 5, 2);
        parts->day = digitsAt(p + 8, 2);
    } else if (unit(p[2]) == unit(p[5]) && (unit(p[2]) == u'-' || unit(p[2]) == u'.')) {
        if (!(shapes & (unit(p[2]) == u'-' ? dsDashed : dsDotted)))
            return false;
        parts->day = digitsAt(p, 2);
        parts->month = digitsAt(p + 3, 2);
        parts->year = digitsAt(p + 6, 4);
    } else {
        return false;
    }
    // digitsAt gives -1 for any non-digit, so a letter in a digit position fails the shape here;
    // whether the numbers are in range is checked later.
    return parts->year >= 0 && parts->month >= 0 && parts->day >= 0;
}

template <typename Char> TDateRead readDateParts(const Char *p, qsizetype n, unsigned shapes, TDateParts *out)
{
    TDateParts parts;
    // readDay looks at indexes up to 9, so anything shorter than ten characters is rejected before
    // it is called.
    if (n < 10 || !readDay(p, shapes, &parts))
        return TDateRead::NoShape;
    // After the date, only a total length of 16 ("... hh:mm") or 19 ("... hh:mm:ss") is accepted,
    // each only with its shape bit; a length of 17, for example, is NoShape. The test at index 13
    // is in bounds because n is at least 16 here.
    if (n > 10) {
        const bool minutes = n == 16 && (shapes & dsMinutes);
        const bool seconds = n == 19 && (shapes & dsSeconds);
        const unsigned gap = unit(p[10]);
        if (!(minutes || seconds) || !(gap == u' ' || (gap == u'T' && (shapes & dsTimeT))) || unit(p[13]) != u':'
            || (seconds && unit(p[16]) != u':'))
            return TDateRead::NoShape;
        parts.hour = digitsAt(p + 11, 2);
        parts.minute = digitsAt(p + 14, 2);
        parts.second = seconds ? digitsAt(p + 17, 2) : 0;
        if (parts.hour < 0 || parts.minute < 0 || parts.second < 0)
            return TDateRead::NoShape;
        parts.hasTime = true;
    }
    // A text of the right shape with impossible values, such as month 13 or hour 25, gives NoDate
    // rather than NoShape; out is written only on Date.
    if (!QDate::isValid(parts.year, parts.month, parts.day)
        || (parts.hasTime && !QTime::isValid(parts.hour, parts.minute, parts.second)))
        return TDateRead::NoDate;
    *out = parts;
    return TDateRead::Date;
}

template <typename Char> qsizetype writeDateParts(Char *w, const TDateParts &parts, TDateForm form, bool withTime)
{
    // Writes the last two decimal digits of v. The year is split into y / 100 and y % 100 so that
    // four digits always appear: year 987 gives "09" and then "87".
    auto two = [](Char *to, int v) {
        to[0] = Char('0' + v / 10 % 10);
        to[1] = Char('0' + v % 10);
    };
    const int y = parts.year;
    if (form == TDateForm::Xml) {
        two(w, y / 100);
        two(w + 2, y % 100);
        w[4] = Char('-');
        two(w + 5, parts.month);
        w[7] = Char('-');
        two(w + 8, parts.day);
    } else {
        two(w, parts.day);
        w[2] = Char('.');
        two(w + 3, parts.month);
        w[5] = Char('.');
        two(w + 6, y / 100);
        two(w + 8, y % 100);
    }
    if (!withTime)
        return 10;
    w[10] = Char(' ');
    two(w + 11, parts.hour);
    w[13] = Char(':');
    two(w + 14, parts.minute);
    w[16] = Char(':');
    two(w + 17, parts.second);
    return 19;
}

// The first position at which ten characters of the shape allowed begin, -1 when none.
template <typename Char> qsizetype findShape(const Char *p, qsizetype n, unsigned shape)
{
    TDateParts parts;
    // Tries every start that still leaves ten characters; testing the first character for a digit
    // skips most positions cheaply.
    for (qsizetype at = 0; at + 10 <= n; ++at)
        if (isDigit(p[at]) && readDay(p + at, shape, &parts))
            return at;
    return -1;
}

// The date the header names as standing for an empty value.
bool isZeroDate(const TDateParts &p) { return p.year == 1899 && p.month == 12 && p.day == 30; }

// ReadDate over either kind of character, as parts.
template <typename Char> bool readDate(const Char *p, qsizetype n, TDateParts *parts)
{
    // The usual value is a bare date of one of the forms.
    switch (readDateParts(p, n, kAnyDateShape, parts)) {
    case TDateRead::Date:
        return !isZeroDate(*parts);
    case TDateRead::NoDate:
        return false;
    case TDateRead::NoShape:
        break;
    }
    // The order of the shapes matters: the whole text is searched for the ISO shape before the
    // dashed and dotted ones, so an ISO date wins even when a dotted date comes earlier in the
    // text.
    for (const unsigned shape : {unsigned(dsIso), unsigned(dsDashed), unsigned(dsDotted)}) {
        const qsizetype at = findShape(p, n, shape);
        if (at < 0)
            continue;
        // Only the first match of the first shape found is tried; if it is not a real date, the
        // result is false, and later matches or shapes are not tried.
        return readDateParts(p + at, 10, shape, parts) == TDateRead::Date && !isZeroDate(*parts);
    }
    return false;
}

template <typename Char> qsizetype dateView(const Char *p, qsizetype n, TDateForm form, TTextRoom<Char> &room, Char **out)
{
    TDateParts parts;
    if (!readDate(p, n, &parts))
        return 0;
    *out = room.take(10);
    return writeDateParts(*out, parts, form, false);
}

} // namespace

TDateRead ReadDateParts(QStringView text, unsigned shapes, TDateParts *parts)
{
    return readDateParts(text.utf16(), text.size(), shapes, parts);
}

TDateRead ReadDateParts(QLatin1StringView text, unsigned shapes, TDateParts *parts)
{
    return readDateParts(text.data(), text.size(), shapes, parts);
}

QDate ReadDateText(QStringView text, unsigned shapes)
{
    TDateParts p;
    return ReadDateParts(text, shapes, &p) == TDateRead::Date ? QDate(p.year, p.month, p.day) : QDate();
}

qsizetype WriteDateParts(char16_t *out, const TDateParts &parts, TDateForm form, bool withTime)
{
    return writeDateParts(out, parts, form, withTime);
}

qsizetype WriteDateParts(char *out, const TDateParts &parts, TDateForm form, bool withTime)
{
    return writeDateParts(out, parts, form, withTime);
}

QString DateString(const QDate &date, TDateForm form)
{
    if (!date.isValid())
        return {};
    TDateParts parts;
    date.getDate(&parts.year, &parts.month, &parts.day);
    char16_t buf[10];
    // buf needs no terminator because the written length is passed along with it.
    return QString(reinterpret_cast<const QChar *>(buf), writeDateParts(buf, parts, form, false));
}

QDate ReadDate(QStringView text)
{
    TDateParts p;
    return readDate(text.utf16(), text.size(), &p) ? QDate(p.year, p.month, p.day) : QDate();
}

QStringView DateView(QStringView text, TDateForm form, TTextRoom<char16_t> &room)
{
    char16_t *p = nullptr;
    // When no date is read, p stays null and n is zero, so the view is empty.
    const qsizetype n = dateView(text.utf16(), text.size(), form, room, &p);
    return QStringView(p, n);
}

QLatin1StringView DateView(QLatin1StringView text, TDateForm form, TTextRoom<char> &room)
{
    char *p = nullptr;
    const qsizetype n = dateView(text.data(), text.size(), form, room, &p);
    return QLatin1StringView(p, n);
}

QString DateText(const QString &text, TDateForm form)
{
    // The room lives only inside this function, so the view is copied into a QString before the
    // function returns.
    TTextRoom<char16_t> room;
    return DateView(text, form, room).toString();
}

} // namespace velaris
