// velaris-server: the SOAP service WSInterface over HTTP(S), with its storage.
#include "Dispatcher.h"
#include "KeySignIn.h"
#include "ServerConfig.h"
#include "Sessions.h"
#include "http/HttpFront.h"
#include "seed/DemoGenerator.h"
#include "seed/DemoPaymentFile.h"
#include "seed/Seeder.h"
#include "storage/Backup.h"
#include "storage/Db.h"
#include "storage/DeclineStore.h"
#include "storage/DeclStore.h"
#include "storage/MiscStore.h"
#include "storage/PayerMessageStore.h"
#include "storage/RateImport.h"
#include "storage/UserStore.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <QDir>
#include <QFile>
#include <memory>
#include <cstdio>

using namespace velaris::server;

namespace {
// Writes progress and result messages to standard output and flushes at once, so each message
// appears in order even when output goes to a pipe or a file and the process then stays in a long
// step or in front.run().
void say(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}
} // namespace

// The maintenance options run in a fixed order: restore, backup, check, then rate import, demo
// payment file and payer messages. Each one does its job and returns without serving. Only when
// none is given does startup go on to mark the database, bind and serve. Exit status is 0 on
// success or help, 2 for bad arguments or a rates file that cannot be read or parsed, and 1 for
// any other failure.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // Drops the program name so the parser sees only the options.
    args.removeFirst();
    ServerConfig config;
    QString error;
    if (!parseServerConfig(args, &config, &error)) {
        // The parser reports a help request through *error holding exactly the usage text. That
        // case prints to stdout and exits 0, while any other message goes to stderr with status 2.
        const bool help = error == usageText();
        std::fputs((error + QLatin1Char('\n')).toUtf8().constData(), help ? stdout : stderr);
        return help ? 0 : 2;
    }
    // The data folder also keeps the first passwords, whatever the database.
    if (!QDir().mkpath(config.dataDir)) {
        std::fprintf(stderr, "velaris-server: cannot create the data folder %s\n", config.dataDir.toLocal8Bit().constData());
        return 1;
    }
    // Database settings are applied before any branch below touches storage or asks
    // Db::isPostgres().
    Db::configure(config.db);
    setSessionLifetime(config.sessionLifetime, config.sessionMaxLifetime);
    loginThrottle().setSettings(config.loginThrottle);
    // Restore and backup return before markDatabaseInUse further down, so this process never holds
    // the in-use mark while copying.
    if (!config.restoreFrom.isEmpty()) {
        if (Db::isPostgres()) {
            std::fputs("velaris-server: a PostgreSQL database is restored with its own tools (pg_restore, psql)\n", stderr);
            return 1;
        }
        if (!restoreDatabase(config.dataDir, config.db.sqlitePath, config.restoreFrom, &error)) {
            std::fprintf(stderr, "velaris-server: %s\n", error.toUtf8().constData());
            return 1;
        }
        say(QStringLiteral("velaris-server: the database was restored from %1\n").arg(config.restoreFrom));
        return 0;
    }
    if (!config.backupTo.isEmpty()) {
        if (!backupDatabase(config.backupTo, &error)) {
            std::fprintf(stderr, "velaris-server: %s\n", error.toUtf8().constData());
            return 1;
        }
        say(QStringLiteral("velaris-server: the database was copied to %1\n").arg(config.backupTo));
        return 0;
    }
    // Exit status 0 only when the check returns exactly "ok". Any other text is printed and gives
    // 1, as does an exception while opening the database.
    if (config.checkOnly) {
        try {
            const QString result = integrityCheck();
            say(QStringLiteral("velaris-server: integrity check: %1\n").arg(result));
            return result == QLatin1String("ok") ? 0 : 1;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "velaris-server: cannot open the database: %s\n", e.what());
            return 1;
        }
    }
    // StartupLock lives to the end of this try block, so migration, seeding, settings,
    // certificates and grants all run under it. Any storage exception in them ends startup with
    // status 1.
    try {
        // Processes started together on one database take turns here.
        StartupLock startup;
        migrateSchema();
        // When users were created, the file name depends on firstAdministrator: admin-password.txt
        // for the first administrator, demo-passwords.txt otherwise.
        const SeedResult seeded = seedBaseData(config.demoUsers);
        if (!seeded.newUsers.isEmpty()) {
            // Passwords go to a file only the server's user may read, never to the output.
            const QString file = QDir(config.dataDir).absoluteFilePath(
                seeded.firstAdministrator ? QStringLiteral("admin-password.txt") : QStringLiteral("demo-passwords.txt"));
            if (!writePasswordFile(file, seeded, &error)) {
                std::fprintf(stderr, "velaris-server: cannot write %s: %s\n", file.toUtf8().constData(), error.toUtf8().constData());
                return 1;
            }
            say(seeded.firstAdministrator
                    ? QStringLiteral("velaris-server: the administrator \"admin\" was created; the password is in %1 "
                                     "(readable by this user only) and must be changed at the first sign-in\n").arg(file)
                    : QStringLiteral("velaris-server: demo users created; their passwords are in %1\n").arg(file));
        }
        // Demo declarations are topped up to config.seedDemo rather than added. With 300 present
        // and seedDemo 1000, 700 are generated and the second argument is 20160701 + 300 =
        // 20161001. When seedDemo is at most the count, nothing is generated.
        const int have = declarationCount();
        if (config.seedDemo > have) {
            say(QStringLiteral("velaris-server: generating %1 demo declarations...\n").arg(config.seedDemo - have));
            generateDemoDeclarations(config.seedDemo - have, 20160701u + unsigned(have), config.seedWithDocuments);
            seedDemoDeclineDocuments();
            // The planner's statistics now, not when autovacuum comes round:
            // until then the first searches of a new database plan blind.
            if (Db::isPostgres())
                execPlain(QStringLiteral("ANALYZE"));
        }
        // Settings are written on every start. login_method is set after the loop, so the login
        // method option wins over a login_method given among the settings.
        for (const auto &kv : config.settings)
            setSetting(kv.first, kv.second);
        if (!config.loginMethod.isEmpty())
            setSetting(QStringLiteral("login_method"), config.loginMethod);
        // Unregistering runs before registering, so a certificate named in both lists is removed
        // first and then registered again. The first failure stops startup with status 1.
        for (const auto &c : config.unregistered) {
            if (!unregisterCertificateFile(c.first, c.second, &error)) {
                std::fprintf(stderr, "velaris-server: cannot unregister a certificate: %s\n", error.toUtf8().constData());
                return 1;
            }
        }
        for (const auto &c : config.certificates) {
            if (!registerCertificateFile(c.first, c.second, &error)) {
                std::fprintf(stderr, "velaris-server: cannot register a certificate: %s\n", error.toUtf8().constData());
                return 1;
            }
        }
        // An unknown user name stops startup with status 1. Grants for names listed before it have
        // already been applied.
        for (const auto &g : config.inspectionGrants) {
            const auto user = findUserByName(g.first);
            if (!user) {
                std::fprintf(stderr, "velaris-server: no user %s\n", g.first.toUtf8().constData());
                return 1;
            }
            grantInspections(user->id, g.second);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velaris-server: cannot prepare the database: %s\n", e.what());
        return 1;
    }
    // Runs after migration, so the tables exist. The whole file is read and parsed before anything
    // is stored, and a parse error stores nothing.
    if (!config.importRates.isEmpty()) {
        QFile file(config.importRates);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "velaris-server: не удалось открыть файл курсов %s\n", config.importRates.toUtf8().constData());
            return 2;
        }
        const RateImportResult rates = parseRatesCsv(file.readAll());
        if (!rates.ok()) {
            std::fprintf(stderr, "velaris-server: файл курсов %s не загружен. %s\n", config.importRates.toUtf8().constData(),
                         rates.error.toUtf8().constData());
            return 2;
        }
        try {
            const int stored = storeImportedRates(rates.rates);
            say(QStringLiteral("velaris-server: загружено курсов валют: %1\n").arg(stored));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "velaris-server: курсы не загружены: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (!config.demoPaymentsTo.isEmpty()) {
        try {
            // Builds the records for the current date and writes them to the given file, then
            // exits without serving.
            const QList<PaymentFileRecord> records = demoPaymentFileRecords(QDate::currentDate(), 20241);
            if (!writePaymentFile(config.demoPaymentsTo, records, &error)) {
                std::fprintf(stderr, "velaris-server: %s\n", error.toUtf8().constData());
                return 1;
            }
            say(QStringLiteral("velaris-server: %1 payments written to %2\n").arg(records.size()).arg(config.demoPaymentsTo));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "velaris-server: cannot read the demo payers: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (!config.payerMessagesOf.isEmpty()) {
        // One line a message: id, time queued, inspection, user, the text on one line.
        try {
            // Backslashes are escaped first so the escapes added after them are not doubled. A
            // real newline becomes \n, while a literal backslash followed by n becomes \\n, so the
            // two stay distinguishable and each message keeps to one line.
            for (const OutboxMessage &m : payerMessages(config.payerMessagesOf)) {
                QString text = m.text;
                text.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\r'), QLatin1String("\\r"))
                    .replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\t'), QLatin1String("\\t"));
                // The two-argument arg fills %2 with the UTC ISO time from createdAt seconds and
                // %3 with the inspection code together.
                say(QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                        .arg(m.id)
                        .arg(QDateTime::fromSecsSinceEpoch(m.createdAt, QTimeZone::utc()).toString(Qt::ISODate), m.codeInspection)
                        .arg(m.userId)
                        .arg(text));
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "velaris-server: cannot read the messages to payers: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    // A running service marks its SQLite database as in use, so that a restore
    // waits for it to stop.
    if (!Db::isPostgres() && !markDatabaseInUse(config.dataDir)) {
        std::fputs("velaris-server: the database is being restored or its lock file cannot be made\n", stderr);
        return 1;
    }
    // Failing to configure signatures stops startup. A missing CA or CRL only prints a warning
    // below.
    if (!configureKeySignIn(config.keySignIn, &error)) {
        std::fprintf(stderr, "velaris-server: signatures: %s\n", error.toUtf8().constData());
        return 1;
    }
    if (config.keySignIn.caFile.isEmpty())
        say(QStringLiteral("velaris-server: no trusted authority (--ca): key sign-in and signed decisions are refused\n"));
    else if (config.keySignIn.crlFile.isEmpty())
        say(QStringLiteral("velaris-server: no revocation list (--crl): revoked certificates are not refused\n"));
    // Releases the connection this thread used while preparing, so it is not held idle while
    // front.run() blocks this thread.
    Db::closeThreadConnection();

    std::unique_ptr<Dispatcher> dispatcher;
    // A failing Dispatcher constructor ends with status 1 before any port is bound.
    try {
        dispatcher = std::make_unique<Dispatcher>();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velaris-server: %s\n", e.what());
        return 1;
    }
    HttpFront front(config.http, *dispatcher);
    // Receives the port actually bound, which differs from the option when the option is 0 (any
    // free port). The listening line prints this port.
    int port = 0;
    if (!front.bind(&error, &port)) {
        std::fprintf(stderr, "velaris-server: %s\n", error.toUtf8().constData());
        return 1;
    }
    say(QStringLiteral("velaris-server: listening on %1://%2:%3%4\n")
            .arg(config.http.certFile.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"), config.http.host)
            .arg(port)
            .arg(config.http.path));
    front.run();
    // Reached once run() returns; every database connection is closed before exiting with status
    // 0.
    Db::closeAll();
    return 0;
}
