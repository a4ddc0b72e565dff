// searchDeclaration over a large seeded database: the first page with typical
// criteria through velaris-server (SOAP over loopback, the workstation's
// client) against the bare SQL query of the same search on the same file, in
// the same run; and the throughput of 16 concurrent clients.
//
// The database is seeded once into build folder's bench-data (VELARIS_BENCH_DECLS
// declarations, default 1,000,000) and reused by later runs.
#include "Dispatcher.h"
#include "service/WSInterface.h"
#include "storage/Db.h"
#include "storage/SearchQuery.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlRecord>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <mutex>
#include <pugixml.hpp>
#include <thread>

using namespace velaris;
using namespace velaris::server;

namespace {

struct Setup {
    QString dataDir;
    QString url;
    QString password;
    QString userId;
    std::unique_ptr<QProcess> server;
};
Setup g;

const char *kUser = "inspector"; // a district inspector: the most common search
const QString kCriteria = QStringLiteral("<STATUS>1</STATUS><P1_REG_DATE_FROM>01.01.2019</P1_REG_DATE_FROM>"
                                         "<P1_REG_DATE_TILL>31.12.2024</P1_REG_DATE_TILL>");
const int kPage = 100;

QString searchText()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE>"
                          "<CUR_TYPE>0</CUR_TYPE><PAGE_SIZE>%1</PAGE_SIZE>%2</SEARCH>").arg(kPage).arg(kCriteria);
}

// The server logs the time of every call it answers (--log-slow 0) into this
// file: its own time for a search, without the transport and the client.
QString callLogFile() { return QDir(g.dataDir).filePath(QStringLiteral("bench-calls.log")); }

bool startServer(const QStringList &extra, int timeoutMs, QString *output)
{
    g.server = std::make_unique<QProcess>();
    QFile::remove(callLogFile());
    g.server->setStandardErrorFile(callLogFile());
    g.server->start(QStringLiteral(VELARIS_SERVER_BIN),
                    QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data-dir"), g.dataDir,
                                QStringLiteral("--threads"), QStringLiteral("32"), QStringLiteral("--log-slow"), QStringLiteral("0")}
                        + extra);
    if (!g.server->waitForStarted(10000))
        return false;
    QElapsedTimer t;
    t.start();
    static const QRegularExpression listening(QStringLiteral("listening on http://127.0.0.1:(\\d+)(\\S+)"));
    while (t.elapsed() < timeoutMs && g.server->state() == QProcess::Running) {
        g.server->waitForReadyRead(1000);
        *output += QString::fromUtf8(g.server->readAllStandardOutput());
        const auto m = listening.match(*output);
        if (m.hasMatch()) {
            g.url = QStringLiteral("http://127.0.0.1:%1%2").arg(m.captured(1), m.captured(2));
            return true;
        }
    }
    return false;
}

bool prepare()
{
    const int decls = qEnvironmentVariableIsSet("VELARIS_BENCH_DECLS") ? qEnvironmentVariableIntValue("VELARIS_BENCH_DECLS") : 1000000;
    g.dataDir = QStringLiteral(VELARIS_BENCH_DATA) + QStringLiteral("/server-%1").arg(decls);
    QDir().mkpath(g.dataDir);
    std::fprintf(stderr, "bench_server_search: %d declarations in %s (seeded on first use; this takes a while)\n", decls,
                 qPrintable(g.dataDir));
    QString out;
    if (!startServer({QStringLiteral("--seed-demo"), QString::number(decls), QStringLiteral("--seed-short-documents")}, 3 * 3600 * 1000, &out))
        return false;
    // The server keeps the demo users' passwords in a file of its data folder.
    Q_UNUSED(out);
    static const QRegularExpression line(QStringLiteral("^\\s*inspector\\s+(\\S+)\\s*$"), QRegularExpression::MultilineOption);
    QFile pw(QDir(g.dataDir).filePath(QStringLiteral("demo-passwords.txt")));
    if (pw.open(QIODevice::ReadOnly)) {
        const auto m = line.match(QString::fromUtf8(pw.readAll()));
        if (m.hasMatch())
            g.password = m.captured(1);
    }
    TWSInterface ws;
    ws.setURL(g.url);
    pugi::xml_document doc;
    const QByteArray answer = ws.login(QStringLiteral("<params><username>%1</username><password>%2</password></params>")
                                           .arg(QLatin1String(kUser), g.password)).toUtf8();
    doc.load_buffer(answer.constData(), size_t(answer.size()));
    g.userId = QString::fromUtf8(doc.child("result").child("user_id").text().get());
    if (g.userId.isEmpty())
        return false;
    // The bare query reads the same file, beside the running server.
    DbSettings s;
    s.sqlitePath = QDir(g.dataDir).filePath(QStringLiteral("velaris.sqlite"));
    Db::configure(s);
    return true;
}

std::vector<double> g_serverMs, g_sqlMs;
std::mutex g_mutex;

thread_local std::unique_ptr<TWSInterface> t_client;

TWSInterface &client()
{
    if (!t_client) {
        t_client = std::make_unique<TWSInterface>();
        t_client->setURL(g.url);
        t_client->login(QStringLiteral("<params><username>%1</username><password>%2</password></params>").arg(QLatin1String(kUser), g.password));
    }
    return *t_client;
}

void BM_SearchFirstPage_Server(benchmark::State &state)
{
    TWSInterface &ws = client();
    const QString srch = searchText();
    const QString params = QStringLiteral("<user_id>%1</user_id>").arg(g.userId);
    int rows = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QString answer = ws.searchDeclaration(srch, params);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        rows = int(answer.count(QLatin1String("<DECLARATION>")));
        std::lock_guard<std::mutex> lock(g_mutex);
        g_serverMs.push_back(ms);
    }
    state.counters["rows"] = rows;
}

