/*
 * Saves whole declarations, new or existing, makes partial changes to them, and hands out
 * registration mark numbers per inspection, each within one transaction. A save takes its policy
 * from the request's callbacks (decide, inScope, documentText), while this code fixes the order of
 * steps: lock the row, check scope and version, ask for a refusal, assign a mark, write the row,
 * items and document, then audit. documentColumns and kDocumentColumns list the same 34 columns in
 * the same order, and both the INSERT and the UPDATE depend on that match. A change rewrites only
 * the status and id_in_file columns and passes the source marks to rewriteDocument. An early
 * return leaves the Transaction uncommitted, which rolls back everything, including a mark number
 * taken from the counter.
 */
#include "storage/DeclSave.h"

#include "storage/Db.h"
#include "storage/MiscStore.h"

#include <QDateTime>

namespace velaris::server {

namespace {

QVariant orNull(const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); }

// Pads to at least seven digits with zeros; 42 gives "0000042".
QString markText(qint64 number) { return QStringLiteral("%1").arg(number, 7, 10, QLatin1Char('0')); }

QString now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate); }

// Counts the items whose rate text is not exactly "20": items at 20, 10 and 0 give 2.
int uncommonRateItems(const DeclRecord &d)
{
    int n = 0;
    for (const DeclItemRecord &it : d.items)
        n += it.ndsPerc != QLatin1String("20") ? 1 : 0;
    return n;
}

// The stored row a save or a change starts from, locked until the commit
// (PostgreSQL; on SQLite the transaction holds the write lock from its start).
struct StoredRow {
    DeclState state;
    QString markNum, markDate;
};

std::optional<StoredRow> lockRow(qint64 id)
{
    // FOR UPDATE keeps other PostgreSQL transactions off the row until the commit. The row is read
    // here so that scope, version and refusal are decided on the locked state.
    Query q(QStringLiteral("SELECT id, code_inspection, status, present_type, row_version, p2_reg_num, p2_reg_date"
                           " FROM declarations WHERE id = ?")
            + (Db::isPostgres() ? QStringLiteral(" FOR UPDATE") : QString()));
    q.bind(id).exec();
    if (!q.next())
        return std::nullopt;
    StoredRow r{DeclState{q.i64(0), q.str(1), q.str(2), q.str(3), q.i64(4)}, q.str(5), q.str(6)};
    // Releases the result set while keeping the lock, so the connection can run the following
    // statements.
    q.raw().finish();
    return r;
}

void insertItems(qint64 id, const DeclRecord &d)
{
    // One prepared statement is reused for every item; an empty accepting date is stored as NULL.
    Query item(QStringLiteral("INSERT INTO decl_items (decl_id, ord, tnved, name, accepting_date, nds_perc) VALUES (?,?,?,?,?,?)"));
    for (const DeclItemRecord &it : d.items)
        item.bindAll({id, it.ord, it.tnved, it.name, orNull(it.acceptingDate), it.ndsPerc}).exec();
}

// The columns a save takes from the document, in the order of the statements below.
QVariantList documentColumns(const DeclRecord &d)
{
    // Each entry here must stay in the same position as its name in kDocumentColumns. The
    // upper-cased names fill the seller_name_uc and buyer_name_uc columns, and n_items is the item
    // count.
    return {d.versionReasonId, d.documentNumber, orNull(d.p1RegDate), d.currency, d.sellerInn, d.sellerName,
            d.sellerName.toUpper(), d.sellerCountry, d.buyerInn, d.buyerName, d.buyerName.toUpper(), d.buyerCountry,
            d.contractNum, orNull(d.contractDate), orNull(d.p3SellerInn), orNull(d.p3BuyerInn), d.hasSect3 ? 1 : 0,
            d.nSheets, int(d.items.size()), d.reducedRate ? 1 : 0, orNull(d.p2InspectorName), orNull(d.p2BossName),
            orNull(d.prevMarkNum), orNull(d.prevMarkDate), d.ndsBase, d.nds20Base, d.nds10Base, d.nds0Base, d.exciseSum,
            d.ndsSum, d.nds20Sum, d.nds10Sum, d.price933, uncommonRateItems(d)};
}

