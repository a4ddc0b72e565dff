/*
 * Reads decision rows of declarations and carries out a decision's status step as one transaction.
 * The step runs in a fixed order: lock the declaration's row and compare its status and version,
 * check payment coverage when asked, record the signature digests as used, insert the decisions,
 * update the declaration through a fixed set of column names, and replace the stored document. It
 * then runs the caller's extra writes and writes the audit row. Every early return leaves the
 * Transaction uncommitted, so its destructor rolls back all that the step wrote.
 */
#include "storage/DecisionStore.h"

#include "storage/Db.h"
#include "storage/PaymentStore.h"

#include <QDateTime>

namespace velaris::server {

namespace {

QVariant orNull(const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); }
// A null variant or an empty string becomes NULL; other values pass unchanged, so QVariant(0)
// still stores 0 while QVariant(QString()) stores NULL.
QVariant orNull(const QVariant &v)
{
    return v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty()) ? QVariant() : v;
}

// The columns a decision step may set.
bool knownColumn(const QString &name)
{
    // These names are spliced into the UPDATE text of a decision step, so only they may reach it;
    // any other name makes recordDecisionWrite throw DbError.
    static const QStringList columns = {QStringLiteral("p2_inspector_name"), QStringLiteral("p2_boss_name"),
                                        QStringLiteral("p2_boss_post"), QStringLiteral("accept_date"),
                                        QStringLiteral("zero_admitted"), QStringLiteral("zero_period_date"),
                                        QStringLiteral("excise_admitted"), QStringLiteral("excise_admit_date"),
                                        QStringLiteral("excise_period_date")};
    return columns.contains(name);
}

} // namespace

std::optional<DecisionHead> decisionHead(qint64 declarationId)
{
    // The LEFT JOIN still returns a declaration that has no decl_documents row, with its document
    // empty, since str() turns NULL into an empty string.
    Query q(QStringLiteral("SELECT d.id, d.row_version, d.code_inspection, d.status, d.present_type, d.p1_reg_date, c.document"
                           " FROM declarations d LEFT JOIN decl_documents c ON c.decl_id = d.id WHERE d.id = ?"));
    q.bind(declarationId).exec();
    if (!q.next())
        return std::nullopt;
    return DecisionHead{q.i64(0), q.i64(1), q.str(2), q.str(3), q.str(4), q.str(5), q.str(6)};
}

QList<DecisionRecord> decisionsOf(qint64 declarationId)
{
    // ORDER BY id returns the rows in insertion order, which gives the "oldest first" the callers
    // rely on.
    Query q(QStringLiteral("SELECT id, declaration_id, operation, doc_kind, signed_text, signature, signer_user_id,"
                           " signer_subject, signer_key, signing_time, decision_date, recorded_at, old_status, new_status,"
                           " reason_code, comment FROM decisions WHERE declaration_id = ? ORDER BY id"));
    q.bind(declarationId).exec();
    QList<DecisionRecord> out;
    while (q.next()) {
        DecisionRecord r;
        r.id = q.i64(0);
        r.declarationId = q.i64(1);
        r.operation = q.str(2);
        r.docKind = int(q.i64(3));
        r.signedText = q.str(4);
        r.signature = q.str(5);
        r.signerUserId = q.i64(6);
        r.signerSubject = q.str(7);
        r.signerKey = q.str(8);
        r.signingTime = q.str(9);
        r.decisionDate = q.str(10);
        r.recordedAt = q.str(11);
        r.oldStatus = q.str(12);
        r.newStatus = q.str(13);
        r.reasonCode = q.str(14);
        r.comment = q.str(15);
        out << r;
    }
    return out;
}

std::optional<QString> latestDecisionText(qint64 declarationId, const QString &operation, int docKind, const QString &newStatus)
{
    Query q(QStringLiteral("SELECT signed_text FROM decisions WHERE declaration_id = ? AND operation = ? AND doc_kind = ?"
                           " AND new_status = ? ORDER BY id DESC LIMIT 1"));
    q.bind(declarationId).bind(operation).bind(docKind).bind(newStatus).exec();
    // A matching decision stored without a signed text (orNull writes NULL) counts as none.
    if (!q.next() || q.value(0).isNull())
        return std::nullopt;
    return q.str(0);
}

