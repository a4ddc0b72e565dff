/*
 * Stores and reads what the inspections send to payers: one notification per declaration, the
 * formalized messages of each inspection, and the outbox of messages to a payer identified by UNP.
 * Each write opens its own Transaction, writes its row, writes its audit row through writeAudit in
 * that same transaction and commits only at the end, so the row and its audit row are committed
 * together. An early return before commit leaves the transaction uncommitted. Reads filter by
 * declaration, by id, by UNP or by an InspectionScope turned into a bound SQL condition.
 */
#include "storage/PayerMessageStore.h"

#include "storage/Db.h"

#include <QDate>
#include <QDateTime>

namespace velaris::server {

namespace {

// The scope as a condition on a code_inspection column, its value bound.
QString scopeCondition(const InspectionScope &scope, const char *column, QVariantList &values)
{
    // All yields a condition that is always true; Prefix and Exact each append exactly one bound
    // value, so the caller's value list matches the single placeholder.
    switch (scope.kind) {
    case InspectionScope::Kind::All:
        return QStringLiteral("1 = 1");
    case InspectionScope::Kind::Prefix:
        values << scope.value;
        // The prefix is compared on its own length: for the value "12", substr(column, 1, 2) =
        // '12' matches codes such as "1201" and "12", but not "1" or "2312".
        return QStringLiteral("substr(%1, 1, %2) = ?").arg(QLatin1String(column)).arg(scope.value.size());
    case InspectionScope::Kind::Exact:
        values << scope.value;
        return QLatin1String(column) + QStringLiteral(" = ?");
    }
    // Reached only for a kind outside the switch; a condition that is always false lets nothing
    // through.
    return QStringLiteral("1 = 0");
}

// Reads the five columns in the order of the SELECT lists of formalizedMessages and
// formalizedMessage, so those lists and these indexes must change together.
FormalizedMessage messageOf(const Query &q)
{
    FormalizedMessage m;
    m.id = q.i64(0);
    m.text = q.str(1);
    m.creationDate = q.str(2);
    m.userId = q.i64(3);
    m.codeInspection = q.str(4);
    return m;
}

} // namespace

QList<QPair<QString, QString>> notificationTypes()
{
    Query q(QStringLiteral("SELECT code, name FROM notification_types ORDER BY code"));
    q.exec();
    QList<QPair<QString, QString>> out;
    while (q.next())
        out.append({q.str(0), q.str(1)});
    return out;
}

bool notificationTypeExists(const QString &code)
{
    Query q(QStringLiteral("SELECT 1 FROM notification_types WHERE code = ?"));
    q.bind(code).exec();
    return q.next();
}

// Returns false, with nothing inserted, as soon as the lookup finds a notification for the
// declaration.
bool recordNotification(const NotificationRecord &n)
{
    Transaction tx;
    // The unique declaration_id makes a second one fail also when two are recorded at once.
    if (notificationOf(n.declarationId))
        return false;
    Query(QStringLiteral("INSERT INTO notifications (declaration_id, notification_date, notification_type, user_id,"
                         " code_inspection, created_at) VALUES (?, ?, ?, ?, ?, ?)"))
        .bindAll({n.declarationId, n.date, n.type, n.userId, n.codeInspection, QDateTime::currentSecsSinceEpoch()})
        .exec();
    // The audit row records the type and date in its details.
    writeAudit({n.userId, n.codeInspection, QStringLiteral("addNotification"), n.declarationId,
                QStringLiteral("type=%1 date=%2").arg(n.type, n.date)});
    // The commit comes after the audit row, so the notification and its audit row are committed
    // together.
    tx.commit();
    return true;
}

std::optional<NotificationRecord> notificationOf(qint64 declarationId)
{
    Query q(QStringLiteral("SELECT notification_date, notification_type, user_id, code_inspection FROM notifications"
                           " WHERE declaration_id = ?"));
    q.bind(declarationId).exec();
    if (!q.next())
        return std::nullopt;
    return NotificationRecord{declarationId, q.str(0), q.str(1), q.i64(2), q.str(3)};
}

// The condition's bound values come before any other parameter; the query has no other, so they
// are bound alone.
QList<FormalizedMessage> formalizedMessages(const InspectionScope &scope)
{
    QVariantList values;
    const QString where = scopeCondition(scope, "code_inspection", values);
    Query q(QStringLiteral("SELECT id, message_text, creation_date, user_id, code_inspection FROM formalized_messages"
                           " WHERE ") + where + QStringLiteral(" ORDER BY id"));
    q.bindAll(values).exec();
    QList<FormalizedMessage> out;
    while (q.next())
        out.append(messageOf(q));
    return out;
}

std::optional<FormalizedMessage> formalizedMessage(qint64 id)
{
    Query q(QStringLiteral("SELECT id, message_text, creation_date, user_id, code_inspection FROM formalized_messages"
                           " WHERE id = ?"));
    q.bind(id).exec();
    if (!q.next())
        return std::nullopt;
    return messageOf(q);
}

// The audit entry's details are overwritten with the new id, so any details the caller set are
// lost; the other fields are kept.
qint64 storeFormalizedMessage(const FormalizedMessage &m, const AuditEntry &audit)
{
    Transaction tx;
    Query q(QStringLiteral("INSERT INTO formalized_messages (message_text, code_inspection, user_id, creation_date)"
                           " VALUES (?, ?, ?, ?) RETURNING id"));
    q.bindAll({m.text, m.codeInspection, m.userId, m.creationDate}).exec();
    if (!q.next())
        throw DbError("no id returned for a new formalized message");
    const qint64 id = q.i64(0);
    // Finishes the RETURNING statement so its result is closed before the audit insert runs in the
    // same transaction.
    q.raw().finish();
    AuditEntry a = audit;
    a.details = QStringLiteral("id=%1").arg(id);
    writeAudit(a);
    tx.commit();
    return id;
}

bool removeFormalizedMessage(qint64 id, const AuditEntry &audit)
{
    Transaction tx;
    Query q(QStringLiteral("DELETE FROM formalized_messages WHERE id = ?"));
    q.bind(id).exec();
    // Zero rows affected means no such id: false is returned before the audit row and before the
    // commit.
    if (q.numRowsAffected() < 1)
        return false;
    AuditEntry a = audit;
    a.details = QStringLiteral("id=%1").arg(id);
    writeAudit(a);
    tx.commit();
    return true;
}

qint64 queuePayerMessage(const OutboxMessage &m, const AuditEntry &audit)
{
    Transaction tx;
    Query q(QStringLiteral("INSERT INTO payer_outbox (unp, message, user_id, code_inspection, created_at)"
                           " VALUES (?, ?, ?, ?, ?) RETURNING id"));
    // A createdAt of 0 means the message has no time of its own, so the current time in epoch
    // seconds is used.
    q.bindAll({m.unp, m.text, m.userId, m.codeInspection, m.createdAt ? m.createdAt : QDateTime::currentSecsSinceEpoch()})
        .exec();
    if (!q.next())
        throw DbError("no id returned for a message to a payer");
    const qint64 id = q.i64(0);
    q.raw().finish();
    AuditEntry a = audit;
    // The details record both the payer's UNP and the new id, replacing whatever the caller put
    // there.
    a.details = QStringLiteral("unp=%1 id=%2").arg(m.unp).arg(id);
    writeAudit(a);
    tx.commit();
    return id;
}

QList<OutboxMessage> payerMessages(const QString &unp)
{
    Query q(QStringLiteral("SELECT id, unp, message, user_id, code_inspection, created_at FROM payer_outbox WHERE unp = ?"
                           " ORDER BY id"));
    q.bind(unp).exec();
    QList<OutboxMessage> out;
    while (q.next())
        out.append({q.i64(0), q.str(1), q.str(2), q.i64(3), q.str(4), q.i64(5)});
    return out;
}

} // namespace velaris::server
