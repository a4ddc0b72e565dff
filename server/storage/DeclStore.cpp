/*
 * Writes and reads declaration rows. DeclWriter inserts a declaration with its goods items and
 * document through three statements prepared once and reused for every insert.
 * loadDeclarationDocument and declarationInspection read one declaration by id, and
 * changeDeclarationStatus changes a status under optimistic locking. The row_version column links
 * a read to a later write: the caller passes the version it saw, and the change goes through only
 * while the stored row still has that version, which the write then raises by one.
 */
#include "storage/DeclStore.h"

#include "storage/Db.h"

#include <QDateTime>

namespace velaris::server {

struct DeclWriter::Impl {
    // The column list and the values insert() binds go in the same order, so a new column needs
    // its name, a placeholder and a value at the same position. RETURNING id hands back the new
    // row's id.
    Query decl{QStringLiteral(
        "INSERT INTO declarations (code_inspection, srch_type, status, active, present_type, version_reason_id,"
        " document_number, p1_reg_date, receipt_date, currency, p1_seller_inn, p1_seller_kpp, p1_01_seller_name,"
        " seller_name_uc, p1_03_seller_country_code, p1_buyer_inn, p1_buyer_kpp, p1_02_buyer_name, buyer_name_uc,"
        " p1_04_buyer_country_code, p1_05_contract_num, p1_05_contract_date, p3_seller_inn, p3_buyer_inn,"
        " has_sect3, n_sheets, n_items, has_errors, nds_reduced_rate, p2_reg_num, p2_reg_date, p2_inspector_name,"
        " p2_boss_name, p2_boss_post, prev_mark_num, prev_mark_date, accept_date, zero_admitted, inspector_id,"
        " id_in_file, nds_base_c, nds20_base_c, nds10_base_c, nds0_base_c, excise_sum_c, nds_sum_c, nds20_sum_c,"
        " nds10_sum_c, price933_c, updated_at, uncommon_rate_items)"
        " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"
        " RETURNING id")};
    Query item{QStringLiteral("INSERT INTO decl_items (decl_id, ord, tnved, name, accepting_date, nds_perc) VALUES (?,?,?,?,?,?)")};
    Query doc{QStringLiteral("INSERT INTO decl_documents (decl_id, document) VALUES (?,?)")};
};

DeclWriter::DeclWriter() : m(std::make_unique<Impl>()) {}
DeclWriter::~DeclWriter() = default;

namespace {
// Turns an empty text into SQL NULL, so optional dates and numbers are stored as NULL rather than
// as empty strings.
QVariant orNull(const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); }
} // namespace

// The caller's transaction is what makes the declaration, item and document inserts land together.
// The returned id is the decl_id the item and document rows carry.
qint64 DeclWriter::insert(const DeclRecord &d)
{
    // Counts goods items whose rate text is anything but "20": items at "20", "10" and "0" give 2.
    int uncommonRate = 0;
    for (const DeclItemRecord &it : d.items)
        uncommonRate += it.ndsPerc != QLatin1String("20") ? 1 : 0;
    Query &q = m->decl;
    // Booleans go in as 1 or 0 and an inspectorId of 0 as NULL. n_items is the number of items,
    // each party's name is stored a second time in upper case in its _uc column, and updated_at is
    // the current UTC time in ISO form.
    q.bindAll({d.codeInspection, d.srchType, d.status, d.active ? 1 : 0, d.presentType, d.versionReasonId,
               d.documentNumber, orNull(d.p1RegDate), orNull(d.receiptDate), d.currency, d.sellerInn,
               orNull(d.sellerKpp), d.sellerName, d.sellerName.toUpper(), d.sellerCountry, d.buyerInn,
               orNull(d.buyerKpp), d.buyerName, d.buyerName.toUpper(), d.buyerCountry, d.contractNum,
               orNull(d.contractDate), orNull(d.p3SellerInn), orNull(d.p3BuyerInn), d.hasSect3 ? 1 : 0,
               d.nSheets, int(d.items.size()), d.hasErrors ? 1 : 0, d.reducedRate ? 1 : 0, orNull(d.p2RegNum),
               orNull(d.p2RegDate), orNull(d.p2InspectorName), orNull(d.p2BossName), orNull(d.p2BossPost),
               orNull(d.prevMarkNum), orNull(d.prevMarkDate), orNull(d.acceptDate), d.zeroAdmitted ? 1 : 0,
               d.inspectorId ? QVariant(d.inspectorId) : QVariant(), orNull(d.idInFile), d.ndsBase, d.nds20Base,
               d.nds10Base, d.nds0Base, d.exciseSum, d.ndsSum, d.nds20Sum, d.nds10Sum, d.price933,
               QDateTime::currentDateTimeUtc().toString(Qt::ISODate), uncommonRate});
    q.exec();
    // Without a returned row there is no id for the items and document, so the insert fails with
    // DbError.
    if (!q.next())
        throw DbError("no id returned for a new declaration");
    const qint64 id = q.i64(0);
    // Ends the read of the RETURNING result so the same prepared statement can run again for the
    // next declaration.
    q.raw().finish();
    for (const DeclItemRecord &it : d.items) {
        m->item.bindAll({id, it.ord, it.tnved, it.name, orNull(it.acceptingDate), it.ndsPerc}).exec();
    }
    m->doc.bindAll({id, d.document}).exec();
    return id;
}

