#include "storage/Db.h"

#include <QLockFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace velaris::server {

namespace {
DbSettings g_settings;
std::mutex g_addMutex;
std::atomic<quint64> g_connCounter{0};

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

struct Connection {
    QString name;
    QSqlDatabase db;
    quint64 generation = 0;
};

// Qt binds a connection to the thread that uses it through its driver's
// thread affinity. An idle connection of the pool belongs to no thread, and
// the thread that takes it pulls it to itself: the one move Qt allows from
// another thread.
void adopt(Connection *c) { c->db.driver()->moveToThread(QThread::currentThread()); }
void letGo(Connection *c) { c->db.driver()->moveToThread(nullptr); }

Connection *openConnection(quint64 generation)
{
    auto c = std::make_unique<Connection>();
    c->name = QStringLiteral("velaris_%1").arg(++g_connCounter);
    c->generation = generation;
    {
        std::lock_guard<std::mutex> lock(g_addMutex);
        c->db = QSqlDatabase::addDatabase(Db::isPostgres() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), c->name);
    }
    QSqlDatabase &db = c->db;
    auto refuse = [&](const QString &what) {
        db.close();
        db = QSqlDatabase();
        std::lock_guard<std::mutex> lock(g_addMutex);
        QSqlDatabase::removeDatabase(c->name);
        throw DbError(what.toStdString());
    };
    if (Db::isPostgres()) {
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
    if (!db.open())
        refuse(QStringLiteral("cannot open the database: ") + errorText(db.lastError()));
    if (Db::isPostgres()) {
        // The server's notices ("already exists, skipping") are no news for the log.
        QSqlQuery(db).exec(QStringLiteral("SET client_min_messages TO warning"));
    }
    if (Db::isPostgres() && !g_settings.schema.isEmpty()) {
        // The name is checked when the settings are read; still, only a plain identifier goes into SQL.
        static const QRegularExpression ident(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
        if (!ident.match(g_settings.schema).hasMatch())
            refuse(QStringLiteral("invalid schema name"));
        QSqlQuery q(db);
        q.exec(QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(g_settings.schema)); // a race with another process is harmless
        if (!q.exec(QStringLiteral("SET search_path TO %1").arg(g_settings.schema))) {
            const QString err = errorText(q.lastError());
            q = QSqlQuery();
            refuse(QStringLiteral("cannot select the schema: ") + err);
        }
    }
    if (!Db::isPostgres()) {
        QSqlQuery q(db);
        for (const char *pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                                   "PRAGMA foreign_keys=ON", "PRAGMA cache_size=-65536"}) {
            if (!q.exec(QString::fromLatin1(pragma))) {
                const QString err = errorText(q.lastError());
                q = QSqlQuery();
                refuse(QStringLiteral("cannot set up the database: ") + err);
            }
        }
    }
    return c.release();
}

// Closes a connection the calling thread holds.
void closeConnection(Connection *c)
{
    c->db.close();
    c->db = QSqlDatabase();
    {
        std::lock_guard<std::mutex> lock(g_addMutex);
        QSqlDatabase::removeDatabase(c->name);
    }
    delete c;
}

// Whether the server still answers on the connection.
bool answers(Connection *c)
{
    if (!c->db.isOpen() || c->db.isOpenError())
        return false;
    QSqlQuery q(c->db);
    return q.exec(QStringLiteral("SELECT 1")) && q.next();
}

class Pool
{
public:
    Connection *acquire()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(qMax(1, g_settings.poolWaitSeconds));
        for (;;) {
            while (!m_idle.empty()) {
                Connection *c = m_idle.back();
                m_idle.pop_back();
                const bool current = c->generation == m_generation;
                lock.unlock();
                adopt(c);
                if (current)
                    return c;
                // Opened before a connection was found lost: its server may be gone too.
                closeConnection(c);
                lock.lock();
                --m_open;
            }
            if (m_open < qMax(1, g_settings.poolSize)) {
                ++m_open;
                m_peak = qMax(m_peak, m_open);
                const quint64 generation = m_generation;
                lock.unlock();
                try {
                    return openConnection(generation);
                } catch (...) {
                    lock.lock();
                    --m_open;
                    m_cv.notify_one();
                    throw;
                }
            }
            if (m_cv.wait_until(lock, deadline) == std::cv_status::timeout && m_idle.empty()
                && m_open >= qMax(1, g_settings.poolSize))
                throw DbError("no database connection became free in time");
        }
    }

    // suspect: a statement failed while the connection was held.
    void release(Connection *c, bool suspect)
    {
        const bool lost = suspect && Db::isPostgres() && !answers(c);
        std::unique_lock<std::mutex> lock(m_mutex);
        if (lost)
            ++m_generation;
        if (lost || c->generation != m_generation) {
            --m_open;
            lock.unlock();
            closeConnection(c);
        } else {
            lock.unlock();
            letGo(c);
            lock.lock();
            m_idle.push_back(c);
            lock.unlock();
        }
        m_cv.notify_one();
    }

