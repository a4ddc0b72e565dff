// The load of a bank payment file of 100,000 records as the server does it
// (the file read from memory, every record checked, the documents stored in
// one transaction with the check for ones already loaded) against reading the
// same file with shapelib alone (every field of every record as text), on the
// same machine in the same run. Each load starts from a store without them.
#include "RatioReporter.h"
#include "payments/PaymentFile.h"
#include "storage/Db.h"
#include "storage/PaymentDocStore.h"
#include "storage/TaxpayerStore.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <shapefil.h>

using namespace velaris::server;

namespace {

constexpr int kRecords = 100000;

// State built once by prepare and read by every benchmark: the temporary directory owning the
// database and the file, the file's path and bytes, and today's date in ISO form, which is passed
// to readPaymentFile.
struct Setup {
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    QByteArray bytes;
    QString today;
};
Setup g;

bool prepare()
{
    // The directory lives in g until exit, so the SQLite database and the payment file in it last
    // through every benchmark; the schema is migrated before any store call.
    g.dir = std::make_unique<QTemporaryDir>();
    DbSettings s;
    s.sqlitePath = g.dir->filePath(QStringLiteral("bench.sqlite"));
    Db::configure(s);
    migrateSchema();
    const QDate today = QDate::currentDate();
    g.today = today.toString(Qt::ISODate);
    QList<PaymentFileRecord> recs;
    recs.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        PaymentFileRecord r;
        r.docNumber = QString::number(1000 + i);
        // Document dates cycle back 1 to 60 days from today: i=0 gives yesterday, i=59 sixty days
        // back, and i=60 yesterday again. The receipt date, one day later, is therefore at most
        // today.
        const QDate doc = today.addDays(-(i % 60) - 1);
        r.docDate = doc.toString(QStringLiteral("yyyyMMdd"));
        r.chargeOffDate = r.docDate;
        r.receiptDate = doc.addDays(1).toString(QStringLiteral("yyyyMMdd"));
        // Payer bases repeat every 5000 records, so there are 5000 distinct payers; i=3 gives the
        // base 19000021.
        r.payerUnp = BelarusianUnpWithCheckDigit(QString::number(19000000 + (i % 5000) * 7));
        r.bankCode = QStringLiteral("AKBBBY2X");
        r.account = QStringLiteral("BY20AKBB30120000000000000000");
        r.budgetAccount = QStringLiteral("BY24AKBB36029110100040000000");
        r.paymentCode = QStringLiteral("03403");
        // Two-decimal sum: the integer part is 100 + i % 90000 and the hundredths are i % 100,
        // zero-padded. For example, i=5 gives "105.05" and i=99999 gives "10099.99".
        r.sum = QStringLiteral("%1.%2").arg(100 + i % 90000).arg(i % 100, 2, 10, QLatin1Char('0'));
        r.ndsSum = r.sum;
        r.purpose = QStringLiteral("НДС при ввозе товаров с территории государств - членов ЕАЭС");
        recs << r;
    }
    g.path = g.dir->filePath(QStringLiteral("payments.dbf"));
    QString error;
    // The file is written to disk and then read back whole into g.bytes, so the timed loads parse
    // from memory.
    if (!writePaymentFile(g.path, recs, &error))
        return false;
    QFile f(g.path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    g.bytes = f.readAll();
    return true;
}

void BM_ShapelibRead(benchmark::State &state)
{
    for (auto _ : state) {
        // shapelib reads from the file on disk, and opening and closing it fall inside the timed
        // loop.
        DBFHandle h = DBFOpen(QFile::encodeName(g.path).constData(), "rb");
        const int n = DBFGetRecordCount(h), fields = DBFGetFieldCount(h);
        size_t total = 0;
        // Every field is fetched as text; summing the lengths and passing the total to
        // DoNotOptimize keeps the reads from being optimized away.
        for (int r = 0; r < n; ++r)
            for (int f = 0; f < fields; ++f)
                total += std::strlen(DBFReadStringAttribute(h, r, f));
        DBFClose(h);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ShapelibRead)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The reading and the checks of the load alone, to tell them from the store.
void BM_ReadAndCheck(benchmark::State &state)
{
    for (auto _ : state) {
        // g.today is the reference date for the checks. Every record was dated on or before it, so
        // the check demands that all of them pass.
        const PaymentFileContents c = readPaymentFile(g.bytes, g.today);
        if (c.payments.size() != kRecords)
            state.SkipWithError("not every record passed the checks");
    }
}
BENCHMARK(BM_ReadAndCheck)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_Load(benchmark::State &state)
{
    for (auto _ : state) {
        const PaymentFileContents c = readPaymentFile(g.bytes, g.today);
        QList<PaymentDocRow> rows;
        rows.reserve(c.payments.size());
        // Each checked field is copied into the store's row, with the file name, record date and
        // inspection code added.
        for (const CheckedPayment &p : c.payments) {
            PaymentDocRow r;
            r.payerUnp = p.payerUnp;
            r.docNumber = p.docNumber;
            r.docDate = p.docDate;
            r.receiptDate = p.receiptDate;
            r.chargeOffDate = p.chargeOffDate;
            r.paymentType = p.paymentType;
            r.curCode = p.curCode;
            r.amount = p.amount;
            r.nds = p.nds;
            r.paymentCode = p.paymentCode;
            r.bankCode = p.bankCode;
            r.account = p.account;
            r.budgetAccount = p.budgetAccount;
            r.purpose = p.purpose;
            r.fileName = QStringLiteral("payments.dbf");
            r.recordDate = g.today;
            r.codeInspection = QStringLiteral("101");
            rows << r;
        }
        const PaymentImportResult done = importPaymentDocs(rows, {0, QStringLiteral("101"), QStringLiteral("bench"), 0, {}});
        if (done.loaded != kRecords)
            state.SkipWithError("not every record was loaded");
        // The table is emptied with the timer paused, so the cleanup isn't counted and the next
        // repetition loads into a table without these documents.
        state.PauseTiming();
        execPlain(QStringLiteral("DELETE FROM payment_docs"));
        state.ResumeTiming();
    }
}
// One iteration per repetition, since each iteration is a full load of 100,000 records followed by
// the cleanup.
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    // The application object is created before prepare, so the Qt code used by the store and the
    // file writer has an instance.
    QCoreApplication app(argc, argv);
    if (!prepare()) {
        std::fprintf(stderr, "bench_payment_import: the database or the payment file could not be prepared\n");
        return 1;
    }
    // Megabytes here are 1024 × 1024 bytes.
    std::printf("payment file: %d records, %.1f MB\n", kRecords, double(g.bytes.size()) / (1024.0 * 1024.0));
    benchmark::Initialize(&argc, argv);
    velaris::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double load = reporter.times["BM_Load"], read = reporter.times["BM_ShapelibRead"];
    // The ratio is printed only when both times are positive, which avoids dividing by zero.
    if (load > 0 && read > 0)
        std::printf("load with checks and the transaction %.1f ms, shapelib reading alone %.1f ms: ratio %.2f (target 3 or less)\n",
                    load, read, load / read);
    // Connections are closed before g's destructor removes the temporary directory holding the
    // database.
    Db::closeAll();
    return 0;
}
