/*
 * Stores users with their function numbers, extra inspections, sessions and settings, plus the
 * digests of signatures already accepted. readUser reads user rows by index in the order of
 * kUserColumns, and a second query per user loads the function numbers. Changes that go with an
 * audit record run inside one Transaction that commits only at the end. Sessions are keyed by
 * token hash and expire at expires_at, and they never outlive created_at plus the maximum age
 * passed in.
 */
#include "storage/UserStore.h"

#include "storage/Db.h"

#include <QDate>

namespace velaris::server {

// Example: surname "Ivanov", name "Petr" and no second name give "Ivanov P."; trimmed drops the
// leading space when the surname is empty.
QString UserRecord::shortName() const
{
    QString s = surname;
    if (!name.isEmpty())
        s += QLatin1Char(' ') + name.left(1) + QLatin1Char('.');
    if (!secondName.isEmpty())
        s += QLatin1Char(' ') + secondName.left(1) + QLatin1Char('.');
    return s.trimmed();
}

namespace {
// readUser reads these columns by position, so a column added here must be added there at the same
// index.
const char *kUserColumns = "id, user_name, password_hash, surname, name, second_name, phone, email, work_post,"
                           " code_inspection, status, code_type, date_from, date_till, group_id, must_change_password";

UserRecord readUser(Query &q)
{
    UserRecord u;
    u.id = q.i64(0);
    u.userName = q.str(1);
    u.passwordHash = q.str(2);
    u.surname = q.str(3);
    u.name = q.str(4);
    u.secondName = q.str(5);
    u.phone = q.str(6);
    u.email = q.str(7);
    u.workPost = q.str(8);
    u.codeInspection = q.str(9);
    u.status = q.str(10);
    u.codeType = q.str(11);
    u.dateFrom = q.str(12);
    u.dateTill = q.str(13);
    // group_id is read as 64-bit and narrowed to int.
    u.groupId = int(q.i64(14));
    u.mustChangePassword = q.i64(15) != 0;
    return u;
}

void loadFunctions(UserRecord &u)
{
    Query q(QStringLiteral("SELECT function_no FROM user_functions WHERE user_id = ? ORDER BY function_no"));
    q.bind(u.id).exec();
    while (q.next())
        u.functions << int(q.i64(0));
}
} // namespace

std::optional<UserRecord> findUserByName(const QString &userName)
{
    // Only the first matching row is read.
    Query q(QStringLiteral("SELECT %1 FROM users WHERE user_name = ?").arg(QLatin1String(kUserColumns)));
    q.bind(userName).exec();
    if (!q.next())
        return std::nullopt;
    UserRecord u = readUser(q);
    loadFunctions(u);
    return u;
}

std::optional<UserRecord> findUserById(qint64 id)
{
    Query q(QStringLiteral("SELECT %1 FROM users WHERE id = ?").arg(QLatin1String(kUserColumns)));
    q.bind(id).exec();
    if (!q.next())
        return std::nullopt;
    UserRecord u = readUser(q);
    loadFunctions(u);
    return u;
}

qint64 insertUser(const UserRecord &u)
{
    Transaction tx;
    Query q(QStringLiteral("INSERT INTO users (user_name, password_hash, surname, name, second_name, phone, email,"
                           " work_post, code_inspection, status, code_type, date_from, date_till, group_id,"
                           " must_change_password) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) RETURNING id"));
    // An empty date_till is stored as NULL, which the expiry filter of searchUsers skips; the flag
    // is stored as 1 or 0.
    q.bindAll({u.userName, u.passwordHash, u.surname, u.name, u.secondName, u.phone, u.email, u.workPost,
               u.codeInspection, u.status, u.codeType, u.dateFrom,
               u.dateTill.isEmpty() ? QVariant() : QVariant(u.dateTill), u.groupId, u.mustChangePassword ? 1 : 0});
    q.exec();
    // Without a returned id the call throws before the commit.
    if (!q.next())
        throw DbError("no id returned for a new user");
    const qint64 id = q.i64(0);
    q.raw().finish(); // the statement must be done before the commit
    // The function rows are written after the user row because they need its new id.
    for (int f : u.functions)
        Query(QStringLiteral("INSERT INTO user_functions (user_id, function_no) VALUES (?,?)")).bind(id).bind(f).exec();
    tx.commit();
    return id;
}

void setPasswordHash(qint64 id, const QString &hash, bool chosenByUser)
{
    // Only a password the user chose clears the must-change flag; a password set by someone else
    // leaves the flag as it was.
    if (chosenByUser)
        Query(QStringLiteral("UPDATE users SET password_hash = ?, must_change_password = 0 WHERE id = ?")).bind(hash).bind(id).exec();
    else
        Query(QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?")).bind(hash).bind(id).exec();
}

void changePasswordAudited(qint64 id, const QString &hash, const AuditEntry &audit)
{
    Transaction tx;
    // The password change and its audit row commit together.
    setPasswordHash(id, hash, true);
    writeAudit(audit);
    tx.commit();
}

bool setUserStatus(qint64 id, const QString &status)
{
    Query q(QStringLiteral("UPDATE users SET status = ? WHERE id = ?"));
    q.bind(status).bind(id).exec();
    return q.numRowsAffected() > 0;
}

QList<UserRecord> usersOfInspections(const QStringList &codes)
{
    QList<UserRecord> out;
    // Each code runs its own query, and rows are appended in the order of codes, so a code listed
    // twice returns its users twice.
    for (const QString &code : codes) {
        Query q(QStringLiteral("SELECT %1 FROM users WHERE code_inspection = ? ORDER BY surname, id")
                    .arg(QLatin1String(kUserColumns)));
        q.bind(code).exec();
        while (q.next())
            out << readUser(q);
    }
    // Functions are loaded only after every user query has finished.
    for (UserRecord &u : out)
        loadFunctions(u);
    return out;
}

QList<UserRecord> searchUsers(const UserFilter &f, int limit)
{
    QList<UserRecord> out;
    // Without inspection codes no users are returned, rather than running an unrestricted query.
    if (f.codes.isEmpty())
        return out;
    QStringList where;
    QVariantList values;
    QStringList marks;
    for (const QString &c : f.codes) {
        marks << QStringLiteral("?");
        values << c;
    }
    where << QStringLiteral("code_inspection IN (%1)").arg(marks.join(u','));
    if (!f.status.isEmpty()) {
        where << QStringLiteral("status = ?");
        values << f.status;
    }
    if (!f.codeType.isEmpty()) {
        where << QStringLiteral("code_type = ?");
        values << f.codeType;
    }
    if (f.expiredOnly) {
        where << QStringLiteral("date_till IS NOT NULL AND date_till <> '' AND date_till < ?");
        // date_till is compared as text with today's yyyy-MM-dd date, so this matches real date
        // order only for dates stored in that form.
        values << QDate::currentDate().toString(Qt::ISODate);
    }
    Query q(QStringLiteral("SELECT %1 FROM users WHERE %2 ORDER BY code_inspection, surname, id")
                .arg(QLatin1String(kUserColumns), where.join(QStringLiteral(" AND "))));
    q.bindAll(values).exec();
    // The names are matched here, without regard to case in any alphabet
    // (SQLite folds only Latin letters); the users of the inspections searched are few.
    const auto matches = [](const QString &value, const QString &typed) {
        return typed.isEmpty() || value.startsWith(typed, Qt::CaseInsensitive);
    };
    // The limit is clamped to 1 to 100000 and counts only rows that pass the name filter; reading
    // stops once it is reached.
    while (q.next() && out.size() < qBound(1, limit, 100000)) {
        UserRecord u = readUser(q);
        // Each typed field must be a prefix of its value; an empty field matches anything.
        if (matches(u.userName, f.userName) && matches(u.surname, f.surname) && matches(u.name, f.name)
            && matches(u.secondName, f.secondName))
            out << u;
    }
    for (UserRecord &u : out)
        loadFunctions(u);
    return out;
}

namespace {
void insertFunctions(qint64 id, const QList<int> &functions)
{
    for (int f : functions)
        Query(QStringLiteral("INSERT INTO user_functions (user_id, function_no) VALUES (?,?)")).bind(id).bind(f).exec();
}
} // namespace

qint64 insertUserAudited(const UserRecord &u, AuditEntry audit)
{
    Transaction tx;
    Query q(QStringLiteral("INSERT INTO users (user_name, password_hash, surname, name, second_name, phone, email,"
                           " work_post, code_inspection, status, code_type, date_from, date_till, group_id,"
                           " must_change_password) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) RETURNING id"));
    q.bindAll({u.userName, u.passwordHash, u.surname, u.name, u.secondName, u.phone, u.email, u.workPost,
               u.codeInspection, u.status, u.codeType, u.dateFrom,
               u.dateTill.isEmpty() ? QVariant() : QVariant(u.dateTill), u.groupId, u.mustChangePassword ? 1 : 0});
    q.exec();
    if (!q.next())
        throw DbError("no id returned for a new user");
    const qint64 id = q.i64(0);
    q.raw().finish();
    insertFunctions(id, u.functions);
    // The audit entry is tied to the new user here, because the id exists only after the insert.
    audit.objectType = QStringLiteral("user");
    audit.objectId = id;
    writeAudit(audit);
    tx.commit();
    return id;
}

void updateUserAudited(const UserRecord &u, const AuditEntry &audit)
{
    Transaction tx;
    // user_name, status, code_type, date_from, group_id and must_change_password are left
    // unchanged by this update.
    Query(QStringLiteral("UPDATE users SET surname = ?, name = ?, second_name = ?, phone = ?, email = ?, work_post = ?,"
                         " code_inspection = ?, date_till = ? WHERE id = ?"))
        .bindAll({u.surname, u.name, u.secondName, u.phone, u.email, u.workPost, u.codeInspection,
                  u.dateTill.isEmpty() ? QVariant() : QVariant(u.dateTill), u.id})
        .exec();
    // An empty passwordHash keeps the current password and the open sessions.
    if (!u.passwordHash.isEmpty()) {
        // A new password ends the sessions opened with the old one.
        Query(QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?")).bind(u.passwordHash).bind(u.id).exec();
        Query(QStringLiteral("DELETE FROM sessions WHERE user_id = ?")).bind(u.id).exec();
    }
    // The function list is replaced whole: every row is deleted, then u.functions is inserted
    // again.
    Query(QStringLiteral("DELETE FROM user_functions WHERE user_id = ?")).bind(u.id).exec();
    insertFunctions(u.id, u.functions);
    writeAudit(audit);
    tx.commit();
}

void eraseUserAudited(qint64 id, const AuditEntry &audit)
{
    Transaction tx;
    // The dependent rows are removed before the users row, which user_keys references.
    for (const char *table : {"user_functions", "user_settings", "user_inspections", "user_keys", "sessions"})
        Query(QStringLiteral("DELETE FROM %1 WHERE user_id = ?").arg(QLatin1String(table))).bind(id).exec();
    Query(QStringLiteral("DELETE FROM users WHERE id = ?")).bind(id).exec();
    writeAudit(audit);
    tx.commit();
}

void endOtherSessions(qint64 userId, const QString &keepTokenHash)
{
    // Every session of the user ends except the one whose hash is keepTokenHash.
    Query(QStringLiteral("DELETE FROM sessions WHERE user_id = ? AND token_hash <> ?")).bind(userId).bind(keepTokenHash).exec();
}

int userCount()
{
    Query q(QStringLiteral("SELECT COUNT(*) FROM users"));
    q.exec();
    return q.next() ? int(q.i64(0)) : 0;
}

void createSession(const QString &tokenHash, const SessionRow &session, qint64 now, qint64 expiresAt)
{
    // An empty inspection code is stored as NULL.
    Query(QStringLiteral("INSERT INTO sessions (token_hash, user_id, created_at, expires_at, code_inspection, key_pending)"
                         " VALUES (?,?,?,?,?,?)"))
        .bind(tokenHash).bind(session.userId).bind(now).bind(expiresAt)
        .bind(session.codeInspection.isEmpty() ? QVariant() : QVariant(session.codeInspection))
        .bind(session.keyPending ? 1 : 0).exec();
}

std::optional<SessionRow> sessionRow(const QString &tokenHash, qint64 now, qint64 newExpiry, qint64 halfLife, qint64 maxAge)
{
    Query q(QStringLiteral("SELECT user_id, expires_at, code_inspection, key_pending, created_at FROM sessions WHERE token_hash = ?"));
    q.bind(tokenHash).exec();
    if (!q.next())
        return std::nullopt;
    SessionRow row;
    row.userId = q.i64(0);
    const qint64 expires = q.i64(1);
    row.codeInspection = q.str(2);
    row.keyPending = q.i64(3) != 0;
    const qint64 created = q.i64(4);
    // A session past expires_at or older than maxAge is refused, but its row stays until
    // deleteExpiredSessions removes it.
    if (expires <= now || created + maxAge <= now)
        return std::nullopt;
    // Example: created 1000, maxAge 3600 and newExpiry 5000 give a new expiry of 4600.
    newExpiry = qMin(newExpiry, created + maxAge);
    // The expiry is pushed forward only when less than halfLife remains, so most requests write
    // nothing. Example: expires 2000, now 1500 and halfLife 600 leave 500, so the row is updated.
    // A session with a pending key is never extended.
    if (!row.keyPending && expires - now < halfLife)
        Query(QStringLiteral("UPDATE sessions SET expires_at = ? WHERE token_hash = ?")).bind(newExpiry).bind(tokenHash).exec();
    return row;
}

void deleteSession(const QString &tokenHash)
{
    Query(QStringLiteral("DELETE FROM sessions WHERE token_hash = ?")).bind(tokenHash).exec();
}

QStringList userInspections(const UserRecord &user)
{
    // The user's own inspection comes first, then the granted codes in order, each listed once.
    QStringList out{user.codeInspection};
    Query q(QStringLiteral("SELECT code_inspection FROM user_inspections WHERE user_id = ? ORDER BY code_inspection"));
    q.bind(user.id).exec();
    while (q.next()) {
        const QString code = q.str(0);
        if (!out.contains(code))
            out << code;
    }
    return out;
}

void grantInspections(qint64 userId, const QStringList &codes)
{
    Transaction tx;
    for (const QString &code : codes) {
        // Deleting before inserting keeps a code that was already granted as a single row.
        Query(QStringLiteral("DELETE FROM user_inspections WHERE user_id = ? AND code_inspection = ?")).bind(userId).bind(code).exec();
        Query(QStringLiteral("INSERT INTO user_inspections (user_id, code_inspection) VALUES (?,?)")).bind(userId).bind(code).exec();
    }
    tx.commit();
}

bool acceptSignatureOnce(const QString &digest, qint64 now, qint64 expiresAt)
{
    Transaction tx;
    // Expired digests are purged first, so a digest whose entry has expired is accepted again.
    Query(QStringLiteral("DELETE FROM accepted_signatures WHERE expires_at <= ?")).bind(now).exec();
    Query seen(QStringLiteral("SELECT 1 FROM accepted_signatures WHERE digest = ?"));
    seen.bind(digest).exec();
    // A digest already seen returns false before the commit.
    if (seen.next())
        return false;
    seen.raw().finish();
    // Two servers on one database: the key makes the second insert fail.
    try {
        Query(QStringLiteral("INSERT INTO accepted_signatures (digest, expires_at) VALUES (?,?)")).bind(digest).bind(expiresAt).exec();
    } catch (const DbError &) {
        return false;
    }
    tx.commit();
    return true;
}

void deleteExpiredSessions(qint64 now)
{
    Query(QStringLiteral("DELETE FROM sessions WHERE expires_at <= ?")).bind(now).exec();
}

QMap<QString, QString> userSettings(qint64 userId)
{
    QMap<QString, QString> out;
    Query q(QStringLiteral("SELECT name, value FROM user_settings WHERE user_id = ? ORDER BY name"));
    q.bind(userId).exec();
    while (q.next())
        out.insert(q.str(0), q.str(1));
    return out;
}

void saveUserSettings(qint64 userId, const QMap<QString, QString> &values, const AuditEntry &audit)
{
    Transaction tx;
    // The audit row and every setting commit together.
    writeAudit(audit);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // One statement, so that two sessions of one user never collide on the key.
        Query(QStringLiteral("INSERT INTO user_settings (user_id, name, value) VALUES (?,?,?)"
                             " ON CONFLICT (user_id, name) DO UPDATE SET value = excluded.value"))
            .bind(userId).bind(it.key()).bind(it.value()).exec();
    }
    tx.commit();
}

} // namespace velaris::server

namespace velaris::server {
bool setUserStatusAudited(qint64 id, const QString &status, const AuditEntry &audit)
{
    Transaction tx;
    // The audit row is written only when a user row actually changed.
    const bool changed = setUserStatus(id, status);
    if (changed)
        writeAudit(audit);
    // A locked or deleted user's sessions end now: unlocking later must not
    // bring an old cookie back to life.
    if (status != QLatin1String("1"))
        Query(QStringLiteral("DELETE FROM sessions WHERE user_id = ?")).bind(id).exec();
    // Sessions are deleted for any status other than "1", even when no row changed, and the
    // deletion commits with the status and its audit.
    tx.commit();
    return changed;
}
} // namespace velaris::server
