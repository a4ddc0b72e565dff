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
    bool mustChangePassword = false; // a password handed out, to be replaced at the first sign-in
    // "Иванов И. И."
    QString shortName() const;
};

std::optional<UserRecord> findUserByName(const QString &userName);
std::optional<UserRecord> findUserById(qint64 id);
qint64 insertUser(const UserRecord &user);
bool setUserStatus(qint64 id, const QString &status);
// Stores a new hash; clears the must-change mark when the user chose the password.
void setPasswordHash(qint64 id, const QString &hash, bool chosenByUser = false);
// The user's own new password, with its audit row, in one transaction.
void changePasswordAudited(qint64 id, const QString &hash, const AuditEntry &audit);
QList<UserRecord> usersOfInspections(const QStringList &codes);
int userCount();

// Sessions: the token's hash, never the token itself. A key-pending session
// only lets the login that follows a key check through; codeInspection is the
// inspection chosen at a key sign-in (empty: the user's own).
struct SessionRow {
    qint64 userId = 0;
    QString codeInspection;
    bool keyPending = false;
};
void createSession(const QString &tokenHash, const SessionRow &session, qint64 now, qint64 expiresAt);
// The session when it exists and has not expired; extends the expiry to
// newExpiry when less than half of the lifetime is left (full sessions only).
// A session older than maxAge (from its creation) is over whatever its expiry,
// and an extension never reaches past that age.
std::optional<SessionRow> sessionRow(const QString &tokenHash, qint64 now, qint64 newExpiry, qint64 halfLife, qint64 maxAge);
void deleteSession(const QString &tokenHash);
void deleteExpiredSessions(qint64 now);

// The inspections a user may sign in to: the own one first, then the granted ones.
QStringList userInspections(const UserRecord &user);
void grantInspections(qint64 userId, const QStringList &codes);
// Records a signature's digest until expiresAt; false when it was recorded before.
bool acceptSignatureOnce(const QString &digest, qint64 now, qint64 expiresAt);

// A user filter of the users list; empty members do not filter. Texts match
// from their start, without regard to case.
struct UserFilter {
    QStringList codes;          // the inspections searched (never empty: the scope decides)
    QString userName, surname, name, secondName;
    QString status, codeType;   // exact
    bool expiredOnly = false;   // only users whose date_till has passed
};
QList<UserRecord> searchUsers(const UserFilter &filter, int limit);

// A new user with the audit row of its creation, in one transaction; the id.
qint64 insertUserAudited(const UserRecord &user, AuditEntry audit);
// Every field of the record but the password, which changes only when
// passwordHash is not empty; the functions are replaced. One transaction.
void updateUserAudited(const UserRecord &user, const AuditEntry &audit);
// Removes a user that has no history, with the audit row.
void eraseUserAudited(qint64 id, const AuditEntry &audit);
// Ends every session of the user but the one of that token hash.
void endOtherSessions(qint64 userId, const QString &keepTokenHash);

QMap<QString, QString> userSettings(qint64 userId);
void saveUserSettings(qint64 userId, const QMap<QString, QString> &values, const AuditEntry &audit);
bool setUserStatusAudited(qint64 id, const QString &status, const AuditEntry &audit);

} // namespace velaris::server
