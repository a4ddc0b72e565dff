// The logic control of a 5,000-item declaration.
//
// 1. The client check (the payer mode's, as "Проверить" and velaris-cli check
//    run it) over a model already read: rule evaluations per second (a rule's
//    condition for one row of its container; target 1,000,000 or more).
// 2. logicControl of velaris-server over the same declaration, called over
//    loopback, against the client check of the same file (read, fixed up and
//    checked, as velaris-cli check does) in the same run; the ratio (target 2
//    or less).
#include "RatioReporter.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/DeclarationRules.h"
#include "declaration/GoodsArithmetic.h"
#include "declaration/LogicChecks.h"
#include "declaration/MnsDocument.h"
#include "document/MemTable.h"
#include "service/WSInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace velaris;

namespace {

// 5,000 items, cycled over the four goods, so each kind appears 1,250 times.
constexpr int kItems = 5000;

// The four goods of the fixture that keeps every rule, over and over; every
// 50th item lacks its name, so that the rules also have messages to give.
QByteArray makeDeclaration()
{
    QByteArray xml;
    // The buffer is reserved in advance so the appends do not keep growing it.
    xml.reserve(4 * 1024 * 1024);
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><registry_document format_version=\"2.1.0.0\" version_reason_id=\"1\" "
           "code_inspection=\"101\" tax_department=\"101\" decl_num=\"21\" decl_date=\"2016-07-15\" id_seller=\"7701234560\" "
           "name_seller=\"ООО Восток\" country_seller=\"643\" address_seller=\"г. Москва\" person_seller=\"false\" "
           "id_buyer=\"190123456\" name_buyer=\"ЗАО Ромашка\" country_buyer=\"112\" address_buyer=\"г. Минск\" "
           "contract_num_1=\"Д-5/2016\" date_contract_1=\"2016-01-20\" chief_name_buyer=\"Иванов И.И.\">"
           "<spec_5 order=\"1\" num_spec=\"С-1\" date_spec=\"2016-02-10\"/>";
    static const char *const goods[] = {
        "tnved=\"8471300000\" unit=\"796\" quantity=\"1\" comm_price=\"100.00\" currency=\"840\" rate=\"2.5\" invoice_num=\"СФ-1\" "
        "invoice_date=\"2016-07-01\" accepting_date=\"2016-07-05\" nds_base=\"250.00\" nds_perc=\"20\" nds_sum=\"50.00\" "
        "excise_type=\"5\" nds_type=\"0\"",
        "tnved=\"0401\" unit=\"112\" quantity=\"100\" comm_price=\"1000\" currency=\"643\" rate=\"3.0\" accepting_date=\"2016-07-05\" "
        "nds_base=\"30.00\" nds_perc=\"10\" nds_sum=\"3.00\" excise_type=\"5\" nds_type=\"0\"",
        "tnved=\"2204219800\" unit=\"112\" quantity=\"10\" comm_price=\"100\" currency=\"978\" rate=\"2.2\" "
        "accepting_date=\"2016-07-05\" excise_base=\"220.00\" excise_perc_ad=\"10\" excise_sum=\"22.00\" nds_base=\"242.00\" "
        "nds_perc=\"20\" nds_sum=\"48.40\" excise_type=\"2\" nds_type=\"0\"",
        "tnved=\"2203000100\" unit=\"112\" quantity=\"50\" comm_price=\"10\" currency=\"840\" rate=\"2\" accepting_date=\"2016-07-05\" "
        "excise_base=\"50\" excise_perc_st=\"1.2\" excise_sum=\"60.00\" nds_base=\"80.00\" nds_perc=\"20\" nds_sum=\"16.00\" "
        "excise_type=\"1\" nds_type=\"0\" fixed_exs_unit_code=\"112\"",
    };
    char buf[1024];
    for (int i = 0; i < kItems; ++i) {
        // For i % 50 == 49 the name is empty: items 50, 100 and so on, 100 items in all; the
        // transport date's day runs 1..5, so i = 49 gives item 50, with no name, the second goods
        // and the date "2016-07-05".
        const int n = std::snprintf(buf, sizeof buf,
                                    "<commodity num=\"%d\" name_goods=\"%s\" %s><transdocs transdoc_serie=\"CMR %d\" "
                                    "transdoc_date=\"2016-07-0%d\"/></commodity>",
                                    i + 1, i % 50 == 49 ? "" : "Товар", goods[i % 4], i + 1, 1 + i % 5);
        // snprintf returns the length it wrote, and only those bytes are appended.
        xml.append(buf, n);
    }
    xml += "</registry_document>";
    return xml;
}

const QByteArray &declaration()
{
    // Built on the first call and shared by the client files, the server text and the size printed
    // in main.
    static const QByteArray bytes = makeDeclaration();
    return bytes;
}

QString programFolder() { return QCoreApplication::applicationDirPath(); }

// The rules and reduced rates come from the program folder, and the currency units of a code on a
// day are looked up through goods::PayerCurrencyUnits.
check::TCheckContext payerContext()
{
    check::TCheckContext c;
    c.rules = check::LoadShippedRules(programFolder());
    c.reducedRates = check::LoadShippedReducedRates(programFolder());
    c.currencyUnits = [](const QString &code, const QDate &day) { return goods::PayerCurrencyUnits(code, day); };
    return c;
}

// dir is declared before path because members are initialized in declaration order, and path is
// built from dir.
struct Files {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("declaration.xml"));
    TMemTable descriptor;
    Files()
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(declaration());
        decl::LoadShippedDescriptor(programFolder(), descriptor);
    }
};

