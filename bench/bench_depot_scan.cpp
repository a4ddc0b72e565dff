// The scan of the payer's depot folder: 2,000 declaration files in 20
// folders.
//
// 1. The first scan: every file is new and gets the payer mode's check (read,
//    fixed up and checked with the shipped rules, as the panel checks it).
// 2. A rescan with nothing changed: the index's sizes and times say that no
//    file needs checking again.
// Both against reading the same files with the declaration reader alone,
// measured in the same run; the ratios are printed (target for the rescan:
// 0.1 or less).
#include "RatioReporter.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/DeclarationRules.h"
#include "declaration/GoodsArithmetic.h"
#include "declaration/LogicChecks.h"
#include "declaration/MnsDocument.h"
#include "document/MemTable.h"
#include "search/LocalDepot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace velaris;

namespace {

// 2,000 files over 20 folders, given out by i % 20, so each folder gets 100.
constexpr int kFiles = 2000;
constexpr int kFolders = 20;

QString programFolder() { return QCoreApplication::applicationDirPath(); }

// One declaration of the payer with three goods items; the number varies.
QByteArray declarationFile(int n)
{
    // Only decl_num changes with n. The head, the specification and the three identical
    // commodities are the same in every file.
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><registry_document format_version=\"2.1.0.0\" version_reason_id=\"1\" "
        "code_inspection=\"101\" tax_department=\"101\" decl_num=\"" + QByteArray::number(n) + "\" decl_date=\"2016-07-15\" "
        "id_seller=\"7701234560\" name_seller=\"ООО Восток\" country_seller=\"643\" address_seller=\"г. Москва\" "
        "person_seller=\"false\" id_buyer=\"190123456\" name_buyer=\"ЗАО Ромашка\" country_buyer=\"112\" "
        "address_buyer=\"г. Минск\" contract_num_1=\"Д-5/2016\" date_contract_1=\"2016-01-20\" "
        "chief_name_buyer=\"Иванов И.И.\" chief_date_buyer=\"2016-07-15\">"
        "<spec_5 order=\"1\" num_spec=\"С-1\" date_spec=\"2016-02-10\"/>";
    for (int i = 1; i <= 3; ++i)
        xml += "<commodity num=\"" + QByteArray::number(i) + "\" name_goods=\"Ноутбук\" tnved=\"8471300000\" unit=\"796\" "
               "quantity=\"1\" comm_price=\"100.00\" currency=\"840\" rate=\"2.5\" invoice_num=\"СФ-1\" "
               "invoice_date=\"2016-07-01\" accepting_date=\"2016-07-05\" nds_base=\"250.00\" nds_perc=\"20\" "
               "nds_sum=\"50.00\" excise_type=\"5\" nds_type=\"0\"><transdocs transdoc_serie=\"CMR 1\" "
               "transdoc_date=\"2016-07-02\"/></commodity>";
    return xml + "</registry_document>";
}

struct Depot {
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("depot"));
    QStringList files;
    TMemTable descriptor;
    std::unique_ptr<check::TLogicControl> control;
    std::unique_ptr<TMnsObject> root;
    int passed = 0;

    Depot()
    {
        // File i goes to folder i % 20 as decl<i>.xml with number i + 1. For example, i = 45 goes
        // to folder5/decl45.xml with decl_num 46.
        for (int i = 0; i < kFiles; ++i) {
            const QString sub = QStringLiteral("%1/folder%2").arg(folder).arg(i % kFolders);
            QDir().mkpath(sub);
            const QString path = QStringLiteral("%1/decl%2.xml").arg(sub).arg(i);
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(declarationFile(i + 1));
            files << path;
        }
        // The descriptor, rules and reduced rates all come from the program's folder. Currency
        // units come from the payer's lookup.
        decl::LoadShippedDescriptor(programFolder(), descriptor);
        check::TCheckContext c;
        c.rules = check::LoadShippedRules(programFolder());
        c.reducedRates = check::LoadShippedReducedRates(programFolder());
        c.currencyUnits = [](const QString &code, const QDate &day) { return goods::PayerCurrencyUnits(code, day); };
        control = std::make_unique<check::TLogicControl>(c);
        // A single root is reused; each open reads the next file into it.
        root = std::make_unique<TMnsObject>(descriptor, TTypeWork::twLocal);
    }

    // The panel's check of one file.
    bool check(const QString &path)
    {
        // An unreadable file counts as failed. Otherwise the result is the rules' verdict after
        // the goods fix-ups.
        QString error;
        if (!decl::OpenDeclarationFile(path, *root, &error))
            return false;
        decl::ApplyGoodsFixups(*root);
        QList<check::TLogicMessage> messages;
        return control->Run(*root, messages);
    }
};

Depot &theDepot()
{
    static Depot d;
    return d;
}

void BM_ReaderAlone(benchmark::State &state)
{
    Depot &d = theDepot();
    // Reads every file once per iteration and counts successful reads, giving the per-file cost of
    // reading alone.
    for (auto _ : state) {
        int read = 0;
        for (const QString &path : std::as_const(d.files)) {
            QString error;
            read += decl::OpenDeclarationFile(path, *d.root, &error) ? 1 : 0;
        }
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_ReaderAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FirstScan(benchmark::State &state)
{
    Depot &d = theDepot();
    for (auto _ : state) {
        // A fresh empty index and kept table on every iteration, so every file is new and Scan has
        // to check all 2,000.
        TMemTable index, kept;
        depot::TLocalDepot scan(index, kept);
        const int checked = scan.Scan(d.folder, [&d](const QString &path) { return d.check(path); });
        if (checked != kFiles)
            state.SkipWithError("not every file was checked");
        // Reset each iteration, so main prints the pass count of the last first scan.
        d.passed = 0;
        for (const depot::TEntry &e : scan.Entries())
            d.passed += e.state == depot::stGood ? 1 : 0;
    }
}
BENCHMARK(BM_FirstScan)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Rescan(benchmark::State &state)
{
    Depot &d = theDepot();
    TMemTable index, kept;
    depot::TLocalDepot scan(index, kept);
    // One untimed scan fills the index. Each timed rescan then finds every file unchanged, and any
    // check counts as an error.
    scan.Scan(d.folder, [&d](const QString &path) { return d.check(path); });
    for (auto _ : state) {
        const int checked = scan.Scan(d.folder, [&d](const QString &path) { return d.check(path); });
        if (checked != 0)
            state.SkipWithError("a file was checked again");
    }
}
BENCHMARK(BM_Rescan)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    // Needed before theDepot(), which asks for applicationDirPath.
    QCoreApplication app(argc, argv);
    std::printf("depot: %d declaration files in %d folders\n", kFiles, kFolders);
    benchmark::Initialize(&argc, argv);
    velaris::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double reader = reporter.times["BM_ReaderAlone"];
    const double first = reporter.times["BM_FirstScan"], rescan = reporter.times["BM_Rescan"];
    // The number of files whose last first-scan check ended in stGood.
    std::printf("files that passed the check: %d of %d\n", theDepot().passed, kFiles);
    if (reader > 0 && first > 0)
        std::printf("first scan with checks %.1f ms, the reader alone %.1f ms: ratio %.2f\n", first, reader, first / reader);
    // The rescan is judged against the reader alone: at 0.1 or less, the rescan takes at most a
    // tenth of reading all 2,000 files.
    if (reader > 0 && rescan > 0)
        std::printf("rescan with nothing changed %.2f ms, the reader alone %.1f ms: ratio %.3f (target 0.1 or less)\n", rescan,
                    reader, rescan / reader);
    return 0;
}
