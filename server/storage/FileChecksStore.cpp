/*
 * Serves the file-loading checks with plain lookups: a duplicate search by buyer, seller, tax
 * total and acceptance month, plus reads and writes of the unreliable_payers register.
 */
#include "storage/FileChecksStore.h"

#include "storage/Db.h"

namespace velaris::server {

// Runs one query per month, in the order given. The first month with a match returns its lowest
// id, and an empty list returns nothing. substr(…, 1, 7) cuts "yyyy-MM-dd" to "yyyy-MM" for the
// comparison.
std::optional<qint64> duplicateByDetails(const QString &buyerInn, const QString &sellerInn, qint64 taxTotalCents,
                                         const QStringList &acceptMonths)
{
    for (const QString &month : acceptMonths) {
        Query q(QStringLiteral("SELECT d.id FROM declarations d WHERE d.p1_buyer_inn = ? AND d.p1_seller_inn = ?"
                               " AND d.nds_sum_c + d.excise_sum_c = ? AND d.srch_type = 1 AND d.active = 1"
                               " AND EXISTS (SELECT 1 FROM decl_items i WHERE i.decl_id = d.id"
                               " AND substr(i.accepting_date, 1, 7) = ?) ORDER BY d.id LIMIT 1"));
        q.bind(buyerInn).bind(sellerInn).bind(taxTotalCents).bind(month).exec();
        if (q.next())
            return q.i64(0);
    }
    return std::nullopt;
}

QList<UnreliablePayer> unreliablePayers(const QStringList &inns)
{
    QList<UnreliablePayer> out;
    QStringList seen;
    for (const QString &inn : inns) {
        // Empty and repeated numbers are skipped, so ["A", "A", ""] queries once. Numbers absent
        // from the register add no row, and the output follows the order in which numbers first
        // appear.
        if (inn.isEmpty() || seen.contains(inn))
            continue;
        seen << inn;
        Query q(QStringLiteral("SELECT inn, name, reason_code FROM unreliable_payers WHERE inn = ?"));
        q.bind(inn).exec();
        if (q.next())
            out.append({q.str(0), q.str(1), q.str(2)});
    }
    return out;
}

void putUnreliablePayer(const UnreliablePayer &payer, const QString &sinceIso)
{
    // Deleting first makes the insert replace any earlier row for this number.
    Query(QStringLiteral("DELETE FROM unreliable_payers WHERE inn = ?")).bind(payer.inn).exec();
    Query(QStringLiteral("INSERT INTO unreliable_payers (inn, name, reason_code, since) VALUES (?, ?, ?, ?)"))
        .bind(payer.inn)
        .bind(payer.name)
        .bind(payer.reason)
        .bind(sinceIso)
        .exec();
}

int unreliablePayerCount()
{
    Query q(QStringLiteral("SELECT COUNT(*) FROM unreliable_payers"));
    q.exec();
    return q.next() ? int(q.i64(0)) : 0;
}

} // namespace velaris::server
