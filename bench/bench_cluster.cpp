// Throughput of searches and of saves through the load balancer with one
// velaris-server process and with three, on one PostgreSQL and the same
// machine, in the same run: the two balancers stand side by side (one in
// front of the first process, one in front of all three) and the rounds
// alternate between them, so that both meet the same machine.
//
// Runs under scripts/run-cluster.sh --bench, which provides PostgreSQL.
// VELARIS_BENCH_CLIENTS (24), VELARIS_BENCH_SECONDS per measurement (10),
// VELARIS_BENCH_ROUNDS (3), VELARIS_BENCH_CLUSTER_DECLS (20000).
#include "Balancer.h"
#include "ServerProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace velaris;
using namespace velaris::test;

namespace {

// An unset, unparsable, zero or negative value gives the fallback.
int envInt(const char *name, int fallback)
{
    const int v = qEnvironmentVariableIntValue(name);
    return v > 0 ? v : fallback;
}

// Busy and total jiffies of the whole machine (/proc/stat).
std::pair<qint64, qint64> machineJiffies()
{
    QFile f(QStringLiteral("/proc/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return {0, 0};
    const QList<QByteArray> cols = f.readLine().simplified().split(' ');
    qint64 total = 0, idle = 0;
    for (int i = 1; i < cols.size(); ++i) {
        total += cols[i].toLongLong();
        if (i == 4 || i == 5) // idle, iowait
            idle += cols[i].toLongLong();
    }
    return {total - idle, total};
}

// CPU jiffies a process has used (/proc/PID/stat: utime + stime).
qint64 processJiffies(qint64 pid)
{
    // The command name in field 2 may hold spaces or parentheses, so the split starts two
    // characters after the last ')'. There cols[0] is field 3, so cols[11] and cols[12] are fields
    // 14 and 15, utime and stime. A process that has gone gives 0.
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = f.readAll();
    const QList<QByteArray> cols = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return cols.value(11).toLongLong() + cols.value(12).toLongLong();
}

// The processes of the PostgreSQL that scripts/run-cluster.sh started: its
// postmaster (the first line of postmaster.pid beside the control script)
// and the postmaster's children.
QList<qint64> postgresProcesses()
{
    // Returns an empty list when the control path is unset or postmaster.pid cannot be read. Only
    // direct children of the postmaster are found, by matching the PPid line of each numeric /proc
    // entry.
    const QString control = qEnvironmentVariable("VELARIS_TEST_PG_CONTROL");
    QFile pidFile(QFileInfo(control).dir().filePath(QStringLiteral("data/postmaster.pid")));
    if (control.isEmpty() || !pidFile.open(QIODevice::ReadOnly))
        return {};
    const qint64 postmaster = pidFile.readLine().trimmed().toLongLong();
    QList<qint64> out{postmaster};
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        QFile status(QStringLiteral("/proc/%1/status").arg(entry));
        if (!ok || !status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("PPid:") && line.mid(5).trimmed().toLongLong() == postmaster)
                out << pid;
        }
    }
    return out;
}

enum class Work { Search, Save };

// Where the machine's time went during a measurement, in cores.
struct Measurement {
    double callsPerSecond = 0;
    double machineBusy = 0;  // share of all cores busy
    double servers = 0, postgres = 0, balancer = 0, clients = 0;
    int errors = 0;
};

// The processes measured for one balancer: the servers behind it and the balancer itself.
struct Watched {
    QList<qint64> servers;
    qint64 balancer = 0;
};

qint64 sum(const QList<qint64> &pids)
{
    qint64 total = 0;
    for (qint64 pid : pids)
        total += processJiffies(pid);
    return total;
}

// One fixed search for every call, a page of 100 over 2016 to 2026.
QString searchText()
{
    return QStringLiteral("<SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE><CUR_TYPE>0</CUR_TYPE><PAGE_SIZE>100</PAGE_SIZE>"
                          "<STATUS>1</STATUS><P1_REG_DATE_FROM>01.01.2016</P1_REG_DATE_FROM><P1_REG_DATE_TILL>31.12.2026</P1_REG_DATE_TILL></SEARCH>");
}

// One client thread's connection through one balancer, signed in.
struct Client {
    TWSInterface ws;
    QString uid;
};

// Takes CPU counters before and after, runs one thread per client until the sleep ends, and joins
// the threads. Calls are counted whether or not they failed. The PostgreSQL processes are listed
// once, so any started during the measurement are not counted.
Measurement measure(std::vector<std::unique_ptr<Client>> &clients, Work work, int seconds, const Watched &watched)
{
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0}, errors{0};
    std::vector<std::thread> threads;
    const QList<qint64> postgres = postgresProcesses();
    const auto machine0 = machineJiffies();
    const qint64 servers0 = sum(watched.servers), postgres0 = sum(postgres), balancer0 = processJiffies(watched.balancer),
                 clients0 = processJiffies(QCoreApplication::applicationPid());
    QElapsedTimer t;
    t.start();
    for (size_t i = 0; i < clients.size(); ++i) {
        // Each thread uses only its own Client, so no connection is shared between threads.
        threads.emplace_back([&, i] {
            Client &c = *clients[i];
            const QString uidParam = QStringLiteral("<user_id>%1</user_id>").arg(c.uid);
            for (int k = 0; !stop; ++k) {
                try {
                    const QString answer = work == Work::Search
                        ? c.ws.searchDeclaration(searchText(), uidParam)
                        : c.ws.saveUserSettings(QStringLiteral("<params>%1<B%2_%3>%4|%2|1</B%2_%3></params>").arg(uidParam).arg(i).arg(k % 8).arg(k));
                    // An answer carrying an error and a thrown exception are both counted as
                    // errors.
                    if (!AnswerDoc(answer).error().isEmpty())
                        ++errors;
                } catch (const std::exception &) {
                    ++errors;
                }
                ++calls;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (std::thread &th : threads)
        th.join();
    // Elapsed time is taken after the join, so calls still running when stop was set are inside
    // it.
    const double elapsed = double(t.nsecsElapsed()) / 1e9;
    const auto machine1 = machineJiffies();
    Measurement m;
    m.callsPerSecond = calls / elapsed;
    m.errors = errors;
    const double totalJiffies = double(machine1.second - machine0.second);
    m.machineBusy = totalJiffies > 0 ? double(machine1.first - machine0.first) / totalJiffies : 0;
    // The clock rate turns jiffies into seconds.
    const double hz = double(sysconf(_SC_CLK_TCK));
    auto cores = [&](qint64 before, qint64 after) { return double(after - before) / hz / elapsed; };
    m.servers = cores(servers0, sum(watched.servers));
    m.postgres = cores(postgres0, sum(postgres));
    m.balancer = cores(balancer0, processJiffies(watched.balancer));
    // This process runs every client thread, so its CPU is the clients' share.
    m.clients = cores(clients0, processJiffies(QCoreApplication::applicationPid()));
    return m;
}

// The middle of three rounds; the upper middle for an even count, and 0 when empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Exits with 0, so a script that runs every benchmark does not count this skip as a failure.
    if (qEnvironmentVariable("VELARIS_DB_NAME").isEmpty() || Balancer::program().isEmpty()) {
        // scripts/bench.sh runs every benchmark: this one only where its database is.
        std::printf("bench_cluster: skipped, it needs PostgreSQL and HAProxy: scripts/run-cluster.sh --bench\n");
        return 0;
    }
    // Set before any server process is started.
    qputenv("VELARIS_TEST_DB", "postgres");
    const int clientsCount = envInt("VELARIS_BENCH_CLIENTS", 24), seconds = envInt("VELARIS_BENCH_SECONDS", 10),
              rounds = envInt("VELARIS_BENCH_ROUNDS", 3), decls = envInt("VELARIS_BENCH_CLUSTER_DECLS", 20000);
    // All three servers get the same pool size and trusted proxy.
    const QStringList args{QStringLiteral("--db-pool"), QStringLiteral("8"), QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1")};
    ServerProcess a, b, c;
    std::printf("bench_cluster: seeding %d demo declarations...\n", decls);
    std::fflush(stdout);
    // Only the first server seeds the demo declarations; the other two start beside it. If any
    // start fails, the program exits with 1.
    if (!a.start(args + QStringList{QStringLiteral("--seed-demo"), QString::number(decls), QStringLiteral("--seed-short-documents")}, {}, 1800000)
        || !b.startBeside(a, args) || !c.startBeside(a, args)) {
        std::fprintf(stderr, "bench_cluster: the servers did not start\n");
        return 1;
    }
    Balancer one, three;
    QString error;
    // Both balancers share the first server, so the single-process path and the three-process path
    // differ only in the second and third servers.
    if (!one.start(QStringLiteral(VELARIS_CLUSTER_TEMPLATE), {a.port()}, &error)
        || !three.start(QStringLiteral(VELARIS_CLUSTER_TEMPLATE), {a.port(), b.port(), c.port()}, &error)) {
        std::fprintf(stderr, "bench_cluster: %s\n", qPrintable(error));
        return 1;
    }
    // Every client thread signed in through each balancer (the session is
    // the database's, but each connection has its own cookie).
    std::vector<std::unique_ptr<Client>> viaOne, viaThree;
    // clientsCount clients per balancer (48 with the default), each signed in as the inspector
    // through its own balancer.
    for (auto *list : {&viaOne, &viaThree}) {
        for (int i = 0; i < clientsCount; ++i) {
            auto client = std::make_unique<Client>();
            client->ws.setURL(list == &viaOne ? one.url() : three.url());
            client->uid = signIn(client->ws, QStringLiteral("inspector"), a.password(QStringLiteral("inspector")));
            if (client->uid.isEmpty()) {
                std::fprintf(stderr, "bench_cluster: cannot sign in\n");
                return 1;
            }
            list->push_back(std::move(client));
        }
    }
    const Watched pidsOne{{a.pid()}, one.pid()}, pidsThree{{a.pid(), b.pid(), c.pid()}, three.pid()};
    // A short warm-up of both paths before anything is counted.
    measure(viaOne, Work::Search, 5, pidsOne);
    measure(viaThree, Work::Search, 5, pidsThree);

    std::vector<double> search1, search3, save1, save3;
    int errors = 0;
    // The busy share times the online cores gives the busy cores.
    const double allCores = double(sysconf(_SC_NPROCESSORS_ONLN));
    // The rest of the machine is the busy cores minus the measured parts, floored at 0. Errors
    // from every measurement are added to the total.
    auto show = [&](const char *what, int processes, const Measurement &m) {
        const double busy = m.machineBusy * allCores;
        std::printf("  %-6s %d process%s %7.1f calls/s | cores busy %.2f: servers %.2f, PostgreSQL %.2f, balancer %.2f,"
                    " clients %.2f, rest of the machine %.2f%s\n",
                    what, processes, processes == 1 ? "  " : "es", m.callsPerSecond, busy, m.servers, m.postgres, m.balancer, m.clients,
                    qMax(0.0, busy - m.servers - m.postgres - m.balancer - m.clients),
                    m.errors ? qPrintable(QStringLiteral("   %1 errors").arg(m.errors)) : "");
        std::fflush(stdout);
        errors += m.errors;
    };
    std::printf("bench_cluster: %d clients, %d s a measurement, %d rounds, %ld cores\n", clientsCount, seconds, rounds,
                sysconf(_SC_NPROCESSORS_ONLN));
    // Each round runs the one-process and three-process measurements one after the other, for
    // searches and then for saves, so that drift in the machine reaches both.
    for (int r = 0; r < rounds; ++r) {
        std::printf("round %d\n", r + 1);
        Measurement m = measure(viaOne, Work::Search, seconds, pidsOne);
        show("search", 1, m);
        search1.push_back(m.callsPerSecond);
        m = measure(viaThree, Work::Search, seconds, pidsThree);
        show("search", 3, m);
        search3.push_back(m.callsPerSecond);
        m = measure(viaOne, Work::Save, seconds, pidsOne);
        show("save", 1, m);
        save1.push_back(m.callsPerSecond);
        m = measure(viaThree, Work::Save, seconds, pidsThree);
        show("save", 3, m);
        save3.push_back(m.callsPerSecond);
    }
    // Medians over the rounds, which with the default three rounds are the middle rounds.
    const double s1 = median(search1), s3 = median(search3), w1 = median(save1), w3 = median(save3);
    std::printf("medians: searches %.1f calls/s with 1 process, %.1f with 3; saves %.1f with 1, %.1f with 3\n", s1, s3, w1, w3);
    // A ratio prints as 0 when the one-process median is 0.
    std::printf("ratio 3 processes / 1 process: searches %.2f, saves %.2f\n", s1 > 0 ? s3 / s1 : 0, w1 > 0 ? w3 / w1 : 0);
    if (errors)
        std::printf("bench_cluster: %d calls failed\n", errors);
    // Exits with 1 if any call failed in any measured round.
    return errors ? 1 : 0;
}
