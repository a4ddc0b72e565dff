#pragma once
// The server's one way to its database: a bounded pool of connections, one
// of which a thread holds while it serves a call (DbLease), prepared
// statements with bound values, and transactions. A connection that lost its
// server is dropped, and the pool opens a new one for the next call. Only the
// storage layer and the code that brackets a call in a lease include this
// header.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <memory>
#include <stdexcept>

namespace velaris::server {

struct DbSettings {
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    QString sqlitePath;      // SQLite: the database file
    QString host = QStringLiteral("127.0.0.1");
    int port = 5432;
    QString name, user, password;
    QString options;         // extra driver connect options
    QString schema;          // PostgreSQL: a schema of its own (created when missing)
    int poolSize = 10;       // connections this process keeps open at most
    int poolWaitSeconds = 30; // a call waits this long for a free connection, then fails
};

class DbError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class Db
{
public:
    static void configure(const DbSettings &settings);
    static const DbSettings &settings();
    static bool isPostgres();
    // The connection the calling thread holds. A thread without a lease
    // takes one that it keeps until closeThreadConnection() or its end (the
    // start-up, tools and tests); the server's calls run in a DbLease.
    // Throws DbError when no connection can be had.
    static QSqlDatabase connection();
    // Gives the calling thread's kept connection back to the pool.
    static void closeThreadConnection();
    // Closes the idle connections of the pool (the end of the program).
    static void closeAll();
    // Connections open now (held or idle), and the most ever open at once.
    static int openConnections();
    static int peakConnections();
};

// Holds one connection of the pool for the calling thread while it lives:
// every Query, Transaction and Db::connection() of the thread uses it. A
// lease inside a lease shares the outer one. When a statement failed under
// the lease and the server no longer answers on the connection, the
// connection is closed instead of going back to the pool, and so is every
// idle one opened before it: after a database restart the next call gets a
// fresh connection.
class DbLease
{
public:
    DbLease();
    ~DbLease();
    DbLease(const DbLease &) = delete;
    DbLease &operator=(const DbLease &) = delete;
};

// Serialises the start of server processes that share one database, so that
// two of them never migrate or seed at the same time: a PostgreSQL advisory
// lock for the schema, a lock file beside an SQLite database. Held while it
// lives; throws DbError when it cannot be taken.
class StartupLock
{
public:
    StartupLock();
    ~StartupLock();
    StartupLock(const StartupLock &) = delete;
    StartupLock &operator=(const StartupLock &) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// One prepared statement on the calling thread's connection. Values are
// always bound, never spliced into the text.
class Query
{
public:
    explicit Query(const QString &sql);
    Query &bind(const QVariant &value);
    Query &bindAll(const QVariantList &values);
    Query &exec();
    bool next() { return m_q.next(); }
    QVariant value(int i) const { return m_q.value(i); }
    QString str(int i) const
    {
        const QVariant v = m_q.value(i);
        return v.isNull() ? QString() : v.toString();
    }
    qint64 i64(int i) const { return m_q.value(i).toLongLong(); }
    int numRowsAffected() const { return m_q.numRowsAffected(); }
    QSqlQuery &raw() { return m_q; }

private:
    QString m_sql;
    QSqlQuery m_q;
};

// Runs statements that need no values (schema); throws DbError.
void execPlain(const QString &sql);

// A transaction on the thread's connection, rolled back unless committed.
class Transaction
{
public:
    Transaction();
    ~Transaction();
    void commit();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

private:
    bool m_open = false;
};

// The database's own consistency check ("ok" when sound).
QString integrityCheck();

// Brings the schema to the current version; throws DbError.
void migrateSchema();
int schemaVersion();

} // namespace velaris::server
