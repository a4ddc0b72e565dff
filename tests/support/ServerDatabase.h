#pragma once
// The database of a velaris-server a test started, for tests that prepare
// rows the service has no operation for yet (payment documents) or look at
// what a refused call left behind: the server's SQLite file, or under
// VELARIS_TEST_DB=postgres (scripts/with-postgres.sh) its own schema on the
// private PostgreSQL, as the server itself reads them from the environment.
#include "ServerProcess.h"
#include "storage/Db.h"

#include <QDir>
#include <QProcessEnvironment>

inline velaris::server::DbSettings serverDatabase(const velaris::test::ServerProcess &server)
{
    using velaris::server::DbSettings;
    DbSettings db;
    if (server.schema().isEmpty()) {
        db.sqlitePath = QDir(server.dataDir()).filePath(QStringLiteral("velaris.sqlite"));
        return db;
    }
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    db.kind = DbSettings::Kind::Postgres;
    db.host = env.value(QStringLiteral("VELARIS_DB_HOST"), db.host);
    db.port = env.value(QStringLiteral("VELARIS_DB_PORT"), QString::number(db.port)).toInt();
    db.name = env.value(QStringLiteral("VELARIS_DB_NAME"));
    db.user = env.value(QStringLiteral("VELARIS_DB_USER"));
    db.password = env.value(QStringLiteral("VELARIS_DB_PASSWORD"));
    db.options = env.value(QStringLiteral("VELARIS_DB_OPTIONS"));
    db.schema = server.schema();
    db.poolSize = 2;
    return db;
}
