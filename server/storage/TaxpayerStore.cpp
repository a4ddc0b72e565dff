/*
 * Validates and completes Belarusian UNP numbers and reads and writes the taxpayers table. The UNP
 * check weighs the first eight digits, takes the sum modulo 11 and compares the result with the
 * ninth digit. searchTaxpayers builds its WHERE clause only from the non-empty filter fields,
 * always limited to one country, and binds every value as a parameter.
 */
#include "storage/TaxpayerStore.h"

#include "storage/Db.h"

namespace velaris::server {

namespace {

constexpr int kUnpWeights[8] = {29, 23, 19, 17, 13, 7, 5, 3};

int checkDigit(const QString &firstEight)
{
    int sum = 0;
    for (int i = 0; i < 8; ++i)
        sum += (firstEight.at(i).unicode() - u'0') * kUnpWeights[i];
    // The result is 0 to 10. Example "10000000": 1*29 = 29, and 29 % 11 = 7, so the UNP is
    // "100000007".
    return sum % 11;
}

bool allDigits(const QString &s)
{
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    // An empty string does not count as digits.
    return !s.isEmpty();
}

// A pattern of the user's: "%" stays the wildcard; "_" and the escape
// character are matched as themselves.
QString likePattern(const QString &text)
{
    QString out;
    for (QChar c : text) {
        // "!" is the ESCAPE character of the LIKE clauses below, so a literal "!" or "_" gets it
        // as a prefix while "%" stays a wildcard. Example: "A_1%" becomes "A!_1%".
        if (c == u'!' || c == u'_')
            out += u'!';
        out += c;
    }
    return out;
}

} // namespace

bool ValidBelarusianUnp(const QString &unp)
{
    if (unp.size() != 9 || !allDigits(unp))
        return false;
    const int check = checkDigit(unp.left(8));
    // A remainder of 10 has no digit, so those eight digits never form a valid number.
    return check < 10 && unp.at(8) == QChar(u'0' + check);
}

QString BelarusianUnpWithCheckDigit(QString firstEight)
{
    // Longer input is cut to eight characters; shorter input returns an empty string.
    firstEight = firstEight.left(8);
    if (firstEight.size() != 8 || !allDigits(firstEight))
        return {};
    for (int step = 0; step < 10; ++step) {
        const int check = checkDigit(firstEight);
        if (check < 10)
            return firstEight + QChar(u'0' + check);
        // Only the weight-3 digit changes, so its ten values give ten different remainders and at
        // most one of them is 10. Example "00000020": 2*5 = 10, so the digit becomes 1, the sum is
        // 13, 13 % 11 = 2, and the result is "000000212".
        firstEight[7] = QChar(u'0' + (firstEight.at(7).unicode() - u'0' + 1) % 10);
    }
    return {};
}

bool addTaxpayer(const TaxpayerRecord &r)
{
    Query q(QStringLiteral("INSERT INTO taxpayers (unp, country_code, name, name_uc, address, code_inspection, status)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (unp, country_code) DO NOTHING"));
    // name_uc keeps the upper-cased name, which lets the name search ignore letter case.
    q.bindAll({r.unp, r.countryCode, r.name, r.name.toUpper(), r.address, r.codeInspection, r.status}).exec();
    // ON CONFLICT DO NOTHING leaves zero affected rows when the number already exists for the
    // country.
    return q.numRowsAffected() > 0;
}

QList<TaxpayerRecord> searchTaxpayers(const TaxpayerSearch &s)
{
    QStringList where{QStringLiteral("country_code = ?")};
    QVariantList values{s.countryCode};
    if (!s.unp.isEmpty()) {
        // A "%" in the number switches from an exact match to LIKE.
        if (s.unp.contains(u'%')) {
            where << QStringLiteral("unp LIKE ? ESCAPE '!'");
            values << likePattern(s.unp);
        } else {
            where << QStringLiteral("unp = ?");
            values << s.unp;
        }
    }
    if (!s.name.isEmpty()) {
        where << QStringLiteral("name_uc LIKE ? ESCAPE '!'");
        // Both the stored and the typed names are upper-cased, and "%" on each side lets the text
        // match anywhere in the name.
        values << QStringLiteral("%") + likePattern(s.name.toUpper()) + QStringLiteral("%");
    }
    if (!s.codeInspection.isEmpty()) {
        where << QStringLiteral("code_inspection = ?");
        values << s.codeInspection;
    }
    if (!s.area.isEmpty()) {
        where << QStringLiteral("substr(code_inspection, 1, 1) = ?");
        // Only the first character of area is compared.
        values << s.area.left(1);
    }
    Query q(QStringLiteral("SELECT unp, country_code, name, address, code_inspection, status FROM taxpayers WHERE ")
            + where.join(QStringLiteral(" AND ")) + QStringLiteral(" ORDER BY unp LIMIT ?"));
    // A zero or negative limit still returns up to one row.
    values << qMax(1, s.limit);
    q.bindAll(values).exec();
    QList<TaxpayerRecord> out;
    while (q.next())
        out.append({q.str(0), q.str(1), q.str(2), q.str(3), q.str(4), q.str(5)});
    return out;
}

int taxpayerCount()
{
    Query q(QStringLiteral("SELECT COUNT(*) FROM taxpayers"));
    q.exec();
    return q.next() ? int(q.i64(0)) : 0;
}

} // namespace velaris::server
