#include "declaration/DeclNumbers.h"

#include "document/DateMask.h"

#include <algorithm>
#include <type_traits>

namespace velaris::decl {

namespace {

// One code unit as a number: a Latin-1 byte is not negative.
template <typename Char> unsigned unit(Char c) { return unsigned(std::make_unsigned_t<Char>(c)); }

template <typename Char> bool isBlank(Char c) { return unit(c) == u' ' || unit(c) == 0xA0; }

// An optional sign, digits and at most one point, with at least one digit;
// *dot: where the point is, -1 when none.
template <typename Char> bool isDecimal(const Char *s, qsizetype n, qsizetype *dot)
{
    qsizetype i = 0, digits = 0;
    *dot = -1;
    if (i < n && (s[i] == Char('-') || s[i] == Char('+')))
        ++i;
    for (; i < n; ++i) {
        const Char c = s[i];
        if (c >= Char('0') && c <= Char('9'))
            ++digits;
        else if (c == Char('.') && *dot < 0)
            *dot = i;
        else
            return false;
    }
    return digits > 0;
}

// The steps of a number's text over either kind of character. The text comes
// back untouched when no step changes it: most values are in their form already.
template <typename Char>
const Char *numberView(const Char *in, qsizetype n, unsigned steps, TTextRoom<Char> &room, qsizetype *size)
{
    const Char *p = in;
    qsizetype len = n;
    Char *plainInRoom = nullptr; // the plain text when it was made in room
    TTextRoom<Char> spare;
    if (steps & nsPlain) {
        qsizetype i = 0;
        while (i < n && !isBlank(in[i]) && in[i] != Char(','))
            ++i;
        if (i < n) {
            // Grouping reads the plain text while it fills the room: that text goes elsewhere then.
            Char *const start = steps & nsGroup ? spare.take(n) : room.take(n + 2);
            if (!(steps & nsGroup))
                plainInRoom = start;
            Char *w = std::copy(in, in + i, start);
            for (; i < n; ++i)
                if (!isBlank(in[i]))
                    *w++ = in[i] == Char(',') ? Char('.') : in[i];
            p = start;
            len = w - start;
        }
    }
    qsizetype dot = -1;
    const bool decimal = (steps & (nsNormalise | nsGroup)) && isDecimal(p, len, &dot);
    qsizetype end = len;    // what is kept of the text
    bool pointZero = false; // ".0" to append (a whole number)
    bool zero = false;      // "0" to append (nothing left after the point)
    if (decimal && (steps & nsNormalise)) {
        if (dot < 0) {
            pointZero = true;
        } else {
            while (end > dot + 1 && p[end - 1] == Char('0'))
                --end;
            zero = end == dot + 1;
        }
    }
    const qsizetype sign = decimal && (p[0] == Char('-') || p[0] == Char('+')) ? 1 : 0;
    const qsizetype intEnd = dot < 0 ? end : dot;
    const qsizetype intLen = intEnd - sign;
    const bool group = decimal && (steps & nsGroup) && intLen > 3;
    if (p == in && end == len && !pointZero && !zero && !group) {
        *size = n;
        return in;
    }
    Char *out = nullptr;
    Char *w = nullptr;
    if (group) {
        out = room.take(len + len / 3 + 2);
        w = out;
        if (sign)
            *w++ = p[0];
        for (qsizetype i = 0; i < intLen; ++i) {
            if (i && (intLen - i) % 3 == 0)
                *w++ = Char(' ');
            *w++ = p[sign + i];
        }
        w = std::copy(p + intEnd, p + end, w);
    } else if (plainInRoom) {
        // Normalising only cuts the text short or appends to it: done where the text is.
        out = plainInRoom;
        w = out + end;
    } else {
        out = room.take(len + 2);
        w = std::copy(p, p + end, out);
    }
    if (pointZero) {
        *w++ = Char('.');
        *w++ = Char('0');
    } else if (zero) {
        *w++ = Char('0');
    }
    *size = w - out;
    return out;
}

// A bare date of one of the three forms, ten characters, read without QDate.
template <typename Char> int readBareDate(const Char *p, qsizetype n, int *year, int *month, int *day)
{
    if (n != 10)
        return -1;
    auto digit = [p](int i) { return p[i] >= Char('0') && p[i] <= Char('9'); };
    auto number = [p](int at, int count) {
        int v = 0;
        for (int i = 0; i < count; ++i)
            v = v * 10 + int(unit(p[at + i]) - u'0');
        return v;
    };
    int y = 0, m = 0, d = 0;
    if (p[4] == Char('-') && p[7] == Char('-') && digit(0) && digit(1) && digit(2) && digit(3) && digit(5)
        && digit(6) && digit(8) && digit(9)) {
        y = number(0, 4);
        m = number(5, 2);
        d = number(8, 2);
    } else if (p[2] == p[5] && (p[2] == Char('-') || p[2] == Char('.')) && digit(0) && digit(1) && digit(3)
               && digit(4) && digit(6) && digit(7) && digit(8) && digit(9)) {
        d = number(0, 2);
        m = number(3, 2);
        y = number(6, 4);
    } else {
        return -1;
    }
    // What QDate takes: no year 0, the Gregorian months and leap years.
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y == 0 || m < 1 || m > 12 || d < 1)
        return 0;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > days[m - 1] + (m == 2 && leap ? 1 : 0))
        return 0;
    if (y == 1899 && m == 12 && d == 30)
        return 0;
    *year = y;
    *month = m;
    *day = d;
    return 1;
}

