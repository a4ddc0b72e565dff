// searchAdmAudit over 5,000,000 audit rows: one user and one month, the first
// page, through velaris-server (SOAP over loopback, the workstation's client)
// against the bare SQL query of the same search on the same file, in the same
// run. The plan of the query is printed: the index on (user_id, at) serves it.
//
// The rows are seeded once into the build folder's bench-data (one statement:
// a recursive sequence in one transaction) and reused by later runs;
// VELARIS_BENCH_AUDIT_ROWS sets another count.
#include "service/WSInterface.h"
#include "storage/AuditStore.h"
#include "storage/Db.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlRecord>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <pugixml.hpp>

using namespace velaris;
using namespace velaris::server;

namespace {

// State shared by prepare(), the benchmark and main(): the server process, its URL, the admin's
// password and the two user ids. The admin performs the search and the inspector is the user
// searched for.
struct Setup {
    QString dataDir, url, password, adminId, inspectorId;
    std::unique_ptr<QProcess> server;
    qint64 rows = 0;
};
Setup g;

// March 2023, which lies inside the seeded span.
const QDate kMonth(2023, 3, 1); // the month searched
// Seeded rows take user ids 1 to 200 in turn, so each user holds about 1/200 of the rows.
const int kUsers = 200;         // distinct user ids over the rows

// The server's standard error goes to this file, and serverSideTimes() reads its timing lines from
// it.
QString callLogFile() { return QDir(g.dataDir).filePath(QStringLiteral("bench-calls.log")); }

// Port 0 lets the server choose its port, which is read from the "listening on" line on its
// standard output. The wait lasts up to ten minutes and ends early if the process exits.
bool startServer(QString *output)
{
    g.server = std::make_unique<QProcess>();
    // Removing the old log keeps the timings of earlier runs out of the medians.
    QFile::remove(callLogFile());
    g.server->setStandardErrorFile(callLogFile());
    g.server->start(QStringLiteral(VELARIS_SERVER_BIN),
                    {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data-dir"), g.dataDir,
                     QStringLiteral("--seed-demo"), QStringLiteral("0"), QStringLiteral("--log-slow"), QStringLiteral("0")});
    if (!g.server->waitForStarted(10000))
        return false;
    QElapsedTimer t;
    t.start();
    static const QRegularExpression listening(QStringLiteral("listening on http://127.0.0.1:(\\d+)(\\S+)"));
    while (t.elapsed() < 600000 && g.server->state() == QProcess::Running) {
        g.server->waitForReadyRead(1000);
        *output += QString::fromUtf8(g.server->readAllStandardOutput());
        const auto m = listening.match(*output);
        if (m.hasMatch()) {
            // The captured port and the path that follows it form the SOAP endpoint.
            g.url = QStringLiteral("http://127.0.0.1:%1%2").arg(m.captured(1), m.captured(2));
            return true;
        }
    }
    return false;
}

// Looks for a line "user password" in the server's demo-passwords.txt. It returns an empty string
// if the file or the line is missing. The user name goes into the pattern as it is.
QString passwordOf(const QString &user)
{
    QFile pw(QDir(g.dataDir).filePath(QStringLiteral("demo-passwords.txt")));
    if (!pw.open(QIODevice::ReadOnly))
        return {};
    const QRegularExpression line(QStringLiteral("^\\s*%1\\s+(\\S+)\\s*$").arg(user), QRegularExpression::MultilineOption);
    const auto m = line.match(QString::fromUtf8(pw.readAll()));
    return m.hasMatch() ? m.captured(1) : QString();
}

// Returns the user_id from the login answer, or an empty string when the answer has none.
QString loginAs(TWSInterface &ws, const QString &user, const QString &password)
{
    pugi::xml_document doc;
    const QByteArray answer =
        ws.login(QStringLiteral("<params><username>%1</username><password>%2</password></params>").arg(user, password)).toUtf8();
    doc.load_buffer(answer.constData(), size_t(answer.size()));
    return QString::fromUtf8(doc.child("result").child("user_id").text().get());
}

// Gives 0 when the count yields no row.
qint64 auditRows()
{
    Query q(QStringLiteral("SELECT COUNT(*) FROM audit"));
    q.exec();
    return q.next() ? q.i64(0) : 0;
}

// The rows, in one transaction: evenly over the years 2022 and 2023, spread
// over kUsers user ids, five inspections and a few kinds of operation.
void seed(qint64 count)
{
    // The recursive sequence numbers the rows 1 to count. Row i is stamped at the start second
    // plus i·step, where step is 63072000 seconds (730 days) divided by count: 12.6144 s for
    // 5,000,000 rows. Row i gets user i % 200 + 1, and rows with i % 4 of 0 or 2 get declaration
    // and object ids of i / 7. The bound values follow the order of the placeholders.
    QElapsedTimer t;
    t.start();
    Transaction tx;
    Query(QStringLiteral(
              "INSERT INTO audit (at, user_id, code_inspection, action, declaration_id, details, object_type, object_id)"
              " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
              " SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 1640995200 + i * ?, 'unixepoch'), i % ? + 1,"
              " CASE i % 5 WHEN 0 THEN '101' WHEN 1 THEN '102' WHEN 2 THEN '501' WHEN 3 THEN '100' ELSE '001' END,"
              " CASE i % 4 WHEN 0 THEN 'saveDeclaration' WHEN 1 THEN 'login' WHEN 2 THEN 'acceptDocument' ELSE 'modifyUser' END,"
              " CASE WHEN i % 4 IN (0, 2) THEN i / 7 END, 'seed', CASE WHEN i % 4 IN (0, 2) THEN 'declaration' END,"
              " CASE WHEN i % 4 IN (0, 2) THEN i / 7 END FROM n"))
        .bind(count)
        .bind(63072000.0 / double(count))
        .bind(kUsers)
        .exec();
    tx.commit();
    std::fprintf(stderr, "bench_audit_search: %lld audit rows seeded in %.1f s\n", static_cast<long long>(count),
                 double(t.elapsed()) / 1000.0);
}

bool prepare()
{
    // 5,000,000 rows unless the environment variable sets another count.
    g.rows = qEnvironmentVariableIsSet("VELARIS_BENCH_AUDIT_ROWS") ? qEnvironmentVariableIntValue("VELARIS_BENCH_AUDIT_ROWS") : 5000000;
    // Each row count has its own folder, so a file seeded for one count is reused only by runs
    // with that count.
    g.dataDir = QStringLiteral(VELARIS_BENCH_DATA) + QStringLiteral("/audit-%1").arg(g.rows);
    QDir().mkpath(g.dataDir);
    QString out;
    // The server starts first: the passwords file and the database read below are in its data
    // folder.
    if (!startServer(&out))
        return false;
    TWSInterface ws;
    ws.setURL(g.url);
    g.password = passwordOf(QStringLiteral("admin"));
    g.adminId = loginAs(ws, QStringLiteral("admin"), g.password);
    TWSInterface other;
    other.setURL(g.url);
    // A second connection, so that the admin's session stays on the first.
    g.inspectorId = loginAs(other, QStringLiteral("inspector"), passwordOf(QStringLiteral("inspector")));
    if (g.adminId.isEmpty() || g.inspectorId.isEmpty())
        return false;
    // The bare query and the seeding use the same file, beside the running server.
    DbSettings s;
    s.sqlitePath = QDir(g.dataDir).filePath(QStringLiteral("velaris.sqlite"));
    Db::configure(s);
    // Seeds only the rows that are missing, so a complete file from an earlier run costs nothing
    // here.
    if (const qint64 have = auditRows(); have < g.rows)
        seed(g.rows - have);
    return true;
}

// Midnight is local time converted to UTC, so the bounds move with the machine's time zone.
QString monthStartUtc(const QDate &d) { return QDateTime(d, QTime(0, 0)).toUTC().toString(Qt::ISODateWithMs); }

// The same search as searchText() in storage terms: every inspection, the inspector's id, and the
// range from the start of March to the start of April.
AuditFilter benchFilter()
{
    AuditFilter f;
    f.scope = {InspectionScope::Kind::All, {}};
    f.userId = g.inspectorId.toLongLong();
    f.fromUtc = monthStartUtc(kMonth);
    f.tillUtc = monthStartUtc(kMonth.addMonths(1));
    return f;
}

// The SOAP form gives the last day of the month, 01.03.2023 to 31.03.2023, where the storage
// filter gives the start of the next month.
QString searchText()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><search><DATE_ACTION_FROM>%1</DATE_ACTION_FROM>"
                          "<DATE_ACTION_TILL>%2</DATE_ACTION_TILL><ID_USER>%3</ID_USER></search>")
        .arg(kMonth.toString(QStringLiteral("dd.MM.yyyy")), kMonth.addMonths(1).addDays(-1).toString(QStringLiteral("dd.MM.yyyy")),
             g.inspectorId);
}