// The LEFT JOIN still finds a declaration with no decl_documents row; nothing is returned only
// when the id itself is absent.
std::optional<StoredDocument> loadDeclarationDocument(qint64 id)
{
    Query q(QStringLiteral("SELECT d.id, d.code_inspection, d.status, c.document, d.row_version FROM declarations d"
                           " LEFT JOIN decl_documents c ON c.decl_id = d.id WHERE d.id = ?"));
    q.bind(id).exec();
    if (!q.next())
        return std::nullopt;
    return StoredDocument{q.i64(0), q.str(1), q.str(2), q.str(3), q.i64(4)};
}

std::optional<QString> declarationInspection(qint64 id)
{
    Query q(QStringLiteral("SELECT code_inspection FROM declarations WHERE id = ?"));
    q.bind(id).exec();
    if (!q.next())
        return std::nullopt;
    return q.str(0);
}

// The steps run in a fixed order: lock and read the row, compare versions, ask decide(), skip an
// unchanged status, then write. Each early return leaves before tx.commit(), so only the Changed
// path reaches the commit.
StatusChange changeDeclarationStatus(qint64 id, std::optional<qint64> expectedVersion, const QString &newStatus,
                                     const std::function<QString(const DeclState &)> &decide, AuditEntry audit)
{
    StatusChange out;
    Transaction tx;
    // PostgreSQL: the row stays locked until the commit; SQLite: the
    // transaction holds the write lock from its start.
    Query q(Db::isPostgres()
                ? QStringLiteral("SELECT id, code_inspection, status, present_type, row_version FROM declarations WHERE id = ? FOR UPDATE")
                : QStringLiteral("SELECT id, code_inspection, status, present_type, row_version FROM declarations WHERE id = ?"));
    q.bind(id).exec();
    if (!q.next())
        return out;
    out.state = DeclState{q.i64(0), q.str(1), q.str(2), q.str(3), q.i64(4)};
    q.raw().finish();
    // Without expectedVersion the comparison is skipped. Example: the caller read version 4 but
    // the row now has 5, so the outcome is Conflict and decide() is never asked.
    if (expectedVersion && *expectedVersion != out.state.rowVersion) {
        out.outcome = StatusChange::Outcome::Conflict;
        return out;
    }
    // decide() runs before the equality check, so a refusal is reported even when newStatus equals
    // the stored status.
    out.refusal = decide(out.state);
    if (!out.refusal.isEmpty()) {
        out.outcome = StatusChange::Outcome::Refused;
        return out;
    }
    if (newStatus == out.state.status) {
        out.outcome = StatusChange::Outcome::Unchanged;
        return out;
    }
    // The row_version condition repeats the version check inside the write. If the row changed
    // after it was read, no row matches and the outcome is Conflict.
    Query u(QStringLiteral("UPDATE declarations SET status = ?, row_version = row_version + 1, updated_at = ?"
                           " WHERE id = ? AND row_version = ?"));
    u.bind(newStatus).bind(QDateTime::currentDateTimeUtc().toString(Qt::ISODate)).bind(id).bind(out.state.rowVersion).exec();
    if (u.numRowsAffected() != 1) {
        out.outcome = StatusChange::Outcome::Conflict;
        return out;
    }
    // audit is a copy, so setting its declaration id affects only this call's entry. The audit row
    // goes in within the same transaction as the status.
    audit.declarationId = id;
    writeAudit(audit);
    tx.commit();
    // The returned state mirrors the UPDATE: the new status and a version one higher, for example
    // 4 becomes 5.
    out.state.status = newStatus;
    ++out.state.rowVersion;
    out.outcome = StatusChange::Outcome::Changed;
    return out;
}

int declarationCount()
{
    Query q(QStringLiteral("SELECT COUNT(*) FROM declarations"));
    q.exec();
    return q.next() ? int(q.i64(0)) : 0;
}

} // namespace velaris::server
