#include "grid/GridValues.h"

#include <charconv>

namespace velaris {

QString WithoutBlanks(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace())
            out += c;
    return out;
}

bool ReadGridNumber(const QString &text, double *value)
{
    // Digits, one decimal point, an optional leading sign; blanks anywhere are
    // dropped. No exponents, "nan" or "inf". Read without allocating: exports
    // and sorts call this for every cell of large lists.
    char buf[64];
    int n = 0;
    int points = 0;
    int digits = 0;
    for (const QChar c : text) {
        if (c.isSpace())
            continue;
        if (n >= int(sizeof buf) - 1)
            return false;
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9') {
            buf[n++] = char(u);
            ++digits;
        } else if (u == u'.' || u == u',') {
            if (++points > 1)
                return false;
            buf[n++] = '.';
        } else if ((u == u'-' || u == u'+') && n == 0) {
            if (u == u'-')
                buf[n++] = '-';
        } else {
            return false;
        }
    }
    if (digits == 0)
        return false;
    double v = 0;
    const auto [end, ec] = std::from_chars(buf, buf + n, v);
    if (ec != std::errc() || end != buf + n)
        return false;
    *value = v;
    return true;
}

bool IsPlainInteger(const QString &text)
{
    qsizetype start = text.startsWith(u'-') ? 1 : 0;
    const qsizetype digits = text.size() - start;
    if (digits < 1 || digits > 15)
        return false;
    if (digits > 1 && text.at(start) == u'0')
        return false;
    for (qsizetype i = start; i < text.size(); ++i)
        if (text.at(i) < u'0' || text.at(i) > u'9')
            return false;
    return !(text == u"-0");
}

} // namespace velaris
