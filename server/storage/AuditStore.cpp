/*
 * Reads the audit log and the declarations through bound, parameterised SQL. auditSearchSql turns
 * an AuditFilter into one statement plus its values, in matching order. visitAudit runs that
 * statement and hands each row to a callback as it is read. searchAudit collects those rows into a
 * list. userHasHistory looks for a user's id in the audit log, then among the declarations'
 * inspectors. searchZeroPeriod builds its own filtered, limited query over the active declarations
 * whose srch_type is 2.
 */
#include "storage/AuditStore.h"

#include "storage/Db.h"

namespace velaris::server {

// Each set filter appends one "?" fragment and pushes its value at the same moment, so the values
// stay in placeholder order; the paging values go last to match LIMIT ? OFFSET ?.
QString auditSearchSql(const AuditFilter &f, QVariantList *values)
{
    // Fixed fragments only; every value is bound.
    QStringList where;
    if (f.userId) {
        where << QStringLiteral("a.user_id = ?");
        *values << f.userId;
    }
    if (!f.fromUtc.isEmpty()) {
        where << QStringLiteral("a.at >= ?");
        *values << f.fromUtc;
    }
    if (!f.tillUtc.isEmpty()) {
        where << QStringLiteral("a.at < ?");
        *values << f.tillUtc;
    }
    if (!f.action.isEmpty()) {
        where << QStringLiteral("a.action = ?");
        *values << f.action;
    }
    if (!f.codeInspection.isEmpty()) {
        where << QStringLiteral("a.code_inspection = ?");
        *values << f.codeInspection;
    }
    if (f.declarationId) {
        where << QStringLiteral("a.declaration_id = ?");
        *values << f.declarationId;
    }
    // The scope is added on top of any exact codeInspection filter. An exact code outside the
    // scope therefore yields no rows. Prefix compares only the first character of the inspection
    // code.
    switch (f.scope.kind) {
    case InspectionScope::Kind::All:
        break;
    case InspectionScope::Kind::Prefix:
        where << QStringLiteral("substr(a.code_inspection, 1, 1) = ?");
        *values << f.scope.value;
        break;
    case InspectionScope::Kind::Exact:
        where << QStringLiteral("a.code_inspection = ?");
        *values << f.scope.value;
        break;
    }
    // The LEFT JOIN keeps audit rows whose user_id matches no user; only the user columns of those
    // rows lack data.
    QString sql = QStringLiteral("SELECT a.id, a.at, a.user_id, u.user_name, u.surname, u.name, u.second_name,"
                                 " a.code_inspection, a.action, a.declaration_id, a.object_type, a.object_id, a.details"
                                 " FROM audit a LEFT JOIN users u ON u.id = a.user_id");
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // a.id DESC breaks ties between rows with the same timestamp, so page boundaries stay stable.
    sql += QStringLiteral(" ORDER BY a.at DESC, a.id DESC LIMIT ? OFFSET ?");
    // pageSize is clamped to 1..5000, and a page below 1 counts as the first. For page 3 with size
    // 500 this gives LIMIT 500 OFFSET 1000. The offset is computed in qint64 so a huge page number
    // cannot overflow int.
    const int size = qBound(1, f.pageSize, 5000);
    *values << size << qint64(qMax(0, f.page - 1)) * size;
    return sql;
}

void visitAudit(const AuditFilter &f, const std::function<void(const AuditRow &)> &visit)
{
    QVariantList values;
    Query q(auditSearchSql(f, &values));
    q.bindAll(values).exec();
    // One row object is reused and every field is overwritten on each pass; visitors that keep a
    // row must copy it, as searchAudit does.
    AuditRow r;
    while (q.next()) {
        r.id = q.i64(0);
        r.at = q.str(1);
        r.userId = q.i64(2);
        r.userName = q.str(3);
        r.surname = q.str(4);
        r.name = q.str(5);
        r.secondName = q.str(6);
        r.codeInspection = q.str(7);
        r.action = q.str(8);
        r.declarationId = q.i64(9);
        r.objectType = q.str(10);
        r.objectId = q.i64(11);
        r.details = q.str(12);
        visit(r);
    }
}

QList<AuditRow> searchAudit(const AuditFilter &f)
{
    QList<AuditRow> out;
    visitAudit(f, [&out](const AuditRow &r) { out << r; });
    return out;
}

bool userHasHistory(qint64 userId)
{
    // The audit table is checked first and a hit returns at once; LIMIT 1 stops each lookup at the
    // first match.
    Query a(QStringLiteral("SELECT 1 FROM audit WHERE user_id = ? LIMIT 1"));
    a.bind(userId).exec();
    if (a.next())
        return true;
    Query d(QStringLiteral("SELECT 1 FROM declarations WHERE inspector_id = ? LIMIT 1"));
    d.bind(userId).exec();
    return d.next();
}

} // namespace velaris::server

namespace velaris::server {

QList<ZeroPeriodRow> searchZeroPeriod(const ZeroPeriodFilter &f)
{
    // The two fixed conditions mean the WHERE clause is never empty, so "WHERE %1" is always valid
    // SQL.
    QStringList where{QStringLiteral("srch_type = 2"), QStringLiteral("active = 1")};
    QVariantList values;
    // Keeps each fragment and its value appended together, so the placeholders and the values
    // cannot drift apart.
    const auto add = [&](const char *fragment, const QVariant &v) {
        where << QLatin1String(fragment);
        values << v;
    };
    if (!f.codeInspection.isEmpty())
        add("code_inspection = ?", f.codeInspection);
    if (!f.sellerInn.isEmpty())
        add("p1_seller_inn = ?", f.sellerInn);
    if (!f.fromIso.isEmpty())
        add("receipt_date >= ?", f.fromIso);
    if (!f.tillIso.isEmpty())
        add("receipt_date <= ?", f.tillIso);
    if (!f.status.isEmpty())
        add("status = ?", f.status);
    if (f.scope.kind == InspectionScope::Kind::Prefix)
        add("substr(code_inspection, 1, 1) = ?", f.scope.value);
    else if (f.scope.kind == InspectionScope::Kind::Exact)
        add("code_inspection = ?", f.scope.value);
    // The limit is clamped to 1..100000 and appended last because LIMIT ? is the statement's final
    // placeholder.
    values << qBound(1, f.limit, 100000);
    Query q(QStringLiteral("SELECT id, code_inspection, document_number, p1_seller_inn, p1_01_seller_name, p1_buyer_inn,"
                           " p1_02_buyer_name, receipt_date, status, currency, nds0_base_c, nds_sum_c, zero_admitted"
                           " FROM declarations WHERE %1 ORDER BY receipt_date DESC, id DESC LIMIT ?")
                .arg(where.join(QStringLiteral(" AND "))));
    q.bindAll(values).exec();
    QList<ZeroPeriodRow> out;
    while (q.next()) {
        ZeroPeriodRow r;
        r.id = q.i64(0);
        r.codeInspection = q.str(1);
        r.documentNumber = q.str(2);
        r.sellerInn = q.str(3);
        r.sellerName = q.str(4);
        r.buyerInn = q.str(5);
        r.buyerName = q.str(6);
        r.receiptDate = q.str(7);
        r.status = q.str(8);
        r.currency = q.str(9);
        r.zeroBaseCents = q.i64(10);
        r.ndsSumCents = q.i64(11);
        r.zeroAdmitted = q.i64(12) != 0;
        out << r;
    }
    return out;
}

} // namespace velaris::server
