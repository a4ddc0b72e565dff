#include "grid/GridValues.h"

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
    QString t = WithoutBlanks(text);
    if (t.isEmpty())
        return false;
    t.replace(u',', u'.');
    // Digits, one decimal point, an optional leading sign: no exponents,
    // "nan" or "inf" slip through as numbers.
    int points = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c == u'.') {
            if (++points > 1)
                return false;
        } else if ((c == u'-' || c == u'+') && i == 0) {
            continue;
        } else if (c < u'0' || c > u'9') {
            return false;
        }
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok)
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
