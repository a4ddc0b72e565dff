#pragma once
// Countries and currencies from the iso-codes data of the system, with their
// Russian names from the gettext catalogues that come with it.
#include <QHash>
#include <QList>
#include <QString>

namespace velaris::server {

// Reads a gettext .mo catalogue into msgid -> msgstr; empty when the file is
// missing or not a catalogue.
QHash<QString, QString> readMoCatalogue(const QString &path);

struct IsoEntry {
    QString numeric, alpha, name; // name in Russian when translated, else English
};
// iso-codes folder defaults to /usr/share/iso-codes/json and /usr/share/locale.
QList<IsoEntry> isoCountries(const QString &jsonDir = {}, const QString &localeDir = {});
QList<IsoEntry> isoCurrencies(const QString &jsonDir = {}, const QString &localeDir = {});

} // namespace velaris::server
