#pragma once
// Exchange rates loaded by an administrator from a CSV file
// (velaris-server --import-rates FILE): one rate a line, "code;date;rate;units"
// (a comma may separate the fields instead, the rate then with a point), an
// optional header line "code;...", empty lines skipped. Every row is checked
// before anything is stored; one bad row refuses the whole file.
#include "storage/MiscStore.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace velaris::server {

struct RateImportResult {
    QList<RateRecord> rates;   // dates "yyyy-MM-dd", rates with a point
    QString error;             // "Строка N: ..." when the file is refused
    bool ok() const { return error.isEmpty(); }
};

// Reads and checks the file's bytes (UTF-8, with or without a byte order mark).
RateImportResult parseRatesCsv(const QByteArray &bytes);

// Stores the rates in one transaction: a rate of a currency and day already
// kept is replaced. Returns how many rows were stored.
int storeImportedRates(const QList<RateRecord> &rates);

} // namespace velaris::server
