#pragma once
// The register of taxpayers: one row a payer of a country, by its number
// (the UNP of a Belarusian payer), with the name, address, status and the
// inspection that keeps the payer. Messages to payers are addressed by it.
#include <QList>
#include <QString>

namespace velaris::server {

struct TaxpayerRecord {
    QString unp;
    QString countryCode = QStringLiteral("112");
    QString name;
    QString address;
    QString codeInspection;
    QString status = QStringLiteral("1"); // "1" active
};

// Adds the payer unless the register has its number for the country already.
// True when added.
bool addTaxpayer(const TaxpayerRecord &r);

struct TaxpayerSearch {
    QString unp;             // exact, or with "%" as the wildcard
    QString name;            // part of the name, any letter case, "%" as the wildcard
    QString codeInspection;  // the inspection keeping the payer
    QString area;            // the region: the first character of the inspection code
    QString countryCode = QStringLiteral("112");
    int limit = 500;
};
// The payers that match, by number.
QList<TaxpayerRecord> searchTaxpayers(const TaxpayerSearch &s);
int taxpayerCount();

// A Belarusian UNP of nine digits is valid when its ninth digit is the check
// digit of the first eight (weights 29 23 19 17 13 7 5 3, modulo 11; a
// remainder of 10 gives no valid number).
bool ValidBelarusianUnp(const QString &unp);
// The nine-digit number of the eight first digits: their check digit appended,
// the eighth digit raised (round from 9 to 0) until a check digit exists.
QString BelarusianUnpWithCheckDigit(QString firstEight);

} // namespace velaris::server
