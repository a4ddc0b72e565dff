#include "storage/Db.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <mutex>

namespace velaris::server {

namespace {
DbSettings g_settings;
std::mutex g_addMutex;
std::atomic<quint64> g_connCounter{0};

struct ThreadConnection {
    QString name;
    ~ThreadConnection()
    {
        if (name.isEmpty())
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isValid())
                db.close();
        }
        std::lock_guard<std::mutex> lock(g_addMutex);
        QSqlDatabase::removeDatabase(name);
    }
};
thread_local ThreadConnection t_conn;

// The database's message, cut short: a message may quote a value, and a
// value may be megabytes long.
QString errorText(const QSqlError &e)
{
    const QString t = e.text().simplified();
    return t.isEmpty() ? QStringLiteral("unknown database error") : t.left(300);
}

// The statement for the log: its start names it well enough; the values are
// bound and never part of it.
std::string shortSql(const QString &sql)
{
    const QString s = sql.simplified();
    return (s.size() > 160 ? s.left(160) + QStringLiteral("...") : s).toStdString();
}
} // namespace

void Db::configure(const DbSettings &settings) { g_settings = settings; }
const DbSettings &Db::settings() { return g_settings; }
bool Db::isPostgres() { return g_settings.kind == DbSettings::Kind::Postgres; }

QSqlDatabase Db::connection()
{
    if (!t_conn.name.isEmpty()) {
        QSqlDatabase db = QSqlDatabase::database(t_conn.name, false);
        if (db.isOpen())
            return db;
    }
    const QString name = QStringLiteral("velaris_%1").arg(++g_connCounter);
    QSqlDatabase db;
    {
        // QSqlDatabase's registry is shared by all threads.
        std::lock_guard<std::mutex> lock(g_addMutex);
        db = QSqlDatabase::addDatabase(isPostgres() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
    }
    if (isPostgres()) {
        db.setHostName(g_settings.host);
        db.setPort(g_settings.port);
        db.setDatabaseName(g_settings.name);
        db.setUserName(g_settings.user);
        db.setPassword(g_settings.password);
        if (!g_settings.options.isEmpty())
            db.setConnectOptions(g_settings.options);
    } else {
        db.setDatabaseName(g_settings.sqlitePath);
        // Writers wait for each other instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    }
    if (!db.open()) {
        const QString err = errorText(db.lastError());
        throw DbError(("cannot open the database: " + err).toStdString());
    }
    t_conn.name = name;
    if (isPostgres() && !g_settings.schema.isEmpty()) {
        // The name is checked when the settings are read; still, only a plain identifier goes into SQL.
        static const QRegularExpression ident(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
        if (!ident.match(g_settings.schema).hasMatch())
            throw DbError("invalid schema name");
        QSqlQuery q(db);
        q.exec(QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(g_settings.schema)); // a race with another thread is harmless
        if (!q.exec(QStringLiteral("SET search_path TO %1").arg(g_settings.schema)))
            throw DbError(("cannot select the schema: " + errorText(q.lastError())).toStdString());
    }
    if (!isPostgres()) {
        QSqlQuery q(db);
        for (const char *pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                                   "PRAGMA foreign_keys=ON", "PRAGMA cache_size=-65536"}) {
            if (!q.exec(QString::fromLatin1(pragma)))
                throw DbError(("cannot set up the database: " + errorText(q.lastError())).toStdString());
        }
    }
    return db;
}

void Db::closeThreadConnection()
{
    if (t_conn.name.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(t_conn.name, false);
        if (db.isValid())
            db.close();
    }
    std::lock_guard<std::mutex> lock(g_addMutex);
    QSqlDatabase::removeDatabase(t_conn.name);
    t_conn.name.clear();
}

Query::Query(const QString &sql) : m_sql(sql), m_q(Db::connection())
{
    // Rows are read once, in order: without this the driver keeps a copy of
    // every row read so far.
    m_q.setForwardOnly(true);
    if (!m_q.prepare(sql))
        throw DbError(("prepare failed: " + errorText(m_q.lastError())).toStdString() + " in: " + shortSql(sql));
}

Query &Query::bind(const QVariant &value)
{
    m_q.addBindValue(value);
    return *this;
}

Query &Query::bindAll(const QVariantList &values)
{
    for (const QVariant &v : values)
        m_q.addBindValue(v);
    return *this;
}

Query &Query::exec()
{
    if (!m_q.exec())
        throw DbError(("query failed: " + errorText(m_q.lastError())).toStdString() + " in: " + shortSql(m_sql));
    return *this;
}

void execPlain(const QString &sql)
{
    QSqlQuery q(Db::connection());
    if (!q.exec(sql))
        throw DbError(("statement failed: " + errorText(q.lastError())).toStdString() + " in: " + shortSql(sql));
}

// SQLite: take the write lock at the start (BEGIN IMMEDIATE), so that two
// writers queue on the busy timeout instead of one failing when it upgrades.
Transaction::Transaction()
{
    if (Db::isPostgres()) {
        QSqlDatabase db = Db::connection();
        if (!db.transaction())
            throw DbError(("cannot begin a transaction: " + errorText(db.lastError())).toStdString());
    } else {
        execPlain(QStringLiteral("BEGIN IMMEDIATE"));
    }
    m_open = true;
}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    try {
        if (Db::isPostgres())
            Db::connection().rollback();
        else
            execPlain(QStringLiteral("ROLLBACK"));
    } catch (const DbError &) {
        // The connection is gone; nothing was committed.
    }
}

void Transaction::commit()
{
    if (Db::isPostgres()) {
        QSqlDatabase db = Db::connection();
        if (!db.commit())
            throw DbError(("commit failed: " + errorText(db.lastError())).toStdString());
    } else {
        execPlain(QStringLiteral("COMMIT"));
    }
    m_open = false;
}

QString integrityCheck()
{
    QSqlQuery q(Db::connection());
    if (!q.exec(Db::isPostgres() ? QStringLiteral("SELECT 'ok'") : QStringLiteral("PRAGMA integrity_check")))
        return QStringLiteral("check failed: ") + errorText(q.lastError());
    QStringList lines;
    while (q.next())
        lines << q.value(0).toString();
    return lines.join(QLatin1Char('\n'));
}

} // namespace velaris::server
