#pragma once
// The data a new server starts with: settings, inspections, users for each
// role, reference books, exchange rates and the minimal document descriptor.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QDate>

namespace velaris::server {

struct SeedResult {
    // Users created now, with their generated passwords (stored hashed; the
    // passwords go only to a file the server's user alone may read).
    QList<QPair<QString, QString>> newUsers;
    bool firstAdministrator = false; // the one administrator of a new database
};

// Fills whatever is still empty; running it again changes nothing. With
// demoUsers the demo users of every role are made; otherwise a database
// without any user gets one administrator ("admin", central level) who must
// change the password at the first sign-in.
SeedResult seedBaseData(bool demoUsers);
// Writes "  user  password" lines of the new users to the file (mode 0600,
// appended). false with *error when the file cannot be written so.
bool writePasswordFile(const QString &path, const SeedResult &r, QString *error);

// The district inspections of the seed (declarations are spread over them).
QStringList seededDistricts();

// The seeded exchange rate of a currency on a date (the same curve the
// exchange-rate book is filled from); empty for an unknown currency.
QString seedRate(const QString &code, const QDate &date, int *units);
// The first day of the seeded exchange-rate book.
QDate firstSeededRateDay();

} // namespace velaris::server
