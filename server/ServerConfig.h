#pragma once
// Command line and configuration of velaris-server. Database passwords come
// from the configuration file or the environment, never from the command line.
#include "KeySignIn.h"
#include "LoginThrottle.h"
#include "http/HttpFront.h"
#include "storage/Db.h"

#include <QString>
#include <QStringList>

namespace velaris::server {

struct ServerConfig {
    HttpOptions http;
    DbSettings db;
    QString dataDir;
    int seedDemo = 0;           // demo declarations to have in the database
    bool demoUsers = false;     // --seed-demo given: the demo users of every role
    bool seedWithDocuments = true;
    qint64 sessionLifetime = 12 * 3600;     // idle: renewed while the session is used
    qint64 sessionMaxLifetime = 16 * 3600;  // absolute: from the sign-in, however busy
    LoginThrottleSettings loginThrottle;
    KeySignInSettings keySignIn;
    QString loginMethod;                              // "0" password, "1" key; empty: keep the stored setting
    QList<QPair<QString, QString>> certificates;      // user name, PEM file to register
    QList<QPair<QString, QString>> unregistered;      // user name, PEM file whose keys to unregister
    QList<QPair<QString, QStringList>> inspectionGrants; // user name, further inspections
    QList<QPair<QString, QString>> settings;          // server settings to store, e.g. min_file_version
    bool checkOnly = false;     // --check-db: open, check and exit
    QString backupTo;           // --backup FILE: copy the database and exit
    QString restoreFrom;        // --restore FILE: put a backup in place and exit
    QString importRates;        // --import-rates FILE: load exchange rates from a CSV file and exit
    QString payerMessagesOf;    // --payer-messages UNP: print the payer's queued messages and exit
    QString demoPaymentsTo;     // --make-demo-payments FILE: write a payment file for the demo payers and exit
};

// Parses the arguments (without the program name). false with *error (and
// the usage text in *error for --help).
bool parseServerConfig(const QStringList &args, ServerConfig *config, QString *error);
QString usageText();

} // namespace velaris::server
