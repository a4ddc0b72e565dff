/*
 * Two lookups over active declarations with srch_type 1, each returning the first row of its
 * ordering, or nothing.
 */
#include "storage/LogicStore.h"

#include "storage/Db.h"

namespace velaris::server {

std::optional<QString> buyerInspection(const QString &buyerInn)
{
    // The highest id counts as the latest.
    Query q(QStringLiteral("SELECT code_inspection FROM declarations WHERE p1_buyer_inn = ? AND srch_type = 1 AND active = 1"
                           " ORDER BY id DESC LIMIT 1"));
    q.bind(buyerInn).exec();
    if (!q.next())
        return std::nullopt;
    return q.str(0);
}

std::optional<qint64> duplicateDeclaration(const QString &buyerInn, const QString &number, const QString &isoDate,
                                           qint64 excludeId)
{
    // The lowest matching id is returned; excludeId only removes that one row from the candidates.
    Query q(QStringLiteral("SELECT id FROM declarations WHERE p1_buyer_inn = ? AND document_number = ? AND p1_reg_date = ?"
                           " AND srch_type = 1 AND active = 1 AND id <> ? ORDER BY id LIMIT 1"));
    q.bind(buyerInn).bind(number).bind(isoDate).bind(excludeId).exec();
    if (!q.next())
        return std::nullopt;
    return q.i64(0);
}

} // namespace velaris::server