const char *const kDocumentColumns =
    "version_reason_id, document_number, p1_reg_date, currency, p1_seller_inn, p1_01_seller_name, seller_name_uc,"
    " p1_03_seller_country_code, p1_buyer_inn, p1_02_buyer_name, buyer_name_uc, p1_04_buyer_country_code,"
    " p1_05_contract_num, p1_05_contract_date, p3_seller_inn, p3_buyer_inn, has_sect3, n_sheets, n_items,"
    " nds_reduced_rate, p2_inspector_name, p2_boss_name, prev_mark_num, prev_mark_date, nds_base_c, nds20_base_c,"
    " nds10_base_c, nds0_base_c, excise_sum_c, nds_sum_c, nds20_sum_c, nds10_sum_c, price933_c, uncommon_rate_items";

QString placeholders(int n)
{
    // Builds a list of n comma-separated markers, so 3 gives "?,?,?" and 0 gives an empty string.
    QString s;
    for (int i = 0; i < n; ++i)
        s += i ? QStringLiteral(",?") : QStringLiteral("?");
    return s;
}

QString assignments(const char *columns)
{
    // Splits the column list on commas and trims each name, so "a, b" becomes "a = ?, b = ?".
    QStringList out;
    for (const QString &c : QString::fromLatin1(columns).split(u','))
        out << c.trimmed() + QStringLiteral(" = ?");
    return out.join(QStringLiteral(", "));
}

} // namespace

qint64 nextMarkNumber(const QString &codeInspection)
{
    // The first use of an inspection's counter starts after the marks it has:
    // 7-digit numbers, the form the search compares them in.
    Query q(QStringLiteral("SELECT last_num FROM mark_counters WHERE code_inspection = ?"));
    // Runs inside the caller's transaction, so the counter step is undone when the save rolls
    // back.
    q.bind(codeInspection).exec();
    const bool known = q.next();
    q.raw().finish();
    if (!known) {
        // All the numbers compared have seven digits, so the text MAX agrees with the numeric one.
        // If "0000120" is the highest, the counter starts at 120 and the next save gets 121. With
        // no marks at all, NULL reads as 0 and the first mark is 1.
        Query high(QStringLiteral("SELECT MAX(p2_reg_num) FROM declarations WHERE code_inspection = ? AND LENGTH(p2_reg_num) = 7"));
        high.bind(codeInspection).exec();
        const qint64 start = high.next() ? high.str(0).toLongLong() : 0;
        high.raw().finish();
        // DO NOTHING lets a counter that another process seeded in the meantime stand; the UPDATE
        // below raises whichever row is there.
        Query(QStringLiteral("INSERT INTO mark_counters (code_inspection, last_num) VALUES (?, ?) ON CONFLICT (code_inspection) DO NOTHING"))
            .bind(codeInspection)
            .bind(start)
            .exec();
    }
    // One statement raises and reads: under PostgreSQL the row stays locked
    // until the commit, so two saves of one inspection never take one number.
    Query next(QStringLiteral("UPDATE mark_counters SET last_num = last_num + 1 WHERE code_inspection = ? RETURNING last_num"));
    next.bind(codeInspection).exec();
    // No row here means the counter is still missing after the seeding above, and the save fails
    // with DbError.
    if (!next.next())
        throw DbError("no registration mark counter");
    const qint64 n = next.i64(0);
    next.raw().finish();
    return n;
}

void raiseMarkCounters()
{
    Transaction tx;
    // Collects every result first and finishes the query before any write on the same connection.
    Query high(QStringLiteral("SELECT code_inspection, MAX(p2_reg_num) FROM declarations WHERE LENGTH(p2_reg_num) = 7"
                              " GROUP BY code_inspection"));
    high.exec();
    QList<QPair<QString, qint64>> highest;
    while (high.next())
        highest.append({high.str(0), high.str(1).toLongLong()});
    high.raw().finish();
    for (const auto &[code, number] : highest) {
        // Raises each counter to at least the highest stored mark and never lowers one: a counter
        // at 150 with a highest mark of 130 stays at 150, and a missing counter is inserted at
        // 130.
        Query(QStringLiteral("INSERT INTO mark_counters (code_inspection, last_num) VALUES (?, ?) ON CONFLICT (code_inspection)"
                             " DO UPDATE SET last_num = CASE WHEN mark_counters.last_num < excluded.last_num"
                             " THEN excluded.last_num ELSE mark_counters.last_num END"))
            .bind(code)
            .bind(number)
            .exec();
    }
    tx.commit();
}

