#pragma once
// Backup and restore of the embedded SQLite database. A backup is a
// consistent copy taken while the service runs; a restore replaces the
// database of a stopped service. PostgreSQL databases are backed up with
// the database's own tools (pg_dump), not here.
#include <QString>

namespace velaris::server {

// Holds a shared lock on the data folder's lock file for the life of the
// process: a running service marks its database as in use. False when the
// lock file cannot be made.
bool markDatabaseInUse(const QString &dataDir);

// Writes a consistent copy of the configured SQLite database to file, which
// must not exist yet. False with the reason in *error.
bool backupDatabase(const QString &file, QString *error);

// Replaces the SQLite database of the data folder with the copy in file after
// checking it (a SQLite database that passes its integrity check and has the
// service's tables). Refused while a service holds the database. False with
// the reason in *error; the database is then as it was.
bool restoreDatabase(const QString &dataDir, const QString &databaseFile, const QString &file, QString *error);

} // namespace velaris::server
