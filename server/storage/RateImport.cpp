/*
 * Turns the bytes of an exchange-rate CSV file into checked rate records and stores them.
 * parseRatesCsv decodes the text and takes the field separator from the first non-empty line. It
 * checks each line's four fields with readDate and fixed patterns, and on the first bad line
 * returns no rates, only an error naming that line. storeImportedRates writes a checked list in
 * one transaction.
 */
#include "storage/RateImport.h"

#include "storage/Db.h"

#include <QDate>
#include <QRegularExpression>
#include <QSet>

namespace velaris::server {

namespace {

// Tries the day-first dotted form, then ISO; when neither fits, the invalid QDate makes the caller
// refuse the line.
QDate readDate(const QString &text)
{
    QDate d = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
    if (!d.isValid())
        d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return d;
}

} // namespace

RateImportResult parseRatesCsv(const QByteArray &bytes)
{
    RateImportResult out;
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    const QString text = QString::fromUtf8(body);
    // fromUtf8 puts U+FFFD in place of each invalid byte sequence, so any replacement character,
    // even one really in the file, refuses it.
    if (text.contains(QChar::ReplacementCharacter)) {
        out.error = QStringLiteral("Файл не в кодировке UTF-8");
        return out;
    }
    static const QRegularExpression code(QStringLiteral("^\\d{3}$"));
    static const QRegularExpression number(QStringLiteral("^\\d{1,12}(\\.\\d{1,6})?$"));
    static const QRegularExpression units(QStringLiteral("^[1-9]\\d{0,6}$"));
    QSet<QString> seen;
    // Error line numbers count every line from 1, empty ones included; trimmed() also drops the
    // '\r' of CRLF line ends.
    const QStringList lines = text.split(u'\n');
    QChar separator;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        const int number1 = i + 1;
        auto refuse = [&](const QString &why) {
            // A refused file keeps none of the rates gathered before the bad line.
            out.rates.clear();
            out.error = QStringLiteral("Строка %1: %2").arg(number1).arg(why);
            return out;
        };
        if (line.isEmpty())
            continue;
        if (separator.isNull())
            separator = line.contains(u';') ? u';' : u',';
        const QStringList f = line.split(separator);
        // A first field "code" counts as a header only before any rate is read; later such a line
        // fails the code check.
        if (out.rates.isEmpty() && seen.isEmpty() && f.value(0).trimmed().compare(u"code", Qt::CaseInsensitive) == 0)
            continue; // the header
        if (f.size() != 4)
            return refuse(QStringLiteral("ожидается четыре поля (код;дата;курс;единиц), найдено %1").arg(f.size()));
        const QString c = f.at(0).trimmed();
        if (!code.match(c).hasMatch())
            return refuse(QStringLiteral("код валюты \"%1\" не из трёх цифр").arg(c.left(20)));
        const QDate d = readDate(f.at(1).trimmed());
        if (!d.isValid())
            return refuse(QStringLiteral("неверная дата \"%1\"").arg(f.at(1).trimmed().left(20)));
        QString rate = f.at(2).trimmed();
        // With ';' fields a decimal comma is allowed ("2,5432" becomes "2.5432"); with ',' fields
        // such a rate would split into five fields.
        if (separator == u';')
            rate.replace(u',', u'.');
        if (!number.match(rate).hasMatch() || rate.toDouble() <= 0)
            return refuse(QStringLiteral("неверный курс \"%1\"").arg(f.at(2).trimmed().left(20)));
        const QString u = f.at(3).trimmed();
        if (!units.match(u).hasMatch())
            return refuse(QStringLiteral("неверное количество единиц валюты \"%1\"").arg(u.left(20)));
        const QString iso = d.toString(Qt::ISODate);
        // A three-digit code followed by a fixed-length ISO date gives an unambiguous key per
        // currency and day.
        if (seen.contains(c + iso))
            return refuse(QStringLiteral("курс валюты %1 на %2 указан повторно").arg(c, d.toString(QStringLiteral("dd.MM.yyyy"))));
        seen.insert(c + iso);
        out.rates.append(RateRecord{c, iso, rate, u.toInt()});
    }
    if (out.rates.isEmpty())
        out.error = QStringLiteral("В файле нет ни одного курса");
    return out;
}

int storeImportedRates(const QList<RateRecord> &rates)
{
    Transaction tx;
    Query q(QStringLiteral("INSERT INTO exchange_rates (code, rate_date, value, units) VALUES (?,?,?,?)"
                           " ON CONFLICT (code, rate_date) DO UPDATE SET value = excluded.value, units = excluded.units"));
    for (const RateRecord &r : rates)
        q.bindAll({r.code, r.date, r.value, r.units}).exec();
    tx.commit();
    // Counts the rows passed, inserted or replaced alike; an empty list stores nothing and returns
    // 0.
    return int(rates.size());
}

} // namespace velaris::server