DeclSaveResult saveDeclarationRecord(const DeclSaveRequest &in)
{
    DeclSaveResult out;
    const DeclRecord &d = *in.columns;
    Transaction tx;
    DeclMarks &marks = out.marks;
    marks.status = in.newStatus;
    if (in.id == 0) {
        // A new declaration is judged on a made-up state: id 0, an empty status, present type "1"
        // and version 0. A non-empty answer is the refusal text.
        const QString refusal = in.decide(DeclState{0, in.codeInspection, QString(), QStringLiteral("1"), 0});
        if (!refusal.isEmpty()) {
            out.outcome = DeclSaveResult::Outcome::Refused;
            out.refusal = refusal;
            return out;
        }
        // Entered by the inspector: on paper, received today, in the inspection's own review.
        marks.codeInspection = in.codeInspection;
        marks.presentType = QStringLiteral("1");
        // The mark is taken inside the transaction, so a failure further on gives the number back
        // with the rollback.
        marks.markNum = markText(nextMarkNumber(in.codeInspection));
        marks.markDate = in.today.toString(Qt::ISODate);
        // These eleven values line up with the eleven fixed columns of the INSERT below, and the
        // document's 34 follow them, giving 45 markers.
        QVariantList values{in.codeInspection, 1, in.newStatus, 1, marks.presentType, in.today.toString(Qt::ISODate),
                            in.withErrors ? 1 : 0, marks.markNum, marks.markDate, in.userId, now()};
        values << documentColumns(d);
        Query q(QStringLiteral("INSERT INTO declarations (code_inspection, srch_type, status, active, present_type, receipt_date,"
                               " has_errors, p2_reg_num, p2_reg_date, inspector_id, updated_at, %1) VALUES (%2) RETURNING id")
                    .arg(QLatin1String(kDocumentColumns), placeholders(int(values.size()))));
        q.bindAll(values).exec();
        if (!q.next())
            throw DbError("no id returned for a new declaration");
        marks.id = q.i64(0);
        q.raw().finish();
        out.rowVersion = 1;
        insertItems(marks.id, d);
        // documentText receives the marks after the id and mark are set, so the stored text can
        // carry them.
        Query(QStringLiteral("INSERT INTO decl_documents (decl_id, document) VALUES (?,?)"))
            .bind(marks.id)
            .bind(in.documentText(marks))
            .exec();
    } else {
        const std::optional<StoredRow> row = lockRow(in.id);
        // Another inspection's declaration is answered like a missing one.
        if (!row || !in.inScope(row->state.codeInspection))
            return out;
        // Without an expected version the check is skipped and the row's current version is used.
        if (in.expectedVersion && *in.expectedVersion != row->state.rowVersion) {
            out.outcome = DeclSaveResult::Outcome::Conflict;
            return out;
        }
        const QString refusal = in.decide(row->state);
        if (!refusal.isEmpty()) {
            out.outcome = DeclSaveResult::Outcome::Refused;
            out.refusal = refusal;
            return out;
        }
        marks.id = in.id;
        marks.codeInspection = row->state.codeInspection;
        marks.presentType = row->state.presentType;
        marks.markNum = row->markNum;
        marks.markDate = row->markDate;
        if (marks.markNum.isEmpty()) {
            // A stored declaration never registered gets its mark with its first save.
            marks.markNum = markText(nextMarkNumber(row->state.codeInspection));
            marks.markDate = in.today.toString(Qt::ISODate);
        }
        // Five fixed values, then the 34 document columns, then the id and version for the WHERE,
        // the same order as the statement's markers.
        QVariantList values{in.newStatus, in.withErrors ? 1 : 0, marks.markNum, marks.markDate, now()};
        values << documentColumns(d) << in.id << row->state.rowVersion;
        Query u(QStringLiteral("UPDATE declarations SET status = ?, has_errors = ?, p2_reg_num = ?, p2_reg_date = ?, updated_at = ?,"
                               " row_version = row_version + 1, %1 WHERE id = ? AND row_version = ?")
                    .arg(assignments(kDocumentColumns)));
        u.bindAll(values).exec();
        // The row lock already holds the version, so this guard matters most where FOR UPDATE is
        // not used.
        if (u.numRowsAffected() != 1) {
            out.outcome = DeclSaveResult::Outcome::Conflict;
            return out;
        }
        out.rowVersion = row->state.rowVersion + 1;
        // Items are replaced wholesale: old rows removed, the new list inserted with its own ord
        // values.
        Query(QStringLiteral("DELETE FROM decl_items WHERE decl_id = ?")).bind(in.id).exec();
        insertItems(in.id, d);
        const QString text = in.documentText(marks);
        Query doc(QStringLiteral("UPDATE decl_documents SET document = ? WHERE decl_id = ?"));
        doc.bind(text).bind(in.id).exec();
        // A declaration without a document row gets one inserted instead.
        if (doc.numRowsAffected() != 1)
            Query(QStringLiteral("INSERT INTO decl_documents (decl_id, document) VALUES (?,?)")).bind(in.id).bind(text).exec();
    }
    // The audit detail reads, for example, "status=3 with errors".
    writeAudit({in.userId, marks.codeInspection, QStringLiteral("saveDeclaration"), marks.id,
                QStringLiteral("status=%1%2").arg(in.newStatus, in.withErrors ? QStringLiteral(" with errors") : QString())});
    tx.commit();
    out.outcome = DeclSaveResult::Outcome::Saved;
    return out;
}