QDate readDateOf(const char16_t *p, qsizetype n) { return ReadDate(QStringView(p, n)); }
QDate readDateOf(const char *p, qsizetype n) { return ReadDate(QString::fromLatin1(p, n)); }

// The date in text written into room in form: its length, 0 for no date. The
// year has four digits: neither reader takes more, nor a year 0. Dates are read
// and written for every row of the goods: digits placed directly.
template <typename Char> qsizetype dateView(const Char *p, qsizetype n, TDateForm form, TTextRoom<Char> &room, Char **out)
{
    int y = 0, m = 0, d = 0;
    const int bare = readBareDate(p, n, &y, &m, &d);
    if (bare == 0)
        return 0;
    if (bare < 0) {
        const QDate date = readDateOf(p, n);
        if (!date.isValid())
            return 0;
        date.getDate(&y, &m, &d);
    }
    Char *const w = room.take(10);
    auto two = [](Char *to, int v) {
        to[0] = Char('0' + v / 10);
        to[1] = Char('0' + v % 10);
    };
    if (form == TDateForm::Xml) {
        two(w, y / 100);
        two(w + 2, y % 100);
        w[4] = Char('-');
        two(w + 5, m);
        w[7] = Char('-');
        two(w + 8, d);
    } else {
        two(w, d);
        w[2] = Char('.');
        two(w + 3, m);
        w[5] = Char('.');
        two(w + 6, y / 100);
        two(w + 8, y % 100);
    }
    *out = w;
    return 10;
}

} // namespace

QStringView NumberView(QStringView text, unsigned steps, TTextRoom<char16_t> &room)
{
    qsizetype size = 0;
    const char16_t *p = numberView(text.utf16(), text.size(), steps, room, &size);
    return QStringView(p, size);
}

QLatin1StringView NumberView(QLatin1StringView text, unsigned steps, TTextRoom<char> &room)
{
    qsizetype size = 0;
    const char *p = numberView(text.data(), text.size(), steps, room, &size);
    return QLatin1StringView(p, size);
}

QString NumberText(const QString &text, unsigned steps)
{
    TTextRoom<char16_t> room;
    const QStringView whole(text);
    const QStringView view = NumberView(whole, steps, room);
    return view.utf16() == whole.utf16() ? text : view.toString();
}

int ReadBareDate(QStringView text, int *year, int *month, int *day)
{
    return readBareDate(text.utf16(), text.size(), year, month, day);
}

QDate ReadDate(const QString &text) { return ReadDate(QStringView(text)); }

QDate ReadDate(QStringView text)
{
    // The usual case, a bare date in one of the three forms, without the mask search.
    int y = 0, m = 0, d = 0;
    switch (ReadBareDate(text, &y, &m, &d)) {
    case 1:
        return QDate(y, m, d);
    case 0:
        return {};
    default:
        break;
    }
    // Masks and the order of the day, month and year fields in each.
    static const struct {
        int day, month, year;
    } fields[] = {{8, 5, 0}, {0, 3, 6}, {0, 3, 6}};
    const QStringList &masks = TFMask::dateMasks();
    static const QDate zeroDate(1899, 12, 30);
    auto number = [&text](qsizetype at, int digits) {
        int v = 0;
        for (int i = 0; i < digits; ++i)
            v = v * 10 + (text.at(at + i).unicode() - '0');
        return v;
    };
    const QString whole = text.toString();
    for (int i = 0; i < 3; ++i) {
        const qsizetype pos = TFMask::find(masks.at(i), whole);
        if (pos < 0)
            continue;
        const QDate date(number(pos + fields[i].year, 4), number(pos + fields[i].month, 2), number(pos + fields[i].day, 2));
        if (!date.isValid() || date == zeroDate)
            return {};
        return date;
    }
    return {};
}

QStringView DateView(QStringView text, TDateForm form, TTextRoom<char16_t> &room)
{
    char16_t *p = nullptr;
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
    TTextRoom<char16_t> room;
    return DateView(text, form, room).toString();
}

} // namespace velaris::decl
