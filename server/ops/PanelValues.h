#pragma once
// Values of a search panel as the payment windows send them: a date as the
// date picker shows it or as ISO, a sum with spaces and a decimal comma. An
// empty field is no condition; anything else that does not read is refused.
#include "storage/PaymentStore.h"

#include <QDate>
#include <QString>

#include <optional>

namespace velaris::server::panel {

inline bool readDate(const QString &text, QString *iso)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return true;
    QDate d = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
    if (!d.isValid())
        d = QDate::fromString(t, Qt::ISODate);
    if (!d.isValid())
        return false;
    *iso = d.toString(Qt::ISODate);
    return true;
}

inline bool readSum(const QString &text, std::optional<qint64> *hundredths)
{
    QString t = text.trimmed();
    t.remove(QLatin1Char(' '));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.isEmpty())
        return true;
    qint64 v = 0;
    if (!parseHundredths(t, &v))
        return false;
    *hundredths = v;
    return true;
}

} // namespace velaris::server::panel
