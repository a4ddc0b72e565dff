// saveDeclaration of a 5,000-item declaration through the server's dispatcher
// (the parameters read, the document parsed, the store's checks and the logic
// control with the server's books, its search columns and goods rows taken,
// the mark, the transaction with the audit row, the answer) against the bare
// inserts of the same rows (the declaration's row, its 5,000 goods rows and
// its document) with statements prepared once, on the same SQLite database in
// the same run. The declaration passes the logic control, as most saved ones
// do. Both a new declaration and a stored one saved again are measured; the
// ratio of each is printed.
#include "DeclDocument.h"
#include "Dispatcher.h"
#include "Sessions.h"
#include "RatioReporter.h"
#include "seed/Seeder.h"
#include "storage/Db.h"
#include "storage/DeclStore.h"
#include "storage/UserStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <pugixml.hpp>
#include <sstream>

using namespace velaris;
using namespace velaris::server;

namespace {

constexpr int kItems = 5000;

struct Setup {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Dispatcher> dispatcher;
    QString token, userId;
    QString document;      // a new declaration, as the workstation sends it
    QString stored;        // the document of the declaration saved once (a number of its own)
    QString storedId;      // a declaration saved once, saved again by BM_SaveStored
    DeclRecord bare;       // the same declaration's rows for the bare inserts
};
Setup g;

// Hundredths as the declaration writes them.
QString cents(qint64 v) { return QStringLiteral("%1.%2").arg(v / 100).arg(v % 100, 2, 10, QLatin1Char('0')); }

// The rate text scaled by 10^4.
qint64 rateE4(const QString &rate)
{
    const qsizetype dot = rate.indexOf(u'.');
    const QString frac = (dot < 0 ? QString() : rate.mid(dot + 1)).leftJustified(4, u'0').left(4);
    return (dot < 0 ? rate : rate.left(dot)).toLongLong() * 10000 + frac.toLongLong();
}

// A realistic declaration that passes the logic control: goods with two
// transport documents each at the rate of the seeded book, section 3, two
// sheets. Its number is the placeholder "NUMBER" (numberedDocument).
QString makeDocument()
{
    const QDate accepted(2024, 3, 5);
    int units = 1;
    const QString rate = seedRate(QStringLiteral("643"), accepted, &units);
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("registry_document");
    auto set = [](pugi::xml_node n, const char *name, const QString &value) { n.append_attribute(name) = value.toUtf8().constData(); };
    set(root, "id", QString());
    set(root, "format_version", QStringLiteral("2.1.0.0"));
    set(root, "version_reason_id", QStringLiteral("1"));
    set(root, "code_inspection", QStringLiteral("101"));
    set(root, "decl_num", QStringLiteral("NUMBER"));
    set(root, "decl_date", QStringLiteral("2024-03-15"));
    set(root, "id_seller", QStringLiteral("7707083893"));
    set(root, "name_seller", QStringLiteral("ООО \"Поставщик\""));
    set(root, "country_seller", QStringLiteral("643"));
    set(root, "address_seller", QStringLiteral("г. Смоленск, ул. Ленина, 1"));
    set(root, "person_seller", QStringLiteral("false"));
    set(root, "id_buyer", QStringLiteral("190123456"));
    set(root, "name_buyer", QStringLiteral("ЗАО \"Ромашка\""));
    set(root, "country_buyer", QStringLiteral("112"));
    set(root, "address_buyer", QStringLiteral("г. Брест, ул. Советская, 2"));
    set(root, "chief_name_buyer", QStringLiteral("Ковалев А. Б."));
    set(root, "contract_num_1", QStringLiteral("15/2024"));
    set(root, "date_contract_1", QStringLiteral("2024-01-10"));
    set(root, "present_type", QStringLiteral("1"));
    set(root, "tax_department", QStringLiteral("101"));
    for (int i = 1; i <= kItems; ++i) {
        pugi::xml_node c = root.append_child("commodity");
        const bool reduced = i % 10 == 0; // milk, at the rate the book gives its heading
        const qint64 price = 100000 + (i % 997) * 100;
        const qint64 base = (price * rateE4(rate) / units + 5000) / 10000;
        const int percent = reduced ? 10 : 20;
        set(c, "id", QString());
        set(c, "num", QString::number(i));
        set(c, "name_goods", QStringLiteral("Товар номер %1, упаковка картонная").arg(i));
        set(c, "tnved", reduced ? QStringLiteral("0401") : QStringLiteral("84713000%1").arg(i % 100, 2, 10, QLatin1Char('0')));
        set(c, "unit", QStringLiteral("796"));
        set(c, "quantity", QString::number(1 + i % 40));
        set(c, "comm_price", cents(price));
        set(c, "currency", QStringLiteral("643"));
        set(c, "rate", rate);
        set(c, "invoice_num", QStringLiteral("СФ-%1").arg(i));
        set(c, "invoice_date", QStringLiteral("2024-03-01"));
        set(c, "accepting_date", accepted.toString(Qt::ISODate));
        set(c, "nds_base", cents(base));
        set(c, "nds_perc", QStringLiteral("%1.0").arg(percent));
        set(c, "nds_sum", cents((base * percent + 50) / 100));
        set(c, "nds_type", QStringLiteral("0"));
        set(c, "new_price", QStringLiteral("0"));
        set(c, "in_return", QStringLiteral("0"));
        for (int t = 0; t < 2; ++t) {
            pugi::xml_node d = c.append_child("transdocs");
            set(d, "transdoc_serie", QStringLiteral("CMR %1").arg(i * 2 + t));
            set(d, "transdoc_date", QStringLiteral("2024-03-0%1").arg(1 + t));
        }
    }
    pugi::xml_node s3 = root.append_child("sect_3");
    set(s3, "type_seller_3", QStringLiteral("1"));
    set(s3, "id_seller_3", QStringLiteral("7707083893"));
    set(s3, "name_seller_3", QStringLiteral("ООО \"Комитент\""));
    set(s3, "country_seller_3", QStringLiteral("643"));
    set(s3, "address_seller_3", QStringLiteral("г. Москва, ул. Садовая, 3"));
    set(s3, "type_buyer_3", QStringLiteral("1"));
    set(s3, "id_buyer_3", QStringLiteral("190123456"));
    set(s3, "name_buyer_3", QStringLiteral("ЗАО \"Ромашка\""));
    set(s3, "country_buyer_3", QStringLiteral("112"));
    set(s3, "address_buyer_3", QStringLiteral("г. Брест, ул. Советская, 2"));
    set(s3, "contract_num_3", QStringLiteral("К-7"));
    set(s3, "date_contract_3", QStringLiteral("2023-11-20"));
    for (int s = 1; s <= 2; ++s) {
        pugi::xml_node ct = root.append_child("contract");
        set(ct, "order_pril", QString::number(s));
        set(ct, "type_seller_pril", QStringLiteral("1"));
        set(ct, "id_seller_pril", QStringLiteral("7707083893"));
        set(ct, "name_seller_pril", QStringLiteral("ООО \"Поставщик\""));
        set(ct, "country_seller_pril", QStringLiteral("643"));
        set(ct, "address_seller_pril", QStringLiteral("г. Смоленск, ул. Ленина, 1"));
        set(ct, "type_buyer_pril", QStringLiteral("1"));
        set(ct, "id_buyer_pril", QStringLiteral("190123456"));
        set(ct, "name_buyer_pril", QStringLiteral("ЗАО \"Ромашка\""));
        set(ct, "country_buyer_pril", QStringLiteral("112"));
        set(ct, "address_buyer_pril", QStringLiteral("г. Брест, ул. Советская, 2"));
        set(ct, "contract_num_pril", QStringLiteral("%1-Д").arg(s));
        set(ct, "date_contract_pril", QStringLiteral("2023-12-0%1").arg(s));
    }
    std::ostringstream os;
    doc.save(os, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + QString::fromStdString(os.str());
}

// The declaration with a number of its own: the same number saved twice is a
// declaration stored already, which the logic control refuses.
QString numberedDocument(const QString &document)
{
    static int number = 0;
    QString text = document;
    text.replace(QStringLiteral("decl_num=\"NUMBER\""), QStringLiteral("decl_num=\"%1\"").arg(++number));
    return text;
}

QMap<QString, QString> saveArgs(const QString &document)
{
    return {{QStringLiteral("docnum"), QStringLiteral("1")},
            {QStringLiteral("docxml"), document},
            {QStringLiteral("paramsxml"), QStringLiteral("<operation><user_id>%1</user_id><save_with_errors>0</save_with_errors>"
                                                         "<code_inspection>101</code_inspection></operation>").arg(g.userId)}};
}

// The id of a save's answer; empty (with the answer on stderr) when it failed.
QString savedId(const DispatchResult &r)
{
    const QString text = r.utf8Result.isEmpty() ? r.result : QString::fromUtf8(r.utf8Result.bytes());
    const QByteArray b = text.toUtf8();
    pugi::xml_document doc;
    doc.load_buffer(b.constData(), size_t(b.size()));
    const QString id = QString::fromUtf8(doc.child("result").child("id").text().get());
    if (id.isEmpty())
        std::fprintf(stderr, "saveDeclaration failed: %.300s\n", b.constData());
    return id;
}

bool prepare()
{
    g.dir = std::make_unique<QTemporaryDir>();
    DbSettings s;
    s.sqlitePath = g.dir->filePath(QStringLiteral("bench.sqlite"));
    Db::configure(s);
    migrateSchema();
    // The books the logic control reads (reduced rates, exchange rates, the descriptor) and inspection 101.
    seedBaseData(false);
    UserRecord u;
    u.userName = QStringLiteral("bench");
    u.passwordHash = QStringLiteral("-");
    u.codeInspection = QStringLiteral("101");
    u.functions = {2};
    g.userId = QString::number(insertUser(u));
    g.token = openSession(g.userId.toLongLong());
    g.dispatcher = std::make_unique<Dispatcher>();
    g.document = makeDocument();

    // The bare rows: what the save itself reads from this document.
    DeclDocument parsed;
    QString error;
    if (!parseDeclarationDocument(numberedDocument(g.document), parsed, &error))
        return false;
    if (!storageChecks(parsed.root, g.bare).isEmpty())
        return false;
    g.bare.codeInspection = QStringLiteral("101");
    g.bare.status = QStringLiteral("1");
    g.bare.document = documentText(parsed.doc);
    if (g.bare.items.size() != kItems)
        return false;
    g.stored = numberedDocument(g.document);

    g.storedId = savedId(g.dispatcher->dispatch(QStringLiteral("saveDeclaration"), saveArgs(g.stored), g.token));
    return !g.storedId.isEmpty();
}

void BM_SaveNew(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString document = numberedDocument(g.document);
        state.ResumeTiming();
        const DispatchResult r = g.dispatcher->dispatch(QStringLiteral("saveDeclaration"), saveArgs(document), g.token);
        if (savedId(r).isEmpty()) {
            state.SkipWithError("saveDeclaration failed");
            break;
        }
    }
}
BENCHMARK(BM_SaveNew)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The stored declaration saved again: its goods rows replaced, its document rewritten.
void BM_SaveStored(benchmark::State &state)
{
    QString stored = g.stored;
    stored.replace(QStringLiteral("<registry_document id=\"\""), QStringLiteral("<registry_document id=\"%1\"").arg(g.storedId));
    for (auto _ : state) {
        const DispatchResult r = g.dispatcher->dispatch(QStringLiteral("saveDeclaration"), saveArgs(stored), g.token);
        if (savedId(r) != g.storedId) {
            state.SkipWithError("saveDeclaration of the stored declaration failed");
            break;
        }
    }
}
BENCHMARK(BM_SaveStored)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BareInserts(benchmark::State &state)
{
    for (auto _ : state) {
        DbLease lease;
        Transaction tx;
        DeclWriter writer;
        benchmark::DoNotOptimize(writer.insert(g.bare));
        tx.commit();
    }
}
BENCHMARK(BM_BareInserts)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!prepare()) {
        std::fprintf(stderr, "bench_save: the database or the declaration could not be prepared\n");
        return 1;
    }
    std::printf("declaration: %d goods items, %.1f MB of text\n", kItems, double(g.document.toUtf8().size()) / (1024.0 * 1024.0));
    benchmark::Initialize(&argc, argv);
    velaris::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double bare = reporter.times["BM_BareInserts"];
    for (const char *name : {"BM_SaveNew", "BM_SaveStored"}) {
        const double save = reporter.times[name];
        if (save > 0 && bare > 0)
            std::printf("%s %.1f ms, bare inserts of its rows %.1f ms: ratio %.2f (target 3 or less)\n", name, save, bare, save / bare);
        const double saveCpu = reporter.cpuTimes[name], bareCpu = reporter.cpuTimes["BM_BareInserts"];
        if (saveCpu > 0 && bareCpu > 0)
            std::printf("  CPU time: %.1f ms against %.1f ms: ratio %.2f\n", saveCpu, bareCpu, saveCpu / bareCpu);
    }
    g.dispatcher.reset();
    Db::closeAll();
    return 0;
}
