// The declaration window with a 5,000-item declaration.
//
// 1. "Пересчитать все товары" of the payer mode through the real window (each
//    item through the item window's fields and back into the goods grid)
//    against the core arithmetic over the same items of a model without
//    controls, in the same run; the ratio (target: 5 or less).
// 2. Opening a stored 5,000-item declaration of velaris-server until the
//    window is idle, split into the server's own time (its call log), the
//    transport (the call less the server's time), reading the model (without
//    controls) and what the window adds on top of the model (target: the
//    window's part no more than the model's).
#include "RatioReporter.h"
#include "base/DataModule.h"
#include "base/DeclarationCalls.h"
#include "base/ExchangeRates.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/GoodsItems.h"
#include "declaration/MnsDocument.h"
#include "declaration/gui/DeclarationWindow.h"
#include "declaration/gui/StringGrid.h"
#include "document/MemTable.h"
#include "service/ServiceCall.h"
#include "storage/DeclStore.h"
#include "storage/Db.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace velaris;
using namespace velaris::gui;

namespace {

// Number of goods items; ItemCount and the grid's last row are checked against it.
constexpr int kItems = 5000;

// Builds a mix of cases. Items with i % 3 == 0 have an empty rate, and items with i % 13 == 0
// carry tnved 0401, the code placed in both reduced-rate tables.
QByteArray makeDeclaration()
{
    QByteArray xml;
    xml.reserve(4 * 1024 * 1024);
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><registry_document format_version=\"2.1.0.0\" version_reason_id=\"1\" "
           "code_inspection=\"101\" tax_department=\"101\" decl_num=\"17\" decl_date=\"2016-07-01\" id_seller=\"7701234567\" "
           "name_seller=\"ООО Восток\" country_seller=\"643\" id_buyer=\"190123456\" name_buyer=\"ЗАО Ромашка\" "
           "country_buyer=\"112\" present_type=\"1\">";
    char buf[2048];
    for (int i = 0; i < kItems; ++i) {
        const bool typed = i % 3 != 0; // a third of the items have their rate from the cache
        // i % 7 is tested before i % 11. So i = 21 gives 1, i = 22 gives 2, i = 77 gives 1 and i =
        // 5 gives 5.
        const int excise = i % 7 == 0 ? 1 : i % 11 == 0 ? 2 : 5;
        // excise_base and excise_perc_st are filled only for type 1, and excise_perc_ad only for
        // type 2; the others stay empty. The invoice and transdoc day cycle through 1 to 5.
        const int n = std::snprintf(
            buf, sizeof buf,
            "<commodity num=\"%d\" name_goods=\"Товар №%d\" tnved=\"%s\" unit=\"796\" quantity=\"%d\" comm_price=\"%d.%02d\" "
            "currency=\"840\" rate=\"%s\" invoice_num=\"СФ-%d\" invoice_date=\"2016-07-0%d\" accepting_date=\"2016-07-05\" "
            "excise_base=\"%s\" excise_perc_st=\"%s\" excise_perc_ad=\"%s\" nds_perc=\"20\" excise_type=\"%d\" nds_type=\"0\">"
            "<transdocs transdoc_serie=\"CMR %d\" transdoc_date=\"2016-07-0%d\"/></commodity>",
            i + 1, i + 1, i % 13 == 0 ? "0401" : "8471300000", 1 + i % 50, 100 + i * 7, i % 100, typed ? "2.5" : "", i + 1,
            1 + i % 5, excise == 1 ? "10" : "", excise == 1 ? "1.2" : "", excise == 2 ? "10" : "", excise, i + 1, 1 + i % 5);
        xml.append(buf, n);
    }
    xml += "</registry_document>";
    return xml;
}

const QByteArray &declaration()
{
    // Built once on the first call, so setup and both parts of the program use identical bytes.
    static const QByteArray bytes = makeDeclaration();
    return bytes;
}

// Writes the bytes under the temporary folder and returns the path, which both the window and the
// core model open.
QString writeTemp(QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// ---------------------------------------------------------------- 1. recalculation

struct PayerSetup {
    // Temporary folder removed with the setup. It holds the declaration file and serves as the
    // data module's home.
    QTemporaryDir home;
    QString file;
    std::unique_ptr<TDMTv> dm;
    std::unique_ptr<TFormTv> form;
    // descriptor feeds the core benchmark's controlless model. reduced is the core side's own
    // reduced-rate table.
    TMemTable descriptor, reduced;

    // The order matters. The file is written first and the data module created. The descriptor
    // goes into the library's descr_15 table, and the same reduced-rate row goes into both tables.
    // Only then is the form built, given its rates, and used to open the file.
    PayerSetup()
    {
        file = writeTemp(home, QStringLiteral("goods-5000.xml"), declaration());
        TDMTv::Options o;
        o.homeFolder = home.path();
        o.libraryFolder = QCoreApplication::applicationDirPath();
        dm = std::make_unique<TDMTv>(o);
        dm->StoreTypeWork(TTypeWork::twLocal);
        decl::LoadShippedDescriptor(o.libraryFolder, dm->LList().Items().Need(QStringLiteral("descr_15")).MemTable());
        decl::LoadShippedDescriptor(o.libraryFolder, descriptor);
        // Two character fields of width 10 and one row: code 0401 maps to 10.
        reduced.AddFieldLine(QStringLiteral("code, C, 10"));
        reduced.AddFieldLine(QStringLiteral("item, C, 10"));
        reduced.Open();
        reduced.SetCell(reduced.AppendRaw(), 0, QStringLiteral("0401"));
        reduced.SetCell(0, 1, QStringLiteral("10"));
        // The data module gets the same row, so the window and the core look up identical reduced
        // rates.
        TLStrItem &table = dm->LList().Items().Need(QStringLiteral("reduced_rate_nds"));
        table.List = {QStringLiteral("code, C, 10"), QStringLiteral("item, C, 10")};
        table.Open();
        table.MemTable().SetCell(table.MemTable().AppendRaw(), 0, QStringLiteral("0401"));
        table.MemTable().SetCell(0, 1, QStringLiteral("10"));
        form = std::make_unique<TFormTv>(*dm, nullptr);
        // Fixes the standard rate at "20", the same value passed to RecalculateGoods in the core
        // benchmark.
        form->StandardVatRate = [] { return QStringLiteral("20"); };
        // Currency 840 on 05.07.2016 matches the items' currency and accepting date 2016-07-05.
        // The core benchmark reads its rate lookup from this same form's Rates().Cache().
        form->Rates().KeepTypedRate(QStringLiteral("840"), QStringLiteral("05.07.2016"), QStringLiteral("2.0100"));
        form->OpenFile(file);
        // Shown, with events processed once, so the window is settled before any timing.
        form->show();
        QApplication::processEvents();
    }
};

// Made on first use, gone before the application object.
std::unique_ptr<PayerSetup> g_payer;

// Created on first use inside a benchmark body, before its timed loop, so the setup cost falls
// outside the measurement.
PayerSetup &payer()
{
    if (!g_payer)
        g_payer = std::make_unique<PayerSetup>();
    return *g_payer;
}

void BM_RecalcAll_Window(benchmark::State &state)
{
    PayerSetup &s = payer();
    for (auto _ : state) {
        // After recalculating, row kItems of column 20 must be filled; otherwise the run is
        // reported as not calculated.
        s.form->RecalculateAllItems(true);
        if (s.form->GoodsGrid()->Cell(20, kItems).isEmpty())
            state.SkipWithError("not calculated");
    }
    state.counters["items"] = kItems;
}

void BM_RecalcAll_Core(benchmark::State &state)
{
    PayerSetup &s = payer();
    // A controlless model built from the same descriptor table, reading the same file the form
    // opened.
    TMnsObject root(s.descriptor, TTypeWork::twLocal);
    QString error;
    // The open is not checked here. The file is the one setup already opened in the form.
    decl::OpenDeclarationFile(s.file, root, &error);
    const TMemTable *cache = &s.form->Rates().Cache();
    for (auto _ : state) {
        // Uses the same three inputs as the window: the form's rate cache, a reduced-rate table
        // with the same row, and the standard rate "20".
        goods::RecalculateGoods(root, goods::PayerRateLookup(cache), goods::ReducedRateLookup(&s.reduced), QStringLiteral("20"), true);
        TMnsAttribute *items = goods::GoodsContainer(root);
        // Computes the totals from each item's grid text, so the core side also includes a totals
        // step over all 5,000 items.
        const goods::TGoodsTotals totals = goods::ComputeTotals(
            kItems, [&](int i, int c) { return goods::GridText(*items->ChildObjects().Object(i), c, QStringLiteral("BYN")); },
            QStringLiteral("1"));
        benchmark::DoNotOptimize(totals.sum20.constData());
    }
    state.counters["items"] = kItems;
}

// ---------------------------------------------------------------- 2. opening from the list

struct ServerSetup {
    // dir holds the server's data folder and its calls log, and is removed with the setup.
    QTemporaryDir dir;
    QString url, password, userId, id;
    std::unique_ptr<QProcess> server;
    QString log() const { return dir.filePath(QStringLiteral("calls.log")); }

    // Starts the server on port 0 and learns the real address from its standard output. Only the
    // first start seeds the demo users.
    bool start(bool first)
    {
        server = std::make_unique<QProcess>();
        // Standard error goes to the log file, which lastServerMs reads after each call.
        server->setStandardErrorFile(log());
        QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data-dir"),
                         dir.filePath(QStringLiteral("data")), QStringLiteral("--log-slow"), QStringLiteral("0")};
        // The demo users (no declarations) on the first start; their passwords go to a file of the data folder.
        if (first)
            args << QStringLiteral("--seed-demo") << QStringLiteral("0");
        server->start(QStringLiteral(VELARIS_SERVER_BIN), args);
        if (!server->waitForStarted(10000))
            return false;
        QString out;
        static const QRegularExpression listening(QStringLiteral("listening on http://127.0.0.1:(\\d+)(\\S+)"));
        QElapsedTimer t;
        t.start();
        // Polls for up to 120 s in 500 ms waits, and stops if the process exits. Output is
        // accumulated because the line can arrive in pieces.
        while (t.elapsed() < 120000 && server->state() == QProcess::Running) {
            server->waitForReadyRead(500);
            out += QString::fromUtf8(server->readAllStandardOutput());
            const auto m = listening.match(out);
            if (m.hasMatch()) {
                url = QStringLiteral("http://127.0.0.1:%1%2").arg(m.captured(1), m.captured(2));
                break;
            }
        }
        // The inspector's password is read once, on the first start. Multiline matching finds its
        // line anywhere in the file.
        if (first && !url.isEmpty()) {
            QFile passwords(dir.filePath(QStringLiteral("data/demo-passwords.txt")));
            static const QRegularExpression line(QStringLiteral("^\\s*inspector\\s+(\\S+)\\s*$"), QRegularExpression::MultilineOption);
            if (passwords.open(QIODevice::ReadOnly))
                password = line.match(QString::fromUtf8(passwords.readAll())).captured(1);
        }
        return !url.isEmpty();
    }
    void stop()
    {
        // Asks the server to end, and kills it if it has not finished after 15 s.
        server->terminate();
        if (!server->waitForFinished(15000)) {
            server->kill();
            server->waitForFinished(5000);
        }
    }

    // The server's own time of its last loadFromDBById.
    double lastServerMs() const
    {
        // Scans the whole log and keeps the last match, which is the call that just finished; the
        // result is -1 when no line matches.
        QFile f(log());
        f.open(QIODevice::ReadOnly);
        static const QRegularExpression took(QStringLiteral("loadFromDBById took ([0-9.]+) ms"));
        double ms = -1;
        for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n'))
            if (const auto m = took.match(line); m.hasMatch())
                ms = m.captured(1).toDouble();
        return ms;
    }

    // Start to seed and learn the password, stop, insert the declaration straight into the
    // server's SQLite file, restart, then log in for the user id. The server is stopped while its
    // file is written.
    bool prepare()
    {
        if (!start(true) || password.isEmpty())
            return false;
        stop();
        // The stored declaration of the inspector's district, written beside the stopped server.
        server::DbSettings s;
        s.sqlitePath = dir.filePath(QStringLiteral("data/velaris.sqlite"));
        server::Db::configure(s);
        {
            server::Transaction tx;
            server::DeclRecord d;
            d.codeInspection = QStringLiteral("101");
            d.status = QStringLiteral("1");
            d.currency = QStringLiteral("933");
            d.p1RegDate = QStringLiteral("2016-07-01");
            // section from index 1 drops everything up to and including the first '>'. "<?xml
            // ...?><registry_document ..." becomes "<registry_document ...".
            d.document = QString::fromUtf8(declaration()).section(u'>', 1); // without the prolog
            // The id returned by the insert is what each run loads by.
            id = QString::number(server::DeclWriter().insert(d));
            tx.commit();
        }
        // Closes this thread's connection before the restarted server works with the file.
        server::Db::closeThreadConnection();
        if (!start(false))
            return false;
        TWSInterface ws;
        ws.setURL(url);
        const QString answer = ws.login(QStringLiteral("<params><username>inspector</username><password>%1</password></params>").arg(password));
        static const QRegularExpression uid(QStringLiteral("<user_id>(\\d+)</user_id>"));
        userId = uid.match(answer).captured(1);
        return !userId.isEmpty();
    }
};

struct Phases {
    // One entry per run in each list; medians are taken at the end.
    std::vector<double> call, server, model, window, modelCpu, windowCpu;
};

// What this thread spent, whatever else the machine did meanwhile.
double threadCpuMs()
{
    // CPU time of the calling thread only (POSIX), converted to milliseconds.
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Takes the vector by value and sorts the copy. It returns the upper middle element (11 values
// give index 5) and 0 when empty.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each run loads the stored declaration through the client. It then reads it into a controlless
// model, then loads it into the window and shows it. Each phase gets wall and thread-CPU time.
void openingPhases()
{
    ServerSetup s;
    if (!s.prepare()) {
        std::fprintf(stderr, "bench_declaration_window: cannot prepare velaris-server with the declaration\n");
        return;
    }
    QTemporaryDir home;
    TDMTv::Options o;
    o.homeFolder = home.path();
    o.libraryFolder = QCoreApplication::applicationDirPath();
    TDMTv dm(o);
    // Database mode, with the inspection code "101", the same code as the inserted record.
    dm.StoreTypeWork(TTypeWork::twDB);
    dm.setUserId(s.userId);
    dm.setCodeInspection(QStringLiteral("101"));
    dm.setUserFunctions(QStringLiteral("2,"));
    decl::LoadShippedDescriptor(o.libraryFolder, dm.LList().Items().Need(QStringLiteral("descr_15")).MemTable());
    TServiceClient client;
    client.BindService(s.url);
    TWSInterface &ws = client.ws();
    // The client logs in with the same inspector credentials that prepare used.
    ws.login(QStringLiteral("<params><username>inspector</username><password>%1</password></params>").arg(s.password));
    TFormTv form(dm, &client);
    TMemTable descriptor;
    decl::LoadShippedDescriptor(o.libraryFolder, descriptor);
    Phases p;
    // Eleven runs, an odd count, so each median is an actual sample.
    for (int run = 0; run < 11; ++run) {
        QElapsedTimer t;
        t.start();
        // The call's time holds both transport and the server's work. The log gives the server
        // part, and the print subtracts it to get the transport.
        const TLoadedDeclaration loaded = LoadDeclarationById(client, s.userId, s.id);
        p.call.push_back(double(t.nsecsElapsed()) / 1e6);
        p.server.push_back(s.lastServerMs());
        if (failed(loaded.status)) {
            std::fprintf(stderr, "bench_declaration_window: %s\n", qPrintable(loaded.error));
            return;
        }
        t.restart();
        double cpu = threadCpuMs();
        {
            TMnsObject root(descriptor, TTypeWork::twDB);
            root.BuildAttributes(QStringLiteral("15"), QStringLiteral("-1"));
            root.LoadFromText(loaded.document);
        }
        p.model.push_back(double(t.nsecsElapsed()) / 1e6);
        p.modelCpu.push_back(threadCpuMs() - cpu);
        // The window: the model bound to its controls, the opening's preparation, shown until idle.
        t.restart();
        cpu = threadCpuMs();
        // Window phase: load the text, set the id and status, show, then process events twice
        // before reading the clocks.
        form.LoadText(loaded.document);
        form.SetDeclarationId(s.id);
        form.SetStatus(loaded.declarationStatus);
        form.show();
        QApplication::processEvents();
        QApplication::processEvents();
        p.window.push_back(double(t.nsecsElapsed()) / 1e6);
        p.windowCpu.push_back(threadCpuMs() - cpu);
        // A wrong item count is reported, but the run is still counted.
        if (form.ItemCount() != kItems)
            std::fprintf(stderr, "bench_declaration_window: %d items shown\n", form.ItemCount());
        // Hidden so the next run shows the window again.
        form.hide();
    }
    s.stop();
    const double call = median(p.call), server = median(p.server), model = median(p.model), window = median(p.window);
    std::printf("\nopening a stored declaration of %d items from the list (median of %zu):\n", kItems, p.call.size());
    std::printf("  server's own time     %8.1f ms\n", server);
    std::printf("  transport and answer  %8.1f ms\n", call - server);
    std::printf("  model (no controls)   %8.1f ms\n", model);
    std::printf("  window over the model %8.1f ms (the window in all %.1f ms)\n", window - model, window);
    // Window time less model time, over model time. The guard gives 0 instead of dividing by zero.
    std::printf("  ratio window part / model part: %.2f (target 1 or less)\n", model > 0 ? (window - model) / model : 0.0);
    const double modelCpu = median(p.modelCpu), windowCpu = median(p.windowCpu);
    std::printf("  in CPU time of this thread: model %.1f ms, window over the model %.1f ms: ratio %.2f\n", modelCpu,
                windowCpu - modelCpu, modelCpu > 0 ? (windowCpu - modelCpu) / modelCpu : 0.0);
}

using velaris::bench::RatioReporter;

} // namespace

BENCHMARK(BM_RecalcAll_Window)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_RecalcAll_Core)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("declaration: %d goods items, %.1f MB\n", kItems, double(declaration().size()) / (1024.0 * 1024.0));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double window = reporter.times["BM_RecalcAll_Window"], core = reporter.times["BM_RecalcAll_Core"];
    // Printed only when both benchmarks report positive times.
    if (window > 0 && core > 0)
        std::printf("\"Пересчитать все товары\": through the window %.1f ms, the core arithmetic over the same items %.1f ms: "
                    "ratio %.2f (target 5 or less)\n",
                    window, core, window / core);
    const double windowCpu = reporter.cpuTimes["BM_RecalcAll_Window"], coreCpu = reporter.cpuTimes["BM_RecalcAll_Core"];
    if (windowCpu > 0 && coreCpu > 0)
        std::printf("  in CPU time: window %.1f ms, core %.1f ms: ratio %.2f\n", windowCpu, coreCpu, windowCpu / coreCpu);
    // Destroys the payer's window and data module before the opening phase builds its own, and
    // before the application object goes away.
    g_payer.reset();
    openingPhases();
    // Shutdown comes after openingPhases, which runs outside the benchmark framework.
    benchmark::Shutdown();
    return 0;
}