DeclChangeResult changeDeclarationRecord(const DeclChangeRequest &in)
{
    DeclChangeResult out;
    Transaction tx;
    const std::optional<StoredRow> row = lockRow(in.id);
    if (!row || !in.inScope(row->state.codeInspection))
        return out;
    // The stored state is returned even when the change is refused or conflicts, so the caller can
    // report what it found.
    out.state = row->state;
    if (in.expectedVersion && *in.expectedVersion != row->state.rowVersion) {
        out.outcome = DeclChangeResult::Outcome::Conflict;
        return out;
    }
    // decide is asked only when the status really differs; a request that repeats the current
    // status passes without it.
    if (in.status && *in.status != row->state.status) {
        out.refusal = in.decide(row->state);
        if (!out.refusal.isEmpty()) {
            out.outcome = DeclChangeResult::Outcome::Refused;
            return out;
        }
        out.state.status = *in.status;
    }
    const bool statusChanges = in.status && *in.status != row->state.status;
    // With nothing to change no row is written and the transaction rolls back.
    if (!statusChanges && !in.sourceMarkNum && !in.sourceMarkDate && !in.sourceId && !in.idInFile) {
        out.outcome = DeclChangeResult::Outcome::Unchanged;
        return out;
    }
    // The status is always set, to its old value when it does not change, and the version rises
    // for any change, including one that only rewrites the document.
    QStringList sets{QStringLiteral("status = ?"), QStringLiteral("row_version = row_version + 1"), QStringLiteral("updated_at = ?")};
    QVariantList values{out.state.status, now()};
    if (in.idInFile) {
        sets << QStringLiteral("id_in_file = ?");
        // An empty id_in_file stores NULL.
        values << orNull(*in.idInFile);
    }
    values << in.id << row->state.rowVersion;
    Query u(QStringLiteral("UPDATE declarations SET %1 WHERE id = ? AND row_version = ?").arg(sets.join(QStringLiteral(", "))));
    u.bindAll(values).exec();
    if (u.numRowsAffected() != 1) {
        out.outcome = DeclChangeResult::Outcome::Conflict;
        return out;
    }
    if (in.sourceMarkNum || in.sourceMarkDate || in.sourceId || statusChanges) {
        Query q(QStringLiteral("SELECT document FROM decl_documents WHERE decl_id = ?"));
        q.bind(in.id).exec();
        const QString stored = q.next() ? q.str(0) : QString();
        q.raw().finish();
        // A missing or empty stored document is left as it is; rewriteDocument is not called for
        // it.
        if (!stored.isEmpty())
            Query(QStringLiteral("UPDATE decl_documents SET document = ? WHERE decl_id = ?")).bind(in.rewriteDocument(stored)).bind(in.id).exec();
    }
    QStringList details;
    // Records each field that the request carries, so a request with id_in_file "7" and status "5"
    // gives "id_in_file=7 status=5".
    auto note = [&details](const char *name, const std::optional<QString> &v) {
        if (v)
            details << QLatin1String(name) + QLatin1Char('=') + *v;
    };
    note("source_mark_num", in.sourceMarkNum);
    note("source_mark_date", in.sourceMarkDate);
    note("source_id", in.sourceId);
    note("id_in_file", in.idInFile);
    note("status", in.status);
    writeAudit({in.userId, row->state.codeInspection, QStringLiteral("changeDeclaration"), in.id, details.join(u' ')});
    tx.commit();
    // Matches the row_version + 1 of the UPDATE, so the returned state carries the new version.
    ++out.state.rowVersion;
    out.outcome = DeclChangeResult::Outcome::Changed;
    return out;
}

} // namespace velaris::server
