#pragma once
// The server's one way to its database: a connection per thread (Qt SQL
// connections may not cross threads), prepared statements with bound values,
// and transactions. Only the storage layer includes this header.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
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
    // The calling thread's open connection; throws DbError when it cannot be opened.
    static QSqlDatabase connection();
    // Closes the calling thread's connection (tests, shutdown).
    static void closeThreadConnection();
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
