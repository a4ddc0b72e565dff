/*
 * Loads the payment documents of a bank file, searches them, soft-deletes one and lists them
 * joined with the declarations their links cover. The search filters are built as parallel lists
 * of SQL fragments and bound values, joined with AND. The list of values must stay in the same
 * order as the placeholders. Every query reads the same fixed column list, with the free remainder
 * computed from the links, through one row reader. The import and the deletion each run in one
 * transaction with one audit row. On PostgreSQL they take explicit locks so that concurrent
 * imports, links and deletions take turns.
 */
#include "storage/PaymentDocStore.h"

#include "storage/Db.h"

#include <QSet>

namespace velaris::server {

namespace {

// The key of the lock that makes two payment imports take turns on PostgreSQL
// (on SQLite the write transaction does).
constexpr qint64 kImportLockKey = 0x56454c5041594d54; // "VELPAYMT"

// The escape character is doubled first so the escapes added next are not themselves escaped
// again: "5_%" becomes "5!_!%".
QString likeEscape(QString v)
{
    v.replace(QLatin1Char('!'), QStringLiteral("!!")).replace(QLatin1Char('%'), QStringLiteral("!%")).replace(QLatin1Char('_'), QStringLiteral("!_"));
    return v;
}

// A comma-separated list of n placeholders: 3 gives "?,?,?". Callers use it only for non-empty
// lists, so it never yields an empty IN ().
QString placeholders(qsizetype n)
{
    QStringList q;
    for (qsizetype i = 0; i < n; ++i)
        q << QStringLiteral("?");
    return q.join(QLatin1Char(','));
}

// An inspection code column against the caller's scope.
QString scopeTest(const QString &column, const InspectionScope &scope, QVariantList &values)
{
    switch (scope.kind) {
    case InspectionScope::Kind::All:
        return QStringLiteral("1 = 1");
    case InspectionScope::Kind::Prefix:
        // The prefix becomes a LIKE pattern with its own wildcards escaped: the value "12" binds
        // "12%", while "1_" binds "1!_%" and matches only a literal underscore.
        values << likeEscape(scope.value) + QLatin1Char('%');
        return column + QStringLiteral(" LIKE ? ESCAPE '!'");
    case InspectionScope::Kind::Exact:
        values << scope.value;
        return column + QStringLiteral(" = ?");
    }
    return QStringLiteral("1 = 0");
}

// The document's own inspection, or for a document without one the
// inspections of its payer's declarations.
QString docInScope(const InspectionScope &scope, QVariantList &values)
{
    // With no restriction the condition is always true and nothing is bound; otherwise two tests
    // are built, each appending its own value.
    if (scope.kind == InspectionScope::Kind::All)
        return QStringLiteral("1 = 1");
    // The values are appended in the order own, then payer, which is the order their placeholders
    // appear in the returned text.
    QString own = scopeTest(QStringLiteral("d.code_inspection"), scope, values);
    QString payer = scopeTest(QStringLiteral("x.code_inspection"), scope, values);
    return QStringLiteral("(%1 OR (d.code_inspection IS NULL AND EXISTS (SELECT 1 FROM declarations x"
                          " WHERE x.p1_buyer_inn = d.payer_unp AND %2)))")
        .arg(own, payer);
}

// Holds the WHERE fragments and their bound values in matching order; it always holds at least the
// scope fragment, so text() is never empty.
struct Where {
    QStringList parts;
    QVariantList values;
    QString text() const { return parts.join(QStringLiteral(" AND ")); }
};

// The order of the pushes below is the order of the placeholders in text(); a new filter must push
// its SQL and its values together.
Where searchWhere(const PaymentDocSearch &s)
{
    Where w;
    w.parts << docInScope(s.scope, w.values);
    auto add = [&](const QString &sql, const QVariant &v) {
        w.parts << sql;
        w.values << v;
    };
    if (!s.fileName.isEmpty())
        add(QStringLiteral("d.file_name = ?"), s.fileName);
    if (!s.docNumber.isEmpty())
        add(QStringLiteral("d.doc_number = ?"), s.docNumber);
    if (!s.payerUnp.isEmpty())
        add(QStringLiteral("d.payer_unp = ?"), s.payerUnp);
    // doc_number_n is NULL for non-numeric numbers, so a number bound excludes those documents.
    if (s.numberFrom)
        add(QStringLiteral("d.doc_number_n >= ?"), *s.numberFrom);
    if (s.numberTill)
        add(QStringLiteral("d.doc_number_n <= ?"), *s.numberTill);
    if (s.sumFrom)
        add(QStringLiteral("d.amount_c >= ?"), *s.sumFrom);
    if (s.sumTill)
        add(QStringLiteral("d.amount_c <= ?"), *s.sumTill);
    if (!s.recordFrom.isEmpty())
        add(QStringLiteral("d.record_date >= ?"), s.recordFrom);
    if (!s.recordTill.isEmpty())
        add(QStringLiteral("d.record_date <= ?"), s.recordTill);
    if (!s.paymentTypes.isEmpty()) {
        // One placeholder is added for each code, followed by that code's value.
        w.parts << QStringLiteral("d.payment_type IN (%1)").arg(placeholders(s.paymentTypes.size()));
        for (const QString &t : s.paymentTypes)
            w.values << t;
    }
    if (!s.inspections.isEmpty()) {
        w.parts << QStringLiteral("d.code_inspection IN (%1)").arg(placeholders(s.inspections.size()));
        for (const QString &t : s.inspections)
            w.values << t;
    }
    return w;
}

// The column at index 19 is the free remainder: the amount minus the doc_sum_c of all the
// document's links. For an amount of 10000 with links of 3000 and 2000 it is 5000. readRow reads
// these 23 columns by position.
const char *kColumns =
    "d.id, d.payer_unp, d.successor_unp, d.doc_number, d.doc_date, d.receipt_date, d.charge_off_date, d.payment_type,"
    " d.penalty, d.cur_code, d.amount_c, d.nds_c, d.payment_code, d.bank_code, d.account, d.budget_account,"
    " d.debitor_unp, d.purpose, d.pa,"
    " d.amount_c - COALESCE((SELECT SUM(l.doc_sum_c) FROM payment_links l WHERE l.payment_doc_id = d.id), 0),"
    " d.file_name, d.record_date, d.code_inspection";

// Indexes follow kColumns exactly; paymentDocsWithDeclarations reads its extra columns from index
// 23 on.
PaymentDocRow readRow(const Query &q)
{
    PaymentDocRow r;
    r.id = q.i64(0);
    r.payerUnp = q.str(1);
    r.successorUnp = q.str(2);
    r.docNumber = q.str(3);
    r.docDate = q.str(4);
    r.receiptDate = q.str(5);
    r.chargeOffDate = q.str(6);
    r.paymentType = q.str(7);
    r.penalty = q.i64(8) != 0;
    r.curCode = q.str(9);
    r.amount = q.i64(10);
    r.nds = q.i64(11);
    r.paymentCode = q.str(12);
    r.bankCode = q.str(13);
    r.account = q.str(14);
    r.budgetAccount = q.str(15);
    r.debitorUnp = q.str(16);
    r.purpose = q.str(17);
    r.pa = q.i64(18) != 0;
    r.free = q.i64(19);
    r.fileName = q.str(20);
    r.recordDate = q.str(21);
    r.codeInspection = q.str(22);
    return r;
}

} // namespace

PaymentImportResult importPaymentDocs(const QList<PaymentDocRow> &docs, AuditEntry audit)
{
    PaymentImportResult result;
    Transaction tx;
    // pg_advisory_xact_lock holds until this transaction ends, so a second import waits here until
    // the first commits and then sees its rows.
    if (Db::isPostgres())
        Query(QStringLiteral("SELECT pg_advisory_xact_lock(?)")).bind(kImportLockKey).exec();
    // Both statements are prepared once for the whole file.
    Query known(QStringLiteral("SELECT 1 FROM payment_docs WHERE payer_unp = ? AND doc_number = ? AND doc_date = ?"
                               " AND amount_c = ? AND bank_code = ?"));
    // The pa column is written as the literal 1, so every imported document starts as not deleted.
    Query insert(QStringLiteral("INSERT INTO payment_docs (payer_unp, doc_number, doc_date, receipt_date, charge_off_date,"
                                " payment_type, penalty, cur_code, amount_c, nds_c, payment_code, bank_code, account,"
                                " budget_account, debitor_unp, purpose, pa, file_name, record_date, code_inspection,"
                                " doc_number_n) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,1,?,?,?,?)"));
    // Empty optional fields are stored as NULL.
    const auto orNull = [](const QString &v) { return v.isEmpty() ? QVariant() : QVariant(v); };
    for (qsizetype i = 0; i < docs.size(); ++i) {
        const PaymentDocRow &d = docs[i];
        // The duplicate lookup has no pa condition, so a document that was deleted still blocks a
        // reload. A repeat later in the same list is found too, because its earlier copy was
        // inserted in this transaction.
        known.bindAll({d.payerUnp, d.docNumber, d.docDate, d.amount, d.bankCode}).exec();
        const bool loadedBefore = known.next();
        // Closes the lookup's result before the insert runs, since the same prepared statements
        // are reused for every document.
        known.raw().finish();
        if (loadedBefore) {
            result.skipped << int(i);
            continue;
        }
        bool numeric = false;
        // A number such as "00123" is also stored as 123 in doc_number_n for range searches; "12A"
        // or a negative one gets NULL.
        const qint64 number = d.docNumber.toLongLong(&numeric);
        insert.bindAll({d.payerUnp, d.docNumber, d.docDate, d.receiptDate, orNull(d.chargeOffDate), d.paymentType,
                        d.penalty ? 1 : 0, d.curCode, d.amount, d.nds, orNull(d.paymentCode), d.bankCode,
                        orNull(d.account), orNull(d.budgetAccount), orNull(d.debitorUnp), orNull(d.purpose),
                        orNull(d.fileName), orNull(d.recordDate), orNull(d.codeInspection),
                        numeric && number >= 0 ? QVariant(number) : QVariant()})
            .exec();
        ++result.loaded;
    }
    // The file name is taken from the first document and cut to 200 characters. An empty list
    // still writes an audit row, with an empty file and zero counts.
    audit.details = QStringLiteral("file=%1 loaded=%2 skipped=%3").arg(docs.isEmpty() ? QString() : docs.first().fileName.left(200))
                        .arg(result.loaded).arg(result.skipped.size());
    writeAudit(audit);
    tx.commit();
    return result;
}

// Deleted documents are not excluded here. The limit is bound last because its placeholder follows
// every WHERE placeholder.
QList<PaymentDocRow> searchPaymentDocuments(const PaymentDocSearch &s)
{
    const Where w = searchWhere(s);
    Query q(QStringLiteral("SELECT %1 FROM payment_docs d WHERE %2 ORDER BY d.record_date DESC, d.id DESC LIMIT ?")
                .arg(QLatin1String(kColumns), w.text()));
    q.bindAll(w.values).bind(s.limit).exec();
    QList<PaymentDocRow> out;
    while (q.next())
        out << readRow(q);
    return out;
}

DocDeletion deletePaymentDocument(qint64 id, const InspectionScope &scope, AuditEntry audit)
{
    // Any return before commit leaves nothing changed.
    Transaction tx;
    // Links lock the document row before they take from it; so does this.
    if (Db::isPostgres()) {
        Query lock(QStringLiteral("SELECT id FROM payment_docs WHERE id = ? FOR UPDATE"));
        lock.bind(id).exec();
        // A missing id is reported as NotFound before the scope is checked.
        if (!lock.next())
            return DocDeletion::NotFound;
    }
    QVariantList values;
    const QString inScope = docInScope(scope, values);
    // The scope condition is evaluated as column 1 instead of filtering rows, so a document
    // outside the scope is told apart from a missing one. Its values are bound before the id
    // because its placeholders come first.
    Query q(QStringLiteral("SELECT d.pa, %1, (SELECT COUNT(*) FROM payment_links l WHERE l.payment_doc_id = d.id),"
                           " d.doc_number FROM payment_docs d WHERE d.id = ?")
                .arg(inScope));
    q.bindAll(values).bind(id).exec();
    if (!q.next())
        return DocDeletion::NotFound;
    // The checks run in a fixed order: scope, then already deleted, then linked. A deleted
    // document outside the scope therefore reports OtherInspection.
    if (!q.value(1).toBool())
        return DocDeletion::OtherInspection;
    if (q.i64(0) == 0)
        return DocDeletion::AlreadyDeleted;
    // Any link at all blocks the deletion, whatever its sum.
    if (q.i64(2) > 0)
        return DocDeletion::Linked;
    // The deletion only clears pa, so the row stays and still blocks a reimport of the same
    // document.
    Query(QStringLiteral("UPDATE payment_docs SET pa = 0 WHERE id = ?")).bind(id).exec();
    audit.objectType = QStringLiteral("payment_doc");
    audit.objectId = id;
    audit.details = QStringLiteral("payment=%1 number=%2").arg(id).arg(q.str(3).left(40));
    writeAudit(audit);
    tx.commit();
    return DocDeletion::Done;
}

// Only documents that are not deleted are listed. There is one row per link, and a document
// without links gives one row whose link and declaration columns are empty.
QList<PaydocListRow> paymentDocsWithDeclarations(const PaymentDocSearch &s)
{
    const Where w = searchWhere(s);
    Query q(QStringLiteral("SELECT %1, l.declaration_id, l.sum_c, x.p2_reg_num, x.p1_reg_date, x.status, x.currency"
                           " FROM payment_docs d LEFT JOIN payment_links l ON l.payment_doc_id = d.id"
                           " LEFT JOIN declarations x ON x.id = l.declaration_id"
                           " WHERE d.pa = 1 AND %2 ORDER BY d.receipt_date, d.id, l.id LIMIT ?")
                .arg(QLatin1String(kColumns), w.text()));
    // The limit counts joined rows, not documents: a document with three links uses three of them.
    q.bindAll(w.values).bind(s.limit).exec();
    QList<PaydocListRow> out;
    while (q.next()) {
        PaydocListRow r;
        r.doc = readRow(q);
        // The link and declaration columns follow the 23 document columns, at indexes 23 to 28.
        r.declarationId = q.i64(23);
        r.linkSum = q.i64(24);
        r.declNumber = q.str(25);
        r.declRegDate = q.str(26);
        r.declStatus = q.str(27);
        r.declCurrency = q.str(28);
        out << r;
    }
    return out;
}

} // namespace velaris::server
