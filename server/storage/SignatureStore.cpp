/*
 * Keeps signature-key registrations in the user_keys table, where each key hash has one owning
 * user. migrateToSignatureKeys replaces the old certificate table with this one. userOfKey looks a
 * hash up, registerKey claims a hash inside one transaction after checking who holds it, and
 * unregisterKey removes only the calling user's own claim.
 */
#include "storage/SignatureStore.h"

#include "storage/Db.h"

namespace velaris::server {

void migrateToSignatureKeys()
{
    // The old registrations are dropped, not copied, before the new table exists.
    execPlain(QStringLiteral("DROP TABLE user_certificates"));
    // The user_id type follows the backend (BIGINT on PostgreSQL, INTEGER otherwise) so that it
    // matches users(id).
    execPlain(QStringLiteral("CREATE TABLE user_keys (key_hash TEXT PRIMARY KEY, user_id %1 NOT NULL REFERENCES users(id),"
                             " subject TEXT, not_after TEXT)")
                  .arg(Db::isPostgres() ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER")));
    execPlain(QStringLiteral("CREATE INDEX user_keys_user ON user_keys (user_id)"));
}

std::optional<qint64> userOfKey(const QString &keyHash)
{
    Query q(QStringLiteral("SELECT user_id FROM user_keys WHERE key_hash = ?"));
    q.bind(keyHash).exec();
    if (!q.next())
        return std::nullopt;
    return q.i64(0);
}

bool registerKey(qint64 userId, const QString &keyHash, const QString &subject, const QString &notAfter)
{
    Transaction tx;
    Query owner(QStringLiteral("SELECT user_id FROM user_keys WHERE key_hash = ?"));
    owner.bind(keyHash).exec();
    // A hash held by another user returns before the commit, so nothing changes. A hash the same
    // user already holds is replaced below, which refreshes subject and not_after.
    if (owner.next() && owner.i64(0) != userId)
        return false;
    // The select is finished before the delete and insert run inside the same transaction.
    owner.raw().finish();
    Query(QStringLiteral("DELETE FROM user_keys WHERE key_hash = ?")).bind(keyHash).exec();
    Query(QStringLiteral("INSERT INTO user_keys (key_hash, user_id, subject, not_after) VALUES (?,?,?,?)"))
        .bind(keyHash).bind(userId).bind(subject).bind(notAfter).exec();
    tx.commit();
    return true;
}

bool unregisterKey(qint64 userId, const QString &keyHash)
{
    Query q(QStringLiteral("DELETE FROM user_keys WHERE key_hash = ? AND user_id = ?"));
    q.bind(keyHash).bind(userId).exec();
    // Zero rows are affected both when the hash is unregistered and when another user holds it.
    return q.numRowsAffected() > 0;
}

} // namespace velaris::server
