/*
 * Builds a ServerConfig from the command line, then an optional INI file, then the environment,
 * stopping at the first bad value with false and the reason in *error. Command-line values are
 * written first. The INI file then overwrites most fields it names, including threads, ca_file and
 * crl_file. The VELARIS_DB_* variables override the database fields, and --db-pool and
 * --trusted-proxy are applied on top. The checks that need every source (schema name, proxy
 * addresses, database kind) run only after all three have been read.
 */
#include "ServerConfig.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <arpa/inet.h>

namespace velaris::server {

// The same text follows a parse error or an unexpected argument, and it is the whole of *error
// when -h or --help is given.
QString usageText()
{
    return QStringLiteral(
        "Usage: velaris-server [options]   (a value follows its option, or joins it with \"=\")\n"
        "  --listen ADDR:PORT   address to listen on (default 127.0.0.1:8080; port 0 picks a free one)\n"
        "  --path PATH          service path (default /WSTest/services/WSInterface)\n"
        "  --data-dir DIR       folder of the SQLite database (default ./velaris-server-data)\n"
        "  --db sqlite|postgres storage (default sqlite)\n"
        "  --config FILE        INI file: [database] host, port, name, user, password, options,\n"
        "                       pool_size, pool_wait_seconds;\n"
        "                       [server] threads, max_request_mb, max_request_kb_without_session,\n"
        "                       request_seconds, session_hours (idle), session_max_hours,\n"
        "                       login_failures, login_failures_per_address, login_lock_minutes,\n"
        "                       keep_alive_seconds, max_connections, trusted_proxies\n"
        "                       [signatures] ca_file, crl_file, max_skew_seconds,\n"
        "                       inspector_posts, chief_posts\n"
        "  --cert FILE --key FILE  serve HTTPS with this certificate and key\n"
        "  --ca FILE            trusted authorities (PEM) of the signatures (key sign-in, decisions)\n"
        "  --crl FILE           their certificate revocation lists (PEM), re-read when the file changes\n"
        "  --login-method key|password  the sign-in the workstations are asked for (stored)\n"
        "  --register-certificate USER=FILE  register the key of the user's certificate (PEM) for signing\n"
        "  --unregister-certificate USER=FILE  remove the user's registration of the keys in FILE\n"
        "  --grant-inspections USER=CODE[,CODE]  further inspections the user may sign in to\n"
        "  --setting NAME=VALUE store a server setting (\"22\", min_file_version, ...)\n"
        "  --threads N          worker threads (default 32)\n"
        "  --db-pool N          database connections of this process at most (default 10)\n"
        "  --trusted-proxy ADDR a balancer whose X-Forwarded-For names the client (repeatable)\n"
        "  --seed-demo N        demo users of every role (passwords in DIR/demo-passwords.txt)\n"
        "                       and at least N demo declarations; without it a new database\n"
        "                       gets one administrator, password in DIR/admin-password.txt\n"
        "  --seed-short-documents  demo declarations with a short document (large benchmark sets)\n"
        "  --log-slow MS        log every call that takes MS milliseconds or more (0: every call)\n"
        "  --check-db           open the database, run its integrity check, print the result and exit\n"
        "  --backup FILE        write a consistent copy of the SQLite database to FILE and exit\n"
        "                       (the service may keep running; PostgreSQL: use pg_dump)\n"
        "  --restore FILE       replace the SQLite database with the backup in FILE and exit\n"
        "                       (refused while a service uses the database)\n"
        "  --import-rates FILE  load exchange rates (CSV: code;date;rate;units) into the database and exit;\n"
        "                       a file with a bad row is refused whole\n"
        "  --make-demo-payments FILE  write a bank payment file (DBF) for the payers of the declarations\n"
        "                       in review and exit (with --seed-demo: after the demo data is made)\n"
        "Environment: VELARIS_DB_HOST, VELARIS_DB_PORT, VELARIS_DB_NAME, VELARIS_DB_USER,\n"
        "  VELARIS_DB_PASSWORD, VELARIS_DB_OPTIONS, VELARIS_DB_SCHEMA override the configuration file.\n");
}

namespace {

// Every option of the command line; those with a value name it.
struct OptionSpec {
    const char *name;
    const char *valueName; // nullptr: a switch
};
// Each entry becomes a parser option. One with a value name takes the next argument or the text
// after "=", and an option missing from this list makes parse() fail as unknown.
constexpr OptionSpec kOptions[] = {
    {"listen", "ADDR:PORT"}, {"path", "PATH"}, {"data-dir", "DIR"}, {"db", "KIND"}, {"config", "FILE"},
    {"cert", "FILE"}, {"key", "FILE"}, {"threads", "N"}, {"db-pool", "N"}, {"trusted-proxy", "ADDR"},
    {"seed-demo", "N"}, {"log-slow", "MS"}, {"ca", "FILE"}, {"crl", "FILE"}, {"login-method", "METHOD"},
    {"setting", "NAME=VALUE"}, {"register-certificate", "USER=FILE"}, {"unregister-certificate", "USER=FILE"},
    {"grant-inspections", "USER=CODES"}, {"check-db", nullptr}, {"backup", "FILE"}, {"restore", "FILE"},
    {"import-rates", "FILE"}, {"seed-short-documents", nullptr}, {"payer-messages", "UNP"}, {"make-demo-payments", "FILE"},
};

// USER=VALUE of the options that name a user.
bool userAndValue(const QString &option, const QString &v, QPair<QString, QString> *out, QString *error)
{
    // The split is at the first "=", so the value may hold more: "alice=a=b.pem" gives ("alice",
    // "a=b.pem"). "=x" and "alice=" are refused because the user or the value would be empty.
    const int eq = int(v.indexOf(QLatin1Char('=')));
    if (eq <= 0 || eq == v.size() - 1) {
        *error = QStringLiteral("--%1 wants USER=VALUE, got %2").arg(option, v);
        return false;
    }
    *out = qMakePair(v.left(eq), v.mid(eq + 1));
    return true;
}

} // namespace

bool parseServerConfig(const QStringList &args, ServerConfig *c, QString *error)
{
    // A password would stay in the shell's history and in the process list.
    for (const QString &a : args) {
        // The prefix test also catches the joined form --db-password=VALUE.
        if (a.startsWith(QLatin1String("--db-password"))) {
            *error = QStringLiteral("passwords are not taken from the command line: use the configuration file or VELARIS_DB_PASSWORD");
            return false;
        }
    }
    QCommandLineParser parser;
    // In this mode a single dash works like two, so "-listen" is read as "--listen".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOption(help);
    for (const OptionSpec &o : kOptions) {
        const QString name = QString::fromLatin1(o.name);
        parser.addOption(o.valueName ? QCommandLineOption(name, QString(), QString::fromLatin1(o.valueName)) : QCommandLineOption(name));
    }
    // The parser expects the program's name first.
    if (!parser.parse(QStringList{QStringLiteral("velaris-server")} + args)) {
        *error = parser.errorText() + QLatin1Char('\n') + usageText();
        return false;
    }
    if (parser.isSet(help)) {
        *error = usageText();
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument %1\n").arg(parser.positionalArguments().first()) + usageText();
        return false;
    }
    // A value given twice: the last one counts, as scripts that add to a
    // default command line expect.
    auto value = [&parser](const char *name) { return parser.value(QString::fromLatin1(name)); };
    auto isSet = [&parser](const char *name) { return parser.isSet(QString::fromLatin1(name)); };

    QString configFile = value("config");
    // The file's database/kind can still replace "sqlite" later, whether it came from --db or from
    // this default; an explicit --db postgres is kept.
    QString dbKind = isSet("db") ? value("db") : QStringLiteral("sqlite");
    // Kept apart and applied only after the file has been read, so --db-pool beats the file's
    // pool_size.
    int dbPool = 0; // --db-pool, over the configuration file
    const QStringList trustedProxies = parser.values(QStringLiteral("trusted-proxy")); // besides the configuration file's
    c->dataDir = isSet("data-dir") ? value("data-dir") : QStringLiteral("velaris-server-data");
    if (isSet("listen")) {
        const QString v = value("listen");
        const int colon = int(v.lastIndexOf(QLatin1Char(':')));
        bool ok = false;
        const int port = colon > 0 ? v.mid(colon + 1).toInt(&ok) : 0;
        if (colon <= 0 || !ok || port < 0 || port > 65535) {
            *error = QStringLiteral("--listen wants ADDR:PORT, got %1").arg(v);
            return false;
        }
        c->http.host = v.left(colon);
        c->http.port = port;
    }
    if (isSet("path"))
        c->http.path = value("path");
    c->http.certFile = value("cert");
    c->http.keyFile = value("key");
    if (isSet("threads"))
        c->http.threads = qBound(1, value("threads").toInt(), 256);
    if (isSet("db-pool")) {
        bool ok = false;
        dbPool = value("db-pool").toInt(&ok);
        if (!ok || dbPool < 1 || dbPool > 1000) {
            *error = QStringLiteral("--db-pool wants a count from 1 to 1000, got %1").arg(value("db-pool"));
            return false;
        }
    }
    if (isSet("seed-demo")) {
        bool ok = false;
        // A count of 0 is accepted and still sets demoUsers.
        c->seedDemo = value("seed-demo").toInt(&ok);
        c->demoUsers = true;
        if (!ok || c->seedDemo < 0) {
            *error = QStringLiteral("--seed-demo wants a count, got %1").arg(value("seed-demo"));
            return false;
        }
    }
    if (isSet("log-slow"))
        c->http.slowMs = qMax(0, value("log-slow").toInt());
    if (isSet("ca"))
        c->keySignIn.caFile = value("ca");
    if (isSet("crl"))
        c->keySignIn.crlFile = value("crl");
    if (isSet("login-method")) {
        const QString v = value("login-method");
        if (v != QLatin1String("key") && v != QLatin1String("password")) {
            *error = QStringLiteral("--login-method wants key or password, got %1").arg(v);
            return false;
        }
        // Stored as the text "1" for key and "0" for password.
        c->loginMethod = v == QLatin1String("key") ? QStringLiteral("1") : QStringLiteral("0");
    }
    // The name is 1 to 64 letters, digits or underscores, and the value may be empty: "22=" gives
    // ("22", ""), while "my-setting=1" is refused.
    static const QRegularExpression settingForm(QStringLiteral("^([A-Za-z0-9_]{1,64})=(.*)$"));
    for (const QString &v : parser.values(QStringLiteral("setting"))) {
        const auto m = settingForm.match(v);
        if (!m.hasMatch()) {
            *error = QStringLiteral("--setting wants NAME=VALUE, got %1").arg(v);
            return false;
        }
        c->settings << qMakePair(m.captured(1), m.captured(2));
    }
    QPair<QString, QString> pair;
    for (const QString &v : parser.values(QStringLiteral("register-certificate"))) {
        if (!userAndValue(QStringLiteral("register-certificate"), v, &pair, error))
            return false;
        c->certificates << pair;
    }
    for (const QString &v : parser.values(QStringLiteral("unregister-certificate"))) {
        if (!userAndValue(QStringLiteral("unregister-certificate"), v, &pair, error))
            return false;
        c->unregistered << pair;
    }
    for (const QString &v : parser.values(QStringLiteral("grant-inspections"))) {
        if (!userAndValue(QStringLiteral("grant-inspections"), v, &pair, error))
            return false;
        // Empty codes are dropped: "bob=12,,34" gives the codes "12" and "34".
        c->inspectionGrants << qMakePair(pair.first, pair.second.split(QLatin1Char(','), Qt::SkipEmptyParts));
    }
    c->checkOnly = isSet("check-db");
    c->backupTo = value("backup");
    c->restoreFrom = value("restore");
    c->importRates = value("import-rates");
    c->payerMessagesOf = value("payer-messages");
    c->demoPaymentsTo = value("make-demo-payments");
    // A switch only: without it, seedWithDocuments keeps the value ServerConfig gives it.
    if (isSet("seed-short-documents"))
        c->seedWithDocuments = false;
    // A certificate without its key, or a key without its certificate, is refused.
    if ((c->http.certFile.isEmpty()) != (c->http.keyFile.isEmpty())) {
        *error = QStringLiteral("--cert and --key go together");
        return false;
    }
    if (!configFile.isEmpty()) {
        // QSettings reads an absent file as empty without complaint, so a mistyped path is refused
        // here.
        if (!QFileInfo::exists(configFile)) {
            *error = QStringLiteral("configuration file %1 not found").arg(configFile);
            return false;
        }
        QSettings ini(configFile, QSettings::IniFormat);
        // Read after the command line. Keys given no default here (name, user, password, options,
        // schema) become empty when the file omits them.
        c->db.host = ini.value(QStringLiteral("database/host"), c->db.host).toString();
        c->db.port = ini.value(QStringLiteral("database/port"), c->db.port).toInt();
        c->db.name = ini.value(QStringLiteral("database/name")).toString();
        c->db.user = ini.value(QStringLiteral("database/user")).toString();
        c->db.password = ini.value(QStringLiteral("database/password")).toString();
        c->db.options = ini.value(QStringLiteral("database/options")).toString();
        c->db.schema = ini.value(QStringLiteral("database/schema")).toString();
        c->db.poolSize = qBound(1, ini.value(QStringLiteral("database/pool_size"), c->db.poolSize).toInt(), 1000);
        c->db.poolWaitSeconds = qBound(1, ini.value(QStringLiteral("database/pool_wait_seconds"), c->db.poolWaitSeconds).toInt(), 600);
        if (ini.contains(QStringLiteral("database/kind")) && dbKind == QLatin1String("sqlite"))
            dbKind = ini.value(QStringLiteral("database/kind")).toString();
        c->http.threads = qBound(1, ini.value(QStringLiteral("server/threads"), c->http.threads).toInt(), 256);
        // Megabytes are shifted into bytes: the default 64 gives 64 << 20 = 67108864, within 1 to
        // 1024 MB.
        c->http.maxRequestBytes = size_t(qBound(1, ini.value(QStringLiteral("server/max_request_mb"), 64).toInt(), 1024)) << 20;
        // Hours become seconds, so the default 12 gives 43200. This limit and those below are set
        // only when a file is given.
        c->sessionLifetime = qint64(qBound(1, ini.value(QStringLiteral("server/session_hours"), 12).toInt(), 24 * 30)) * 3600;
        c->sessionMaxLifetime = qint64(qBound(1, ini.value(QStringLiteral("server/session_max_hours"), 16).toInt(), 24 * 90)) * 3600;
        // Kilobytes become bytes, from 4 KB to 64 MB: the default 64 gives 65536.
        c->http.maxAnonymousBytes = size_t(qBound(4, ini.value(QStringLiteral("server/max_request_kb_without_session"), 64).toInt(), 64 * 1024)) << 10;
        c->http.requestSeconds = qBound(5, ini.value(QStringLiteral("server/request_seconds"), 120).toInt(), 3600);
        c->http.keepAliveSeconds = qBound(5, ini.value(QStringLiteral("server/keep_alive_seconds"), c->http.keepAliveSeconds).toInt(), 24 * 3600);
        c->http.maxConnections = qBound(16, ini.value(QStringLiteral("server/max_connections"), c->http.maxConnections).toInt(), 1000000);
        // QSettings reads "a, b" as a list and "a" as one text.
        const QVariant proxies = ini.value(QStringLiteral("server/trusted_proxies"));
        // Entries are trimmed and checked as addresses below, together with the --trusted-proxy
        // values.
        c->http.trustedProxies = proxies.typeId() == QMetaType::QStringList ? proxies.toStringList()
                                                                           : proxies.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        c->loginThrottle.failuresPerAddress = qBound(
            1, ini.value(QStringLiteral("server/login_failures_per_address"), c->loginThrottle.failuresPerAddress).toInt(), 100000);
        c->loginThrottle.failuresPerName =
            qBound(1, ini.value(QStringLiteral("server/login_failures"), c->loginThrottle.failuresPerName).toInt(), 1000);
        c->keySignIn.caFile = ini.value(QStringLiteral("signatures/ca_file"), c->keySignIn.caFile).toString();
        c->keySignIn.crlFile = ini.value(QStringLiteral("signatures/crl_file"), c->keySignIn.crlFile).toString();
        // Out-of-range values are clamped, not refused: 5 becomes 10 and 7200 becomes 3600.
        c->keySignIn.maxSkewSeconds = qBound(10, ini.value(QStringLiteral("signatures/max_skew_seconds"), 300).toInt(), 3600);
        c->keySignIn.inspectorPosts = ini.value(QStringLiteral("signatures/inspector_posts")).toStringList();
        c->keySignIn.chiefPosts = ini.value(QStringLiteral("signatures/chief_posts")).toStringList();
        // 0 minutes is allowed; the default of 5 gives 300 seconds.
        c->loginThrottle.lockSeconds =
            qint64(qBound(0, ini.value(QStringLiteral("server/login_lock_minutes"), 5).toInt(), 24 * 60)) * 60;
    }
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only a variable that exists overrides, so one set to an empty string still clears the value.
    auto fromEnv = [&](const char *name, QString *target) {
        if (env.contains(QLatin1String(name)))
            *target = env.value(QLatin1String(name));
    };
    fromEnv("VELARIS_DB_HOST", &c->db.host);
    fromEnv("VELARIS_DB_NAME", &c->db.name);
    fromEnv("VELARIS_DB_USER", &c->db.user);
    fromEnv("VELARIS_DB_PASSWORD", &c->db.password);
    fromEnv("VELARIS_DB_OPTIONS", &c->db.options);
    fromEnv("VELARIS_DB_SCHEMA", &c->db.schema);
    // A lower-case letter or underscore, then up to 62 more lower-case letters, digits or
    // underscores, 63 characters at most. "public" passes; "Public" and "my-schema" are refused.
    static const QRegularExpression ident(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    if (!c->db.schema.isEmpty() && !ident.match(c->db.schema).hasMatch()) {
        *error = QStringLiteral("the database schema must be a plain lower-case name, got %1").arg(c->db.schema);
        return false;
    }
    if (dbPool > 0)
        c->db.poolSize = dbPool;
    // The file's list comes first and the command line's entries are added after it; every entry
    // is then checked.
    c->http.trustedProxies << trustedProxies;
    for (QString &p : c->http.trustedProxies) {
        p = p.trimmed();
        // Sized for an IPv6 address, which also holds the 4 bytes of IPv4; only the parse result
        // is used.
        unsigned char parsed[sizeof(in6_addr)];
        const QByteArray text = p.toLatin1();
        if (inet_pton(AF_INET, text.constData(), parsed) != 1 && inet_pton(AF_INET6, text.constData(), parsed) != 1) {
            *error = QStringLiteral("a trusted proxy must be an address, got %1").arg(p);
            return false;
        }
    }
    // Handled apart from fromEnv, which writes only text fields, while the port is a number.
    if (env.contains(QStringLiteral("VELARIS_DB_PORT")))
        c->db.port = env.value(QStringLiteral("VELARIS_DB_PORT")).toInt();
    // The kind is decided last, so a database name given only through VELARIS_DB_NAME satisfies
    // PostgreSQL.
    if (dbKind == QLatin1String("postgres")) {
        c->db.kind = DbSettings::Kind::Postgres;
        if (c->db.name.isEmpty()) {
            *error = QStringLiteral("--db postgres needs a database name (configuration file or VELARIS_DB_NAME)");
            return false;
        }
    } else if (dbKind == QLatin1String("sqlite")) {
        c->db.kind = DbSettings::Kind::Sqlite;
        // The SQLite file is always velaris.sqlite inside the data folder.
        c->db.sqlitePath = QDir(c->dataDir).filePath(QStringLiteral("velaris.sqlite"));
    } else {
        *error = QStringLiteral("--db wants sqlite or postgres, got %1").arg(dbKind);
        return false;
    }
    return true;
}

} // namespace velaris::server