    // Closes the idle connections (shutdown).
    void closeIdle()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::vector<Connection *> idle;
        idle.swap(m_idle);
        m_open -= int(idle.size());
        lock.unlock();
        for (Connection *c : idle) {
            adopt(c);
            closeConnection(c);
        }
    }

    int open() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_open;
    }
    int peak() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_peak;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Connection *> m_idle;
    int m_open = 0;
    int m_peak = 0;
    quint64 m_generation = 1;
};

// Never destroyed: threads may give connections back while the program ends.
Pool &pool()
{
    static Pool *p = new Pool;
    return *p;
}

// The connection the thread holds, by a DbLease (depth > 0) or kept since
// Db::connection() was called outside one.
struct ThreadLease {
    Connection *conn = nullptr;
    int depth = 0;
    bool kept = false;
    bool suspect = false;

    void giveBack()
    {
        Connection *c = conn;
        const bool s = suspect;
        conn = nullptr;
        kept = false;
        suspect = false;
        if (c)
            pool().release(c, s);
    }
    ~ThreadLease() { giveBack(); }
};
thread_local ThreadLease t_lease;

// A statement failed: the connection is looked at when it goes back.
[[noreturn]] void fail(const std::string &what)
{
    t_lease.suspect = true;
    throw DbError(what);
}
} // namespace

void Db::configure(const DbSettings &settings) { g_settings = settings; }
const DbSettings &Db::settings() { return g_settings; }
bool Db::isPostgres() { return g_settings.kind == DbSettings::Kind::Postgres; }

QSqlDatabase Db::connection()
{
    if (!t_lease.conn) {
        t_lease.conn = pool().acquire();
        t_lease.kept = t_lease.depth == 0;
    }
    return t_lease.conn->db;
}

void Db::closeThreadConnection()
{
    if (t_lease.depth == 0)
        t_lease.giveBack();
}

int Db::openConnections() { return pool().open(); }
int Db::peakConnections() { return pool().peak(); }

DbLease::DbLease()
{
    if (t_lease.depth++ == 0 && !t_lease.conn) {
        try {
            t_lease.conn = pool().acquire();
        } catch (...) {
            --t_lease.depth;
            throw;
        }
    }
}

DbLease::~DbLease()
{
    if (--t_lease.depth == 0 && !t_lease.kept)
        t_lease.giveBack();
}

Query::Query(const QString &sql) : m_sql(sql), m_q(Db::connection())
{
    // Rows are read once, in order: without this the driver keeps a copy of
    // every row read so far.
    m_q.setForwardOnly(true);
    if (!m_q.prepare(sql))
        fail(("prepare failed: " + errorText(m_q.lastError())).toStdString() + " in: " + shortSql(sql));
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
        fail(("query failed: " + errorText(m_q.lastError())).toStdString() + " in: " + shortSql(m_sql));
    return *this;
}

void execPlain(const QString &sql)
{
    QSqlQuery q(Db::connection());
    if (!q.exec(sql))
        fail(("statement failed: " + errorText(q.lastError())).toStdString() + " in: " + shortSql(sql));
}

// SQLite: take the write lock at the start (BEGIN IMMEDIATE), so that two
// writers queue on the busy timeout instead of one failing when it upgrades.
Transaction::Transaction()
{
    if (Db::isPostgres()) {
        QSqlDatabase db = Db::connection();
        if (!db.transaction())
            fail(("cannot begin a transaction: " + errorText(db.lastError())).toStdString());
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
            fail(("commit failed: " + errorText(db.lastError())).toStdString());
    } else {
        execPlain(QStringLiteral("COMMIT"));
    }
    m_open = false;
}

struct StartupLock::Impl {
    DbLease lease; // the advisory lock belongs to this connection
    std::unique_ptr<QLockFile> file;
};

namespace {
// The advisory lock's key: our own class of locks, and the schema's name, so
// that servers on other schemas of the same database do not wait for each other.
void advisoryLock(const char *function)
{
    const QString schema = g_settings.schema.isEmpty() ? QStringLiteral("public") : g_settings.schema;
    Query q(QStringLiteral("SELECT %1(1447382081, hashtext(?))").arg(QLatin1String(function)));
    q.bind(schema).exec();
}
} // namespace

StartupLock::StartupLock() : m(std::make_unique<Impl>())
{
    if (Db::isPostgres()) {
        advisoryLock("pg_advisory_lock");
        return;
    }
    m->file = std::make_unique<QLockFile>(g_settings.sqlitePath + QStringLiteral(".startup-lock"));
    m->file->setStaleLockTime(0); // stale only when its process is gone
    if (!m->file->lock())
        throw DbError("cannot take the start-up lock beside the database");
}

StartupLock::~StartupLock()
{
    if (!Db::isPostgres())
        return;
    try {
        advisoryLock("pg_advisory_unlock");
    } catch (const DbError &) {
        // The connection is gone, and the lock with it.
    }
}

void Db::closeAll()
{
    closeThreadConnection();
    pool().closeIdle();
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
