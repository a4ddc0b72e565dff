#include "declaration/DeclNumbers.h"

#include "document/DateMask.h"

#include <cstdio>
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
const Char *numberView(const Char *in, qsizetype n, unsigned steps, QVarLengthArray<Char, 64> &buffer, qsizetype *size)
{
    const Char *p = in;
    qsizetype len = n;
    QVarLengthArray<Char, 64> plain;
    if (steps & nsPlain) {
        for (qsizetype i = 0; i < n; ++i)
            if (isBlank(in[i]) || in[i] == Char(',')) {
                for (qsizetype k = 0; k < n; ++k)
                    if (!isBlank(in[k]))
                        plain.append(in[k] == Char(',') ? Char('.') : in[k]);
                p = plain.constData();
                len = plain.size();
                break;
            }
    }
    qsizetype dot = -1;
    const bool decimal = (steps & (nsNormalise | nsGroup)) && isDecimal(p, len, &dot);
    qsizetype end = len;         // what is kept of the text
    bool pointZero = false;      // ".0" to append (a whole number)
    bool zero = false;           // "0" to append (nothing left after the point)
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
    buffer.clear();
    if (!group && !pointZero && !zero && end == len && p == in) {
        *size = n;
        return in;
    }
    if (group) {
        if (sign)
            buffer.append(p[0]);
        for (qsizetype i = 0; i < intLen; ++i) {
            if (i && (intLen - i) % 3 == 0)
                buffer.append(Char(' '));
            buffer.append(p[sign + i]);
        }
    } else {
        buffer.append(p, intEnd);
    }
    buffer.append(p + intEnd, end - intEnd);
    if (pointZero) {
        buffer.append(Char('.'));
        buffer.append(Char('0'));
    } else if (zero) {
        buffer.append(Char('0'));
    }
    *size = buffer.size();
    return buffer.constData();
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

// Dates are read and written for every row of the goods: digits placed directly.
template <typename Char> void appendDate(int y, int m, int d, TDateForm form, QVarLengthArray<Char, 64> &out)
{
    if (y < 1 || y > 9999) {
        char buf[32];
        const int n = form == TDateForm::Xml ? std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d)
                                              : std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y);
        for (int i = 0; i < n; ++i)
            out.append(Char(buf[i]));
        return;
    }
    const qsizetype at = out.size();
    out.resize(at + 10);
    Char *p = out.data() + at;
    auto two = [](Char *to, int v) {
        to[0] = Char('0' + v / 10);
        to[1] = Char('0' + v % 10);
    };
    auto four = [&two](Char *to, int v) {
        two(to, v / 100);
        two(to + 2, v % 100);
    };
    if (form == TDateForm::Xml) {
        four(p, y);
        p[4] = Char('-');
        two(p + 5, m);
        p[7] = Char('-');
        two(p + 8, d);
    } else {
        two(p, d);
        p[2] = Char('.');
        two(p + 3, m);
        p[5] = Char('.');
        four(p + 6, y);
    }
}

template <typename Char> bool appendDateText(const Char *p, qsizetype n, TDateForm form, QVarLengthArray<Char, 64> &out)
{
    int y = 0, m = 0, d = 0;
    const int bare = readBareDate(p, n, &y, &m, &d);
    if (bare == 0)
        return false;
    if (bare < 0) {
        const QDate date = readDateOf(p, n);
        if (!date.isValid())
            return false;
        date.getDate(&y, &m, &d);
    }
    appendDate(y, m, d, form, out);
    return true;
}

} // namespace

QStringView NumberView(QStringView text, unsigned steps, TTextBuffer &buffer)
{
    qsizetype size = 0;
    const char16_t *p = numberView(text.utf16(), text.size(), steps, buffer, &size);
    return QStringView(p, size);
}

QLatin1StringView NumberView(QLatin1StringView text, unsigned steps, TLatin1Buffer &buffer)
{
    qsizetype size = 0;
    const char *p = numberView(text.data(), text.size(), steps, buffer, &size);
    return QLatin1StringView(p, size);
}

QString NumberText(const QString &text, unsigned steps)
{
    TTextBuffer buffer;
    const QStringView whole(text);
    const QStringView view = NumberView(whole, steps, buffer);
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

bool AppendDateText(QStringView text, TDateForm form, TTextBuffer &out)
{
    return appendDateText(text.utf16(), text.size(), form, out);
}

bool AppendDateText(QLatin1StringView text, TDateForm form, TLatin1Buffer &out)
{
    return appendDateText(text.data(), text.size(), form, out);
}

QString DateText(const QString &text, TDateForm form)
{
    TTextBuffer out;
    if (!AppendDateText(text, form, out))
        return QString();
    return QString(reinterpret_cast<const QChar *>(out.constData()), out.size());
}

} // namespace velaris::decl
