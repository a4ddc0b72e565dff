#include "common/Numbers.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace velaris {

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

// Beyond this the binary value has no digits after the point left to round,
// and its text with the decimals still fits the buffers below.
constexpr long double kNoFraction = 1e18L;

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

// ---------------------------------------------------------------- the five routines

QString NormaliseNumber(const QString &text)
{
    QString out;
    out.reserve(text.size() + 1);
    for (const QChar c : text) {
        if (c == u',' || c == u'\'' || c == u'.')
            out.append(u'.');
        else if (c != u' ' && c != QChar(0xA0))
            out.append(c);
    }
    if (out.startsWith(u'.'))
        out.prepend(u'0');
    return out;
}

bool ReadNumber(QStringView text, long double *value)
{
    // NormaliseNumber's text, made straight into a buffer of bytes: a number is
    // read for every cell of a goods column, and a character outside ASCII is
    // no part of a number anyway.
    char buffer[128];
    size_t n = 0;
    for (const QChar c : text) {
        if (c == u' ' || c == QChar(0xA0))
            continue;
        if (n + 2 >= sizeof buffer || c.unicode() > 0x7f)
            return false;
        const char ch = (c == u',' || c == u'\'') ? '.' : char(c.unicode());
        if (n == 0 && ch == '.')
            buffer[n++] = '0';
        buffer[n++] = ch;
    }
    const char *first = buffer;
    const char *last = buffer + n;
    bool negative = false;
    if (first != last && (*first == '-' || *first == '+')) {
        negative = *first == '-';
        ++first;
    }
    // Digits, one point and an exponent only: no "inf", "nan" or hexadecimal.
    if (first == last || !(std::isdigit(static_cast<unsigned char>(*first)) || *first == '.'))
        return false;
    long double v = 0;
    const auto [end, error] = std::from_chars(first, last, v, std::chars_format::general);
    if (error != std::errc() || end != last)
        return false;
    *value = negative ? -v : v;
    return true;
}

QString DisplayNumber(const QString &text) { return NumberText(NormaliseNumber(text), nsNormalise); }

QString GroupThousands(const QString &text)
{
    const bool padded = !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
    return NumberText(padded ? text.trimmed() : text, nsGroup);
}

long double RoundWhole(long double value)
{
    if (value < 0)
        return std::fabs(std::trunc(value));
    if (!(value < kNoFraction))
        return std::trunc(value);
    // The fraction compared in decimal digits: 2.49999 has no exact binary
    // form, and its binary fraction may fall just short of 0.49999.
    char buf[64];
    const std::string_view text(buf, size_t(std::snprintf(buf, sizeof buf, "%.12Lf", value)));
    const size_t dot = text.find('.');
    long double whole = 0;
    std::from_chars(text.data(), text.data() + std::min(dot, text.size()), whole, std::chars_format::fixed);
    if (dot != std::string_view::npos && text.substr(dot + 1, 5) >= std::string_view("49999"))
        whole += 1;
    return whole;
}

long double RoundCents(long double value)
{
    if (!(std::fabs(value) < kNoFraction))
        return value; // too large for cents to matter, or no number at all
    char buf[64];
    const std::string_view text(buf, size_t(std::snprintf(buf, sizeof buf, "%.8Lf", value)));
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos || text.size() < dot + 4)
        return value;
    const bool negative = text.front() == '-';
    // The 0.001 added on a third decimal "5" makes it a "6" and the rounding
    // to nearest goes up from there; towards zero for a negative value, where
    // the "5" becomes a "4".
    const char third = text[dot + 3];
    const bool up = negative ? third >= '6' : third >= '5';
    std::string cents(text.substr(negative ? 1 : 0, dot - (negative ? 1 : 0)));
    cents.append(text.substr(dot + 1, 2));
    if (up) {
        int i = int(cents.size()) - 1;
        for (; i >= 0 && cents[size_t(i)] == '9'; --i)
            cents[size_t(i)] = '0';
        if (i < 0)
            cents.insert(cents.begin(), '1');
        else
            ++cents[size_t(i)];
    }
    cents.insert(cents.size() - 2, 1, '.');
    long double rounded = 0;
    std::from_chars(cents.data(), cents.data() + cents.size(), rounded, std::chars_format::fixed);
    return negative ? -rounded : rounded;
}

// ---------------------------------------------------------------- texts of results

QString ShortestNumberText(long double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15Lg", value);
    QString text = QString::fromLatin1(buf);
    text.replace(QLatin1String("e+"), QLatin1String("E")).replace(QLatin1String("e-"), QLatin1String("E-"));
    return text;
}

QString WholeText(long double whole)
{
    const QString text = ShortestNumberText(whole);
    if (text.contains(u'.') || text.contains(u'E'))
        return GroupThousands(text);
    return GroupThousands(text) + QLatin1String(".0");
}

QString CentsPlain(long double value)
{
    // Fifteen significant digits, then rounded half away from zero at the
    // second decimal on those digits (1.005 is 1.00500000000000 there).
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14Le", value);
    const bool negative = buf[0] == '-';
    const char *p = buf + (negative ? 1 : 0);
    std::string digits;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.')
            digits += *p;
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    const int intDigits = exponent + 1; // digits before the point
    const int keep = intDigits + 2;     // digits up to the second decimal
    std::string kept;
    if (keep > 0)
        kept = keep <= int(digits.size()) ? digits.substr(0, size_t(keep)) : digits + std::string(size_t(keep) - digits.size(), '0');
    const bool up = keep >= 0 && keep < int(digits.size()) && digits[size_t(keep)] >= '5';
    if (kept.empty())
        kept = "0";
    if (up) {
        int i = int(kept.size()) - 1;
        for (; i >= 0 && kept[size_t(i)] == '9'; --i)
            kept[size_t(i)] = '0';
        if (i < 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[size_t(i)];
    }
    while (kept.size() < 3)
        kept.insert(kept.begin(), '0');
    std::string text = kept.substr(0, kept.size() - 2) + '.' + kept.substr(kept.size() - 2);
    while (text.size() > 4 && text[0] == '0')
        text.erase(0, 1);
    const bool zero = text.find_first_not_of("0.") == std::string::npos;
    if (negative && !zero)
        text.insert(text.begin(), '-');
    return QString::fromLatin1(text);
}

QString CentsText(long double value) { return GroupThousands(CentsPlain(value)); }

} // namespace velaris