// Reads every column of every row, with DoNotOptimize, so that fetching the values is part of the
// measured time. It returns the row count for comparison with the server's count.
int runBare(const QString &sql, const QVariantList &values)
{
    Query q(sql);
    q.bindAll(values).exec();
    int rows = 0;
    const int columns = q.raw().record().count();
    while (q.next()) {
        for (int i = 0; i < columns; ++i)
            benchmark::DoNotOptimize(q.value(i));
        ++rows;
    }
    return rows;
}

// Per-iteration samples in milliseconds, turned into medians in main().
std::vector<double> g_serverMs, g_sqlMs, g_storeMs;
std::unique_ptr<TWSInterface> g_client;

// Created and signed in as admin on first use, so the sign-in never falls inside a timed
// iteration.
TWSInterface &client()
{
    if (!g_client) {
        g_client = std::make_unique<TWSInterface>();
        g_client->setURL(g.url);
        loginAs(*g_client, QStringLiteral("admin"), g.password);
    }
    return *g_client;
}

// A call and then the bare query, in turn, so that both meet the same caches.
void BM_AuditUserMonth_InTurn(benchmark::State &state)
{
    TWSInterface &ws = client();
    const QString srch = searchText();
    const QString params = QStringLiteral("<params><user_id>%1</user_id></params>").arg(g.adminId);
    QVariantList values;
    const QString sql = auditSearchSql(benchFilter(), &values);
    int serverRows = 0, sqlRows = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QString answer = ws.searchAdmAudit(srch, params);
        g_serverMs.push_back(double(t.nsecsElapsed()) / 1e6);
        // Rows are counted by occurrences of "<row>"; the counters keep the last iteration's
        // counts.
        serverRows = int(answer.count(QLatin1String("<row>")));
        t.restart();
        sqlRows = runBare(sql, values);
        g_sqlMs.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        // Builds the filter inside the timing, so the storage figure includes that step as well as
        // the search.
        benchmark::DoNotOptimize(searchAudit(benchFilter()));
        g_storeMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    state.counters["server_rows"] = serverRows;
    state.counters["sql_rows"] = sqlRows;
}

