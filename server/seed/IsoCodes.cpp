/*
 * Reads the iso-codes JSON lists of countries and currencies and replaces each English name with
 * its Russian translation from a gettext .mo catalogue. readMoCatalogue parses the binary
 * catalogue itself and bounds-checks every word it reads. On any header problem it returns an
 * empty map, so the names stay in English. A missing JSON file gives an empty list rather than an
 * error.
 */
#include "seed/IsoCodes.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

namespace velaris::server {

QHash<QString, QString> readMoCatalogue(const QString &path)
{
    QHash<QString, QString> out;
    QFile f(path);
    // Files larger than 64 MiB are refused, as are files that cannot be opened.
    if (!f.open(QIODevice::ReadOnly) || f.size() > (64 << 20))
        return out;
    const QByteArray data = f.readAll();
    // At least 28 bytes are required before any header word is read.
    if (data.size() < 28)
        return out;
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    const quint32 magicLe = qFromLittleEndian<quint32>(p);
    bool little;
    // The first word is tried in both byte orders. The order that matches decides how every later
    // word is read.
    if (magicLe == 0x950412deu)
        little = true;
    else if (qFromBigEndian<quint32>(p) == 0x950412deu)
        little = false;
    else
        return out;
    // A read outside the data returns all ones, which the string reader treats as failure.
    auto word = [&](qsizetype at) -> quint32 {
        if (at < 0 || at + 4 > data.size())
            return 0xffffffffu;
        return little ? qFromLittleEndian<quint32>(p + at) : qFromBigEndian<quint32>(p + at);
    };
    // The header words at offsets 8, 12 and 16 give the entry count and the offsets of the
    // original and translated string tables.
    const quint32 count = word(8);
    const quint32 origTable = word(12);
    const quint32 transTable = word(16);
    if (count > 1000000)
        return out;
    // Each table entry is 8 bytes, a length followed by an offset. The string must lie wholly
    // inside the file.
    auto string = [&](quint32 table, quint32 i, QByteArray *s) {
        const quint32 len = word(qsizetype(table) + qsizetype(i) * 8);
        const quint32 off = word(qsizetype(table) + qsizetype(i) * 8 + 4);
        if (len == 0xffffffffu || off == 0xffffffffu || qsizetype(off) + qsizetype(len) > data.size())
            return false;
        *s = data.mid(off, len);
        return true;
    };
    for (quint32 i = 0; i < count; ++i) {
        QByteArray id, str;
        // A broken entry stops the loop, and the entries read so far are still returned.
        if (!string(origTable, i, &id) || !string(transTable, i, &str))
            break;
        // Empty ids, such as the catalogue's header entry, and empty translations are skipped.
        if (id.isEmpty() || str.isEmpty())
            continue;
        // Plural forms and contexts are not used by the iso-codes names.
        out.insert(QString::fromUtf8(id), QString::fromUtf8(str.left(str.indexOf('\0') < 0 ? str.size() : str.indexOf('\0'))));
    }
    return out;
}

namespace {
QList<IsoEntry> read(const QString &jsonDir, const QString &localeDir, const char *file, const char *key,
                     const char *alphaKey, const char *domain)
{
    const QString dir = jsonDir.isEmpty() ? QStringLiteral("/usr/share/iso-codes/json") : jsonDir;
    const QString loc = localeDir.isEmpty() ? QStringLiteral("/usr/share/locale") : localeDir;
    QFile f(dir + QLatin1Char('/') + QLatin1String(file));
    QList<IsoEntry> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // Invalid JSON or a missing top-level key gives an empty array, and so an empty list.
    const QJsonArray arr = QJsonDocument::fromJson(f.readAll()).object().value(QLatin1String(key)).toArray();
    // The catalogue is looked up at <locale>/ru/LC_MESSAGES/<domain>.mo. If it is absent, the map
    // is empty.
    const QHash<QString, QString> ru = readMoCatalogue(loc + QStringLiteral("/ru/LC_MESSAGES/") + QLatin1String(domain) + QStringLiteral(".mo"));
    for (const QJsonValue &v : arr) {
        const QJsonObject o = v.toObject();
        IsoEntry e;
        e.numeric = o.value(QLatin1String("numeric")).toString();
        e.alpha = o.value(QLatin1String(alphaKey)).toString();
        const QString en = o.value(QLatin1String("name")).toString();
        // The English name is used when the catalogue has no translation for it.
        e.name = ru.value(en, en);
        // Entries without a numeric code are dropped.
        if (!e.numeric.isEmpty())
            out << e;
    }
    return out;
}
} // namespace

QList<IsoEntry> isoCountries(const QString &jsonDir, const QString &localeDir)
{
    return read(jsonDir, localeDir, "iso_3166-1.json", "3166-1", "alpha_2", "iso_3166-1");
}

QList<IsoEntry> isoCurrencies(const QString &jsonDir, const QString &localeDir)
{
    return read(jsonDir, localeDir, "iso_4217.json", "4217", "alpha_3", "iso_4217");
}

} // namespace velaris::server