// The search's own SQL and values, as the server builds them for the bench user.
QPair<QString, QVariantList> bareQuery()
{
    SearchRequest r;
    r.srchType = 1;
    r.resultType = 1;
    r.pageSize = kPage;
    r.scope = {InspectionScope::Kind::Exact, QStringLiteral("101")};
    r.criteria = {{QStringLiteral("STATUS"), QStringLiteral("1")},
                  {QStringLiteral("P1_REG_DATE_FROM"), QStringLiteral("01.01.2019")},
                  {QStringLiteral("P1_REG_DATE_TILL"), QStringLiteral("31.12.2024")}};
    QString error;
    return searchSql(r, 100000, &error);
}

// Runs the query and reads every value of every row; returns the rows.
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

void BM_SearchFirstPage_BareSql(benchmark::State &state)
{
    const auto [sql, values] = bareQuery();
    int rows = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        rows = runBare(sql, values);
        g_sqlMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    state.counters["rows"] = rows;
}

// The same two measured in turn, a call and then the bare query: the query
// then meets the caches as the server's own does, after the transport and
// the client have run, instead of running hot in a loop of its own.
std::vector<double> g_turnServerMs, g_turnSqlMs;

void BM_SearchInTurn(benchmark::State &state)
{
    TWSInterface &ws = client();
    const QString srch = searchText();
    const QString params = QStringLiteral("<user_id>%1</user_id>").arg(g.userId);
    const auto [sql, values] = bareQuery();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(ws.searchDeclaration(srch, params));
        g_turnServerMs.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        runBare(sql, values);
        g_turnSqlMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
}

void BM_SearchThroughput(benchmark::State &state)
{
    TWSInterface &ws = client();
    const QString srch = searchText();
    const QString params = QStringLiteral("<user_id>%1</user_id>").arg(g.userId);
    for (auto _ : state)
        benchmark::DoNotOptimize(ws.searchDeclaration(srch, params));
    // The library sums the counter and the times over the threads; scaled by
    // the thread count it gives the server's calls per second with all clients.
    state.counters["calls_per_s_all_clients"] =
        benchmark::Counter(double(state.iterations()) * state.threads(), benchmark::Counter::kIsRate);
}

// The server's own times of n searches it logged, after the first skip.
std::vector<double> serverSideTimes(size_t skip, size_t n)
{
    std::vector<double> times;
    QFile f(callLogFile());
    if (!f.open(QIODevice::ReadOnly))
        return times;
    static const QRegularExpression took(QStringLiteral("searchDeclaration took ([0-9.]+) ms"));
    while (!f.atEnd() && times.size() < n) {
        const auto m = took.match(QString::fromUtf8(f.readLine()));
        if (m.hasMatch() && skip > 0)
            --skip;
        else if (m.hasMatch())
            times.push_back(m.captured(1).toDouble());
    }
    return times;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(std::min<double>(double(v.size() - 1), p * double(v.size() - 1) + 0.5))];
}

} // namespace

BENCHMARK(BM_SearchFirstPage_Server)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_SearchFirstPage_BareSql)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_SearchInTurn)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_SearchThroughput)->Unit(benchmark::kMillisecond)->Threads(16)->Iterations(100)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!prepare()) {
        std::fprintf(stderr, "bench_server_search: cannot start velaris-server on the benchmark data\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    const double sMed = percentile(g_serverMs, 0.5), sP95 = percentile(g_serverMs, 0.95);
    const double qMed = percentile(g_sqlMs, 0.5), qP95 = percentile(g_sqlMs, 0.95);
    std::printf("\nsearchDeclaration, first page of %d with typical criteria:\n", kPage);
    std::printf("  server (SOAP over loopback): median %.3f ms, p95 %.3f ms (%zu calls)\n", sMed, sP95, g_serverMs.size());
    std::printf("  bare SQL query:              median %.3f ms, p95 %.3f ms (%zu runs)\n", qMed, qP95, g_sqlMs.size());
    std::printf("  ratio server / bare SQL (median): %.2f (target 2 or less)\n", qMed > 0 ? sMed / qMed : 0.0);
    const std::vector<double> own = serverSideTimes(0, g_serverMs.size());
    const double oMed = percentile(own, 0.5);
    std::printf("  the server's own time of the same calls (without transport and client): median %.3f ms, p95 %.3f ms;"
                " ratio to bare SQL %.2f\n", oMed, percentile(own, 0.95), qMed > 0 ? oMed / qMed : 0.0);
    if (!g_turnServerMs.empty()) {
        const std::vector<double> turnOwn = serverSideTimes(g_serverMs.size(), g_turnServerMs.size());
        const double tS = percentile(g_turnServerMs, 0.5), tQ = percentile(g_turnSqlMs, 0.5), tO = percentile(turnOwn, 0.5);
        std::printf("in turn (%zu pairs: a call, then the bare query): server median %.3f ms, the server's own time %.3f ms,"
                    " bare SQL %.3f ms;\n  ratios to bare SQL: server %.2f, the server's own time %.2f (target 2 or less)\n",
                    g_turnServerMs.size(), tS, tO, tQ, tQ > 0 ? tS / tQ : 0.0, tQ > 0 ? tO / tQ : 0.0);
    }
    g.server->terminate();
    g.server->waitForFinished(15000);
    benchmark::Shutdown();
    return 0;
}