// Collects every "searchAdmAudit took N ms" line the server has written since it started.
std::vector<double> serverSideTimes()
{
    std::vector<double> times;
    QFile f(callLogFile());
    if (!f.open(QIODevice::ReadOnly))
        return times;
    static const QRegularExpression took(QStringLiteral("searchAdmAudit took ([0-9.]+) ms"));
    while (!f.atEnd()) {
        const auto m = took.match(QString::fromUtf8(f.readLine()));
        if (m.hasMatch())
            times.push_back(m.captured(1).toDouble());
    }
    return times;
}

// Takes the upper middle for an even count, e.g. {1, 2, 3, 4} gives 3; an empty list gives 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs the same SQL with the same values under EXPLAIN QUERY PLAN; column 3 of SQLite's plan rows
// is the detail text.
void printPlan()
{
    QVariantList values;
    const QString sql = auditSearchSql(benchFilter(), &values);
    Query q(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
    q.bindAll(values).exec();
    std::printf("query plan:\n");
    while (q.next())
        std::printf("  %s\n", qPrintable(q.str(3)));
}

} // namespace

// 300 iterations with no repetitions, so each sample list holds 300 values.
BENCHMARK(BM_AuditUserMonth_InTurn)->Unit(benchmark::kMillisecond)->Iterations(300);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Initialize comes before prepare() here, so benchmark flags are taken out of argv before the
    // server starts.
    benchmark::Initialize(&argc, argv);
    if (!prepare()) {
        std::fprintf(stderr, "bench_audit_search: cannot start velaris-server on the benchmark data\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    // The medians are taken after the run, when the server's log holds all of its timings.
    const double s = median(g_serverMs), q = median(g_sqlMs), own = median(serverSideTimes());
    std::printf("\nsearchAdmAudit over %lld audit rows, one user and one month, first page:\n", static_cast<long long>(auditRows()));
    printPlan();
    std::printf("  server (SOAP over loopback): median %.3f ms (%zu calls)\n", s, g_serverMs.size());
    std::printf("  the server's own time:       median %.3f ms\n", own);
    std::printf("  its storage search alone:    median %.3f ms\n", median(g_storeMs));
    std::printf("  bare SQL query:              median %.3f ms\n", q);
    std::printf("  ratio server / bare SQL: %.2f; the server's own time / bare SQL: %.2f (target 2 or less)\n",
                q > 0 ? s / q : 0.0, q > 0 ? own / q : 0.0);
    // The server gets up to 15 s to exit after terminate().
    g.server->terminate();
    g.server->waitForFinished(15000);
    benchmark::Shutdown();
    return 0;
}
