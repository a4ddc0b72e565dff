#pragma once
// What the inspectors tell the payers: the notification of a decision on a
// declaration (one a declaration, of a type of the reference book), the
// formalized messages each inspection keeps, and the outbox of messages to
// the payers' personal cabinets.
#include "storage/MiscStore.h"
#include "storage/SearchQuery.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace velaris::server {

// The ways a payer is notified: code and name, by code.
QList<QPair<QString, QString>> notificationTypes();
bool notificationTypeExists(const QString &code);

struct NotificationRecord {
    qint64 declarationId = 0;
    QString date; // "yyyy-MM-dd"
    QString type;
    qint64 userId = 0;
    QString codeInspection;
};
// Records the notification with its audit row; false (nothing written) when
// the declaration has one already.
bool recordNotification(const NotificationRecord &n);
std::optional<NotificationRecord> notificationOf(qint64 declarationId);

struct FormalizedMessage {
    qint64 id = 0;
    QString text;
    QString creationDate; // "dd.MM.yyyy"
    qint64 userId = 0;
    QString codeInspection;
};
// The messages of the inspections in the scope, oldest first.
QList<FormalizedMessage> formalizedMessages(const InspectionScope &scope);
std::optional<FormalizedMessage> formalizedMessage(qint64 id);
qint64 storeFormalizedMessage(const FormalizedMessage &m, const AuditEntry &audit);
bool removeFormalizedMessage(qint64 id, const AuditEntry &audit);

struct OutboxMessage {
    qint64 id = 0;
    QString unp;
    QString text;
    qint64 userId = 0;
    QString codeInspection;
    qint64 createdAt = 0; // seconds since the epoch
};
// Queues a message to a payer's cabinet, with its audit row.
qint64 queuePayerMessage(const OutboxMessage &m, const AuditEntry &audit);
// The queued messages to a payer, oldest first.
QList<OutboxMessage> payerMessages(const QString &unp);

} // namespace velaris::server