DecisionWriteResult recordDecisionWrite(const DecisionWrite &step, AuditEntry audit)
{
    // The default outcome is NotFound, so the return after a missing row needs no assignment.
    DecisionWriteResult out;
    Transaction tx;
    Query q(QStringLiteral("SELECT status, row_version FROM declarations WHERE id = ?")
            + (Db::isPostgres() ? QStringLiteral(" FOR UPDATE") : QString()));
    q.bind(step.declarationId).exec();
    if (!q.next())
        return out;
    const QString status = q.str(0);
    const qint64 version = q.i64(1);
    // Frees the result set before the connection runs the next statements; the row lock stays
    // until the transaction ends.
    q.raw().finish();
    // A step built on an older version or status is refused, so two inspectors cannot both move
    // the same declaration from one state.
    if (status != step.fromStatus || version != step.rowVersion) {
        out.outcome = DecisionWriteResult::Outcome::Conflict;
        return out;
    }
    if (step.needsCoverage) {
        // Read under the declaration's lock, which every change of its links takes too.
        const auto totals = paymentTotals(step.declarationId);
        // A declaration without payment totals is refused the same way as one with any VAT or
        // excise left.
        if (!totals || totals->ndsLeft() != 0 || totals->exciseLeft() != 0) {
            out.outcome = DecisionWriteResult::Outcome::NotCovered;
            return out;
        }
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Expired digests are purged first, so a digest whose expires_at is at or before now (for
    // example 1000 when now is 1000) can be recorded again.
    Query(QStringLiteral("DELETE FROM accepted_signatures WHERE expires_at <= ?")).bind(now).exec();
    // A digest already there (also one another server process recorded a moment ago) inserts nothing.
    Query record(QStringLiteral("INSERT INTO accepted_signatures (digest, expires_at) VALUES (?,?) ON CONFLICT (digest) DO NOTHING"));
    for (const auto &s : step.signatures) {
        record.bind(s.digest).bind(s.expiresAt).exec();
        // Zero affected rows means the digest was already there. The rollback then also removes
        // the digests this loop inserted before it.
        if (record.numRowsAffected() != 1) {
            out.outcome = DecisionWriteResult::Outcome::Replayed;
            return out;
        }
    }
    // One timestamp serves as recorded_at of every decision of the step and as the declaration's
    // updated_at.
    const QString recorded = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    Query ins(QStringLiteral("INSERT INTO decisions (declaration_id, operation, doc_kind, signed_text, signature, signer_user_id,"
                             " signer_subject, signer_key, signing_time, decision_date, recorded_at, old_status, new_status, reason_code, comment)"
                             " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    for (const DecisionRecord &d : step.decisions) {
        // The old and new status come from the step, not from each record, so all decisions of one
        // step carry the same transition.
        ins.bindAll({step.declarationId, d.operation, d.docKind, orNull(d.signedText), orNull(d.signature), d.signerUserId,
                     orNull(d.signerSubject), orNull(d.signerKey), orNull(d.signingTime), orNull(d.decisionDate), recorded,
                     step.fromStatus, step.toStatus, orNull(d.reasonCode), orNull(d.comment)})
            .exec();
    }
    QString sql = QStringLiteral("UPDATE declarations SET status = ?, row_version = row_version + 1, updated_at = ?");
    QVariantList values{step.toStatus, recorded};
    for (const auto &c : step.columns) {
        if (!knownColumn(c.first))
            throw DbError("not a column of a decision step: " + c.first.toStdString());
        sql += QStringLiteral(", %1 = ?").arg(c.first);
        values << orNull(c.second);
    }
    sql += QStringLiteral(" WHERE id = ? AND row_version = ?");
    values << step.declarationId << version;
    Query u(sql);
    u.bindAll(values).exec();
    // The WHERE on row_version repeats the version check inside the UPDATE itself; zero affected
    // rows is reported as a conflict and the transaction rolls back.
    if (u.numRowsAffected() != 1) {
        out.outcome = DecisionWriteResult::Outcome::Conflict;
        return out;
    }
    // When the declaration has no decl_documents row, this UPDATE changes nothing and no row is
    // inserted.
    if (!step.document.isEmpty())
        Query(QStringLiteral("UPDATE decl_documents SET document = ? WHERE decl_id = ?")).bind(step.document).bind(step.declarationId).exec();
    if (step.alsoWrite)
        step.alsoWrite();
    audit.declarationId = step.declarationId;
    writeAudit(audit);
    tx.commit();
    out.outcome = DecisionWriteResult::Outcome::Done;
    // Matches the row_version + 1 of the UPDATE, so the caller can send it as the expected version
    // of its next step.
    out.rowVersion = version + 1;
    return out;
}

bool revokeReasonInUse(const QString &code)
{
    Query q(QStringLiteral("SELECT actual FROM cl_revoke_reason WHERE code = ?"));
    q.bind(code).exec();
    // A code that is missing from the book is false; a code that is present counts only when its
    // actual column holds one of the two values compared.
    return q.next() && (q.str(0) == u"1" || q.str(0) == u"Да");
}

QList<ZeroPeriod> zeroPeriodsOf(const QString &type, const QString &unp, const QString &regNumber, const QString &regDate)
{
    // The column comes from the code, by the type's two values.
    const QString column = type == u"2" ? QStringLiteral("excise_period_date") : QStringLiteral("zero_period_date");
    // The column name is spliced into the text but is always one of the two literals above; any
    // type other than "2" reads the VAT column.
    Query q(QStringLiteral("SELECT code_inspection, %1 FROM declarations WHERE p2_reg_num = ? AND p2_reg_date = ?"
                           " AND (p3_seller_inn = ? OR p1_seller_inn = ?) ORDER BY id").arg(column));
    // The seller number is bound twice so that a match on either the section 3 or the section 1
    // seller finds the declaration.
    q.bind(regNumber).bind(regDate).bind(unp).bind(unp).exec();
    QList<ZeroPeriod> out;
    while (q.next())
        out << ZeroPeriod{q.str(0), q.str(1)};
    return out;
}

std::optional<ZeroFlags> zeroFlagsOf(qint64 declarationId)
{
    Query q(QStringLiteral("SELECT zero_admitted, excise_admitted, excise_sum_c FROM declarations WHERE id = ?"));
    q.bind(declarationId).exec();
    if (!q.next())
        return std::nullopt;
    // A flag is true only for a stored 1. exciseBase is true for any nonzero excise sum; a NULL
    // reads as 0 and gives false.
    return ZeroFlags{q.i64(0) == 1, q.i64(1) == 1, q.i64(2) != 0};
}

} // namespace velaris::server
