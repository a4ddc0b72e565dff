#include "storage/Backup.h"

#include "storage/Db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velaris::server {

namespace {

QString lockPath(const QString &dataDir) { return QDir(dataDir).filePath(QStringLiteral("velaris-server.lock")); }

int openLock(const QString &dataDir)
{
    return ::open(QFile::encodeName(lockPath(dataDir)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

// The service's own tables: a file without them is no backup of ours.
const char *const kRequiredTables[] = {"settings", "users", "sessions", "declarations"};

// Checks a candidate database on a connection of its own, opened read-only.
bool checkCopy(const QString &file, QString *error)
{
    const QString name = QStringLiteral("restore-check-") + QUuid::createUuid().toString(QUuid::Id128);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            *error = QStringLiteral("cannot open %1: %2").arg(file, db.lastError().text());
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA integrity_check")) || !q.next()) {
                *error = QStringLiteral("%1 is not a SQLite database").arg(file);
            } else if (q.value(0).toString() != QLatin1String("ok")) {
                *error = QStringLiteral("%1 fails its integrity check: %2").arg(file, q.value(0).toString());
            } else {
                ok = true;
                for (const char *table : kRequiredTables) {
                    QSqlQuery t(db);
                    t.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"));
                    t.addBindValue(QString::fromLatin1(table));
                    if (!t.exec() || !t.next() || t.value(0).toInt() != 1) {
                        *error = QStringLiteral("%1 is not a velaris-server database (no table %2)")
                                     .arg(file, QString::fromLatin1(table));
                        ok = false;
                        break;
                    }
                }
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Writes the write-ahead log into the database file and empties it.
bool checkpoint(const QString &databaseFile)
{
    const QString name = QStringLiteral("restore-checkpoint-") + QUuid::createUuid().toString(QUuid::Id128);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databaseFile);
        if (db.open()) {
            QSqlQuery q(db);
            // The answer's first column is 1 when the checkpoint could not finish.
            ok = q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) && q.next() && q.value(0).toInt() == 0;
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    const QFileInfo wal(databaseFile + QStringLiteral("-wal"));
    return ok && (!wal.exists() || wal.size() == 0);
}

} // namespace

bool markDatabaseInUse(const QString &dataDir)
{
    // Kept open (and locked) until the process ends.
    const int fd = openLock(dataDir);
    return fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0;
}

bool backupDatabase(const QString &file, QString *error)
{
    if (Db::isPostgres()) {
        *error = QStringLiteral("a PostgreSQL database is backed up with pg_dump");
        return false;
    }
    if (QFileInfo::exists(file)) {
        *error = QStringLiteral("%1 exists already; name a new file").arg(file);
        return false;
    }
    // VACUUM INTO writes a consistent, compacted copy while others keep working.
    QSqlQuery q(Db::connection());
    q.prepare(QStringLiteral("VACUUM INTO ?"));
    q.addBindValue(QFileInfo(file).absoluteFilePath());
    if (!q.exec()) {
        *error = QStringLiteral("the backup failed: %1").arg(q.lastError().text());
        QFile::remove(file);
        return false;
    }
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

bool restoreDatabase(const QString &dataDir, const QString &databaseFile, const QString &file, QString *error)
{
    if (!QFileInfo(file).isFile()) {
        *error = QStringLiteral("no backup file %1").arg(file);
        return false;
    }
    if (!checkCopy(file, error))
        return false;
    const int fd = openLock(dataDir);
    if (fd < 0) {
        *error = QStringLiteral("cannot make the lock file %1").arg(lockPath(dataDir));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        *error = QStringLiteral("the database is in use by a running velaris-server; stop it first");
        return false;
    }
    // The copy goes in beside the database and takes its name in one step.
    const QString staged = databaseFile + QStringLiteral(".restoring");
    QFile::remove(staged);
    bool ok = QFile::copy(file, staged);
    if (ok) {
        QFile::setPermissions(staged, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile f(staged);
        ok = f.open(QIODevice::ReadWrite) && ::fsync(f.handle()) == 0;
    }
    if (ok && QFileInfo::exists(databaseFile)) {
        // The old write-ahead log belongs to the old database: it is written
        // into it first, so that the old database stays whole if the copy
        // cannot take its place, and then goes.
        ok = checkpoint(databaseFile);
        if (ok) {
            QFile::remove(databaseFile + QStringLiteral("-wal"));
            QFile::remove(databaseFile + QStringLiteral("-shm"));
        }
    }
    if (ok)
        ok = ::rename(QFile::encodeName(staged).constData(), QFile::encodeName(databaseFile).constData()) == 0;
    if (!ok) {
        QFile::remove(staged);
        *error = QStringLiteral("cannot put the backup in place of %1").arg(databaseFile);
    }
    ::close(fd);
    return ok;
}

} // namespace velaris::server
