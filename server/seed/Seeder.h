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
    // Users created now, with their generated passwords (shown once, stored hashed).
    QList<QPair<QString, QString>> newUsers;
};

// Fills whatever is still empty; running it again changes nothing.
SeedResult seedBaseData();
// The block printed once to standard output.
QString passwordsBlock(const SeedResult &r);

// The district inspections of the seed (declarations are spread over them).
QStringList seededDistricts();

// The seeded exchange rate of a currency on a date (the same curve the
// exchange-rate book is filled from); empty for an unknown currency.
QString seedRate(const QString &code, const QDate &date, int *units);

} // namespace velaris::server
