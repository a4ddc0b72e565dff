#pragma once
// Users, their functions, sessions and per-user settings.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

#include "storage/MiscStore.h"

namespace velaris::server {

struct UserRecord {
    qint64 id = 0;
    QString userName, passwordHash, surname, name, secondName, phone, email, workPost;
    QString codeInspection, status = QStringLiteral("1"), codeType = QStringLiteral("1");
    QString dateFrom, dateTill; // "yyyy-MM-dd"
    int groupId = 0;
    QList<int> functions;
    // "Иванов И. И."
    QString shortName() const;
};

std::optional<UserRecord> findUserByName(const QString &userName);
std::optional<UserRecord> findUserById(qint64 id);
qint64 insertUser(const UserRecord &user);
bool setUserStatus(qint64 id, const QString &status);
QList<UserRecord> usersOfInspections(const QStringList &codes);
int userCount();

// Sessions: the token's hash, never the token itself.
void createSession(const QString &tokenHash, qint64 userId, qint64 now, qint64 expiresAt);
// The session's user when the session exists and has not expired; extends
// the expiry to newExpiry when less than half of the lifetime is left.
std::optional<qint64> sessionUser(const QString &tokenHash, qint64 now, qint64 newExpiry, qint64 halfLife);
void deleteExpiredSessions(qint64 now);

QMap<QString, QString> userSettings(qint64 userId);
void saveUserSettings(qint64 userId, const QMap<QString, QString> &values, const AuditEntry &audit);
bool setUserStatusAudited(qint64 id, const QString &status, const AuditEntry &audit);

} // namespace velaris::server