// Created on first use; the written file and the loaded descriptor stay for the whole run.
Files &files()
{
    static Files f;
    return f;
}

// ---------------------------------------------------------------- 1. the client check

void BM_ClientCheck(benchmark::State &state)
{
    // The file is read once, outside the timing, so the loop measures only the rule check.
    TMnsObject root(files().descriptor, TTypeWork::twLocal);
    QString error;
    if (!decl::OpenDeclarationFile(files().path, root, &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    const check::TCheckContext context = payerContext();
    quint64 evaluations = 0;
    qsizetype messages = 0;
    for (auto _ : state) {
        // Each iteration builds its own control and message list; the counters below keep the
        // figures of the last iteration.
        check::TLogicControl control(context);
        QList<check::TLogicMessage> found;
        control.Run(root, found);
        evaluations = control.Evaluations();
        messages = found.size();
    }
    state.counters["evaluations"] = double(evaluations);
    state.counters["messages"] = double(messages);
    // kIsIterationInvariantRate multiplies the count by the number of iterations and divides by
    // the total time; for example, 3,000,000 evaluations at 1.5 s a check gives 2,000,000 a
    // second.
    state.counters["evaluations/s"] = benchmark::Counter(double(evaluations), benchmark::Counter::kIsIterationInvariantRate);
}

// ---------------------------------------------------------------- 2. the server against the client

// The file read, fixed up and checked, as velaris-cli check does.
void BM_ClientFile(benchmark::State &state)
{
    const check::TCheckContext context = payerContext();
    qsizetype messages = 0;
    for (auto _ : state) {
        // Here the reading, the fix-ups and the check are all inside the timing, so this is the
        // side compared with the server.
        TMnsObject root(files().descriptor, TTypeWork::twLocal);
        QString error;
        decl::OpenDeclarationFile(files().path, root, &error);
        decl::ApplyGoodsFixups(root);
        check::TLogicControl control(context);
        QList<check::TLogicMessage> found;
        control.Run(root, found);
        messages = found.size();
    }
    state.counters["messages"] = double(messages);
}

// Runs velaris-server as a child process, with its data folder inside a temporary folder; start
// must succeed before ws is used.
struct Server {
    QTemporaryDir dir;
    QProcess process;
    QString url, password;
    TWSInterface ws;

    bool start()
    {
        process.setStandardErrorFile(dir.filePath(QStringLiteral("server.log")));
        // Port 0 lets the system choose a free port, so the real address is read from the server's
        // output below.
        process.start(QStringLiteral(VELARIS_SERVER_BIN), {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                                           QStringLiteral("--data-dir"), dir.filePath(QStringLiteral("data")),
                                                           QStringLiteral("--seed-demo"), QStringLiteral("0")});
        if (!process.waitForStarted(10000))
            return false;
        QString out;
        static const QRegularExpression listening(QStringLiteral("listening on (http://127.0.0.1:\\d+\\S+)"));
        QElapsedTimer t;
        t.start();
        // Waits up to 120 s while the process runs, reading in 500 ms steps and matching against
        // all the output so far, since the line may arrive in pieces.
        while (t.elapsed() < 120000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(500);
            out += QString::fromUtf8(process.readAllStandardOutput());
            if (const auto m = listening.match(out); m.hasMatch()) {
                url = m.captured(1);
                break;
            }
        }
        QFile passwords(dir.filePath(QStringLiteral("data/demo-passwords.txt")));
        // Finds the line "inspector <password>" anywhere in the file; if no line matches,
        // captured(1) is empty.
        static const QRegularExpression line(QStringLiteral("^\\s*inspector\\s+(\\S+)\\s*$"), QRegularExpression::MultilineOption);
        // start fails if the server printed no address or the password file cannot be opened.
        if (url.isEmpty() || !passwords.open(QIODevice::ReadOnly))
            return false;
        password = line.match(QString::fromUtf8(passwords.readAll())).captured(1);
        ws.setURL(url);
        const QString answer = ws.login(QStringLiteral("<params><username>inspector</username><password>%1</password></params>").arg(password));
        // The login counts as successful only if the answer contains <user_id>.
        return answer.contains(QLatin1String("<user_id>"));
    }
    // The destructor body stops the child before the members are destroyed, so the server has
    // ended before its data folder is removed; kill follows if it has not ended within 15 s.
    ~Server()
    {
        process.terminate();
        if (!process.waitForFinished(15000))
            process.kill();
    }
};

// Null when the server did not start; BM_ServerLogicControl then skips itself.
std::unique_ptr<Server> g_server;

void BM_ServerLogicControl(benchmark::State &state)
{
    if (!g_server) {
        state.SkipWithError("velaris-server did not start");
        return;
    }
    // As the workstation sends it: its own label in front of the writer's output.
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>")
        + QString::fromUtf8(declaration()).section(u'>', 1);
    qsizetype messages = 0;
    for (auto _ : state) {
        const QString answer = g_server->ws.logicControl(1, text);
        // Counts <logic_msg> occurrences in the last answer; an answer without <logic_msgs> ends
        // the run, with its first 300 characters as the error.
        messages = answer.count(QLatin1String("<logic_msg>"));
        if (!answer.contains(QLatin1String("<logic_msgs>"))) {
            state.SkipWithError(qPrintable(answer.left(300)));
            return;
        }
    }
    state.counters["messages"] = double(messages);
}

using velaris::bench::RatioReporter;

} // namespace

BENCHMARK(BM_ClientCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ClientFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ServerLogicControl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char **argv)
{
    // QCoreApplication must exist before applicationDirPath is used to find the shipped rules and
    // descriptor.
    QCoreApplication app(argc, argv);
    std::printf("declaration: %d goods items, %.1f MB\n", kItems, double(declaration().size()) / (1024.0 * 1024.0));
    // The server is started before the benchmarks, so its start-up time is never measured; on
    // failure it is reset to null.
    g_server = std::make_unique<Server>();
    if (!g_server->start()) {
        std::fprintf(stderr, "bench_logic: velaris-server did not start\n");
        g_server.reset();
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Reset after the runs, so the destructor stops the server.
    g_server.reset();

    const double check = reporter.times["BM_ClientCheck"];
    const double file = reporter.times["BM_ClientFile"], server = reporter.times["BM_ServerLogicControl"];
    // The count of evaluations is not among the reporter's figures, so one more check is run here
    // just to count them.
    if (check > 0) {
        // The evaluations of one check, counted again outside the timing.
        TMnsObject root(files().descriptor, TTypeWork::twLocal);
        QString error;
        decl::OpenDeclarationFile(files().path, root, &error);
        check::TLogicControl control(payerContext());
        QList<check::TLogicMessage> found;
        control.Run(root, found);
        // Milliseconds become seconds; for example, 3,000,000 evaluations in a 1,500 ms check
        // gives 2,000,000 a second, a ratio of 2.00.
        const double perSecond = double(control.Evaluations()) / (check / 1000.0);
        std::printf("client check: %llu rule evaluations in %.1f ms: %.0f a second (target 1000000 or more), ratio to the "
                    "target %.2f\n",
                    static_cast<unsigned long long>(control.Evaluations()), check, perSecond, perSecond / 1e6);
        // What the check cost this thread, whatever else the machine did meanwhile.
        if (const double cpu = reporter.cpuTimes["BM_ClientCheck"]; cpu > 0)
            std::printf("  in CPU time of this thread: %.1f ms, %.0f a second, ratio to the target %.2f\n", cpu,
                        double(control.Evaluations()) / (cpu / 1000.0), double(control.Evaluations()) / (cpu / 1000.0) / 1e6);
    }
    // For example, a 300 ms server call against a 200 ms client check prints 1.50, within the
    // target of 2.
    if (file > 0 && server > 0)
        std::printf("logicControl on velaris-server %.1f ms, the client check of the same file %.1f ms: ratio %.2f "
                    "(target 2 or less)\n",
                    server, file, server / file);
    return 0;
}
