/*
 * Finds dates in text by pattern masks and rewrites them in one fixed form. TFMask tries each mask
 * at every start position through find, measures the hit with matchAt, and match keeps the longest
 * matched text. DateByMask runs the six fixed date masks through one static matcher. It then cuts
 * the numbers out at fixed offsets that follow each mask's layout and checks them with QDate and
 * QTime before formatting the result.
 */
#include "document/DateMask.h"

#include <QDate>
#include <QTime>

namespace velaris {

const QStringList &TFMask::dateMasks()
{
    // DateByMask relies on this order: indexes 0 and 3 are year-first, indexes 3 to 5 carry a
    // time, and only index 5 has seconds.
    static const QStringList masks = {
        QStringLiteral("!1!1!1!1-!1!1-!1!1"),
        QStringLiteral("!1!1-!1!1-!1!1!1!1"),
        QStringLiteral("!1!1.!1!1.!1!1!1!1"),
        QStringLiteral("!1!1!1!1-!1!1-!1!1 !1!1:!1!1"),
        QStringLiteral("!1!1.!1!1.!1!1!1!1 !1!1:!1!1"),
        QStringLiteral("!1!1.!1!1.!1!1!1!1 !1!1:!1!1:!1!1"),
    };
    return masks;
}

qsizetype TFMask::matchAt(const QString &mask, const QString &value, qsizetype position)
{
    qsizetype v = position;
    for (qsizetype m = 0; m < mask.size(); ++m) {
        if (v >= value.size())
            return -1;
        const QChar c = value.at(v);
        // A '!' that is the last character of the mask has no kind after it, so it falls through
        // and is compared literally as '!'.
        if (mask.at(m) == u'!' && m + 1 < mask.size()) {
            const QChar kind = mask.at(++m);
            if (kind == u'1') {
                if (c < u'0' || c > u'9')
                    return -1;
            } else if (kind == u'2') {
                // Codes of 65 and below fail, so for "!2" the character 'A' (65) is rejected while
                // 'B' passes.
                if (c.unicode() <= 65)
                    return -1;
            } else if (c != kind) {
                return -1;
            }
        } else if (c != mask.at(m)) {
            return -1;
        }
        ++v;
    }
    // Each mask position consumes exactly one value character, so the length equals the number of
    // mask positions.
    return v - position;
}

qsizetype TFMask::find(const QString &mask, const QString &value)
{
    for (qsizetype p = 0; p < value.size(); ++p) {
        if (matchAt(mask, value, p) >= 0)
            return p;
    }
    return -1;
}

TFMask::Match TFMask::match(const QString &value) const
{
    Match best;
    for (int i = 0; i < m_masks.size(); ++i) {
        const qsizetype pos = find(m_masks.at(i), value);
        if (pos < 0)
            continue;
        const qsizetype len = matchAt(m_masks.at(i), value, pos);
        // The comparison is strict, so on a tie the earlier mask wins; the best text starts empty,
        // so any hit of at least one character is taken.
        if (len > best.text.size()) {
            best.maskIndex = i;
            best.position = pos;
            best.text = value.mid(pos, len);
        }
    }
    return best;
}

QString DateByMask(const QString &text)
{
    static const TFMask matcher(TFMask::dateMasks());
    // Example: "on 2024-03-05 14:30" matches mask 0 as "2024-03-05" (10 characters) and mask 3 as
    // "2024-03-05 14:30" (16); mask 3 wins. Its fields are read as year 2024, month 3, day 5, hour
    // 14 and minute 30, giving "05.03.2024 14:30:00". Text around the match is dropped.
    const TFMask::Match m = matcher.match(text);
    if (m.maskIndex < 0)
        return text;

    const QString &t = m.text;
    auto num = [&t](qsizetype from, qsizetype len) { return t.mid(from, len).toInt(); };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    switch (m.maskIndex) {
    case 0: // yyyy-MM-dd
    case 3: // yyyy-MM-dd hh:mi
        year = num(0, 4), month = num(5, 2), day = num(8, 2);
        break;
    default: // dd-MM-yyyy, dd.MM.yyyy and the day-first date-times
        day = num(0, 2), month = num(3, 2), year = num(6, 4);
        break;
    }
    if (m.maskIndex >= 3) {
        hour = num(11, 2), minute = num(14, 2);
        if (m.maskIndex == 5)
            second = num(17, 2);
    }
    const QDate date(year, month, day);
    // Digits in the right shape can still form no real date, such as "31.02.2024"; these give an
    // empty string.
    if (!date.isValid())
        return {};
    const QString dateText = date.toString(QStringLiteral("dd.MM.yyyy"));
    if (m.maskIndex < 3)
        return dateText;
    const QTime time(hour, minute, second);
    if (!time.isValid())
        return {};
    return dateText + u' ' + time.toString(QStringLiteral("hh:mm:ss"));
}

bool IsValidDateFieldText(const QString &text)
{
    if (text.isEmpty())
        return true;
    const QDate date = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
    // The round trip compares the text with its own canonical rendering, so only the exact
    // two-digit-day, two-digit-month form passes.
    return date.isValid() && date.toString(QStringLiteral("dd.MM.yyyy")) == text;
}

} // namespace velaris
