/*
 * Parses, prints and compares four-part versions, and converts them to and from the twenty-digit
 * form the update check uses. ParseVersion is the gate: UpdateVersionText reads a version only
 * through it. CompareVersions works part by part on the arrays, so numeric order decides, not text
 * order.
 */
#include "common/VersionNumbers.h"

#include <QStringList>

namespace velaris {

namespace {
// True only for a non-empty run of ASCII digits. The empty check makes "4..1", a trailing dot or
// an all-blank text fail, since split keeps empty parts.
bool allDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}
} // namespace

std::optional<TVersion> ParseVersion(const QString &text)
{
    const QStringList parts = text.trimmed().split(u'.');
    // A text of more than four dot-separated parts, such as "1.2.3.4.5", is refused here.
    if (parts.isEmpty() || parts.size() > 4)
        return std::nullopt;
    TVersion v{0, 0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Leading zeros are allowed ("004"), but no more than nine digits of value.
        const QString digits = parts[i];
        if (!allDigits(digits))
            return std::nullopt;
        bool ok = false;
        const qulonglong n = digits.toULongLong(&ok);
        // A part too long for 64 bits fails through ok. Any part up to 999999999 fits in quint32,
        // and leading zeros do not count ("0005" is 5).
        if (!ok || n > 999999999ull)
            return std::nullopt;
        v[size_t(i)] = quint32(n);
    }
    return v;
}

QString VersionToText(const TVersion &v)
{
    return QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
}

int CompareVersions(const TVersion &a, const TVersion &b)
{
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

QString UpdateVersionText(const QString &version)
{
    const auto v = ParseVersion(version);
    if (!v)
        return {};
    QString out;
    for (quint32 part : *v) {
        // A part of more than five digits cannot be sent in this form.
        if (part > 99999)
            return {};
        out += QString::number(part).rightJustified(5, u'0');
    }
    return out;
}

std::optional<TVersion> ParseUpdateVersionText(const QString &text)
{
    // Twenty digits make four five-digit slices, each at most 99999, so every slice fits a part.
    if (text.size() != 20 || !allDigits(text))
        return std::nullopt;
    TVersion v{};
    for (int i = 0; i < 4; ++i)
        v[size_t(i)] = quint32(QStringView(text).mid(i * 5, 5).toUInt());
    return v;
}

} // namespace velaris
