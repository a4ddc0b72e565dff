// acceptDocument of the inspector through the server's dispatcher (session
// and rights, the declaration read, both texts built again from the stored
// declaration, both CMS signatures checked with the signer's registration,
// the leftovers, the signatures recorded, the two decisions stored, the status
// moved with the audit row) against the bare OpenSSL verification of the same
// two signatures (CMS_verify against the authority, the content compared),
// on the same SQLite database in the same run; beside it the server's own
// check of the two signatures alone (TSignatureVerifier::inspect: chain,
// revocation, signed attributes, the signer's identity). Every call accepts a
// declaration of its own, covered by a payment, with signatures made
// beforehand as the workstation makes them.
#include "DecisionVerifier.h"
#include "Dispatcher.h"
#include "KeySignIn.h"
#include "RatioReporter.h"
#include "SignTestKeys.h"
#include "Sessions.h"
#include "decisions/AcceptanceText.h"
#include "decisions/SignDocument.h"
#include "seed/Seeder.h"
#include "storage/Db.h"
#include "storage/DeclStore.h"
#include "storage/PaymentStore.h"
#include "storage/UserStore.h"

#include <QCoreApplication>
#include <QDate>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <pugixml.hpp>
#include <sstream>

using namespace velaris;
using namespace velaris::server;
using namespace signtest;

namespace {

// Every benchmark here runs kPerRepetition iterations in each of kRepetitions repetitions, 450
// calls in all, and the accept benchmark uses up one declaration per call, so the pool must be
// built larger than this product.
constexpr int kPerRepetition = 150;
constexpr int kRepetitions = 3;
// Goods items in each declaration: each adds one commodity node to the XML and one item record, so
// this sets the size of both signed texts.
constexpr int kItems = 8;

// One declaration ready to accept: the acceptance text and the notification text, each with its
// base64 CMS signature as the dispatcher receives it.
struct Signed {
    QString id, text1, signature1, text2, signature2;
    QByteArray der1, der2; // the signatures' bytes, for the bare check
};

// State shared by prepare(), the three benchmarks and main(). Only the accept path advances next,
// the index of the first unused pool entry; the two verification benchmarks cycle over the whole
// pool without touching it.
struct Setup {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Dispatcher> dispatcher;
    QString token, userId;
    Cert ca, key, post;
    // Holds only the test authority's certificate, for the bare OpenSSL check; main() frees it
    // after the run.
    X509_STORE *store = nullptr;
    std::vector<Signed> pool;
    size_t next = 0;
};
Setup g;

// Formats a sum in cents with a two-digit remainder, e.g. 1012345 becomes "10123.45" and 205
// becomes "2.05".
QString cents(qint64 v) { return QStringLiteral("%1.%2").arg(v / 100).arg(v % 100, 2, 10, QLatin1Char('0')); }

// A declaration of the district as it is stored after its save, with a number of its own.
DeclRecord declaration(int number)
{
    // The record's fields repeat the values written into the XML below, so that the stored columns
    // and the stored document agree.
    DeclRecord d;
    d.codeInspection = QStringLiteral("101");
    d.status = QStringLiteral("1");
    d.presentType = QStringLiteral("2");
    d.documentNumber = QString::number(number);
    d.p1RegDate = d.receiptDate = QStringLiteral("2024-03-15");
    d.currency = QStringLiteral("933");
    d.sellerInn = QStringLiteral("7707083893");
    d.sellerName = QStringLiteral("ООО \"Поставщик\"");
    d.sellerCountry = QStringLiteral("643");
    d.buyerInn = QStringLiteral("190123456");
    d.buyerName = QStringLiteral("ЗАО \"Ромашка\"");
    d.buyerCountry = QStringLiteral("112");
    // Pads the number to seven digits, e.g. 5000 gives "0005000".
    d.p2RegNum = QStringLiteral("%1").arg(number, 7, 10, QLatin1Char('0'));
    d.p2RegDate = QStringLiteral("2024-03-16");
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("registry_document");
    // Writes each attribute as UTF-8, so the Cyrillic values and the "&" in the buyer's address
    // reach the document escaped by pugixml.
    auto set = [](pugi::xml_node n, const char *name, const QString &value) { n.append_attribute(name) = value.toUtf8().constData(); };
    set(root, "format_version", QStringLiteral("2.1.0.0"));
    set(root, "version_reason_id", QStringLiteral("1"));
    set(root, "code_inspection", d.codeInspection);
    set(root, "decl_num", d.documentNumber);
    set(root, "decl_date", d.p1RegDate);
    set(root, "id_seller", d.sellerInn);
    set(root, "name_seller", d.sellerName);
    set(root, "country_seller", d.sellerCountry);
    set(root, "address_seller", QStringLiteral("г. Смоленск, ул. Ленина, 1"));
    set(root, "id_buyer", d.buyerInn);
    set(root, "name_buyer", d.buyerName);
    set(root, "country_buyer", d.buyerCountry);
    set(root, "address_buyer", QStringLiteral("г. Брест, ул. Советская, 2 & К°"));
    set(root, "present_type", d.presentType);
    set(root, "mark_num", d.p2RegNum);
    set(root, "mark_date", d.p2RegDate);
    set(root, "reg_organ_name", QStringLiteral("ИМНС по Ленинскому району г. Бреста"));
    for (int i = 1; i <= kItems; ++i) {
        // Item i has a base of 1000000 + 12345·i cents and a tax of a fifth of it, truncated: item
        // 1 gives 1012345 and 202469, written as "10123.45" and "2024.69". The totals sum these
        // exact cents, so nds_total_sum always equals the sum of the item taxes.
        const qint64 base = 1000000 + i * 12345, nds = base / 5;
        d.ndsBase += base;
        d.ndsSum += nds;
        pugi::xml_node c = root.append_child("commodity");
        set(c, "num", QString::number(i));
        set(c, "name_goods", QStringLiteral("Товар %1").arg(i));
        set(c, "tnved", QStringLiteral("8471300000"));
        set(c, "nds_base", cents(base));
        set(c, "nds_perc", QStringLiteral("20.0"));
        set(c, "nds_sum", cents(nds));
        // The item records carry the same code and name as the commodity nodes.
        d.items << DeclItemRecord{i, QStringLiteral("8471300000"), QStringLiteral("Товар %1").arg(i), QStringLiteral("2024-03-05"),
                                  QStringLiteral("20")};
    }
    set(root, "nds_total_sum", cents(d.ndsSum));
    set(root, "excise_total_sum", QStringLiteral("0.00"));
    // Saved raw, with no XML declaration, so the document is one line; the signed texts are later
    // built from this exact string.
    std::ostringstream os;
    doc.save(os, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    // The document string is kept on the record, and prepare() builds the acceptance facts and
    // texts from it, as the server does from the stored declaration.
    d.document = QString::fromStdString(os.str());
    return d;
}

// The arguments acceptDocument takes: both texts with their signatures, plus params naming the
// inspector and the declaration, with no payment document. It reads g.userId, so it works only
// after prepare() has set that.
QMap<QString, QString> acceptArgs(const Signed &s)
{
    return {{QStringLiteral("signedxml"), s.text1},
            {QStringLiteral("signature"), s.signature1},
            {QStringLiteral("notificationxml"), s.text2},
            {QStringLiteral("notificationsignature"), s.signature2},
            {QStringLiteral("paramsxml"), QStringLiteral("<params><user_id>%1</user_id><declaration_id>%2</declaration_id>"
                                                         "<paymentdoc_id/></params>").arg(g.userId, s.id)}};
}

// Builds everything before any timing starts; a false return makes main() exit with 1. The order
// matters: the database is configured before the schema is migrated, seeded and searched for the
// inspector.
bool prepare()
{
    g.dir = std::make_unique<QTemporaryDir>();
    DbSettings db;
    db.sqlitePath = g.dir->filePath(QStringLiteral("velaris.sqlite"));
    Db::configure(db);
    migrateSchema();
    seedBaseData(true);
    const auto inspector = findUserByName(QStringLiteral("inspector"));
    if (!inspector)
        return false;
    g.userId = QString::number(inspector->id);
    // Every dispatch below uses this one session token.
    g.token = openSession(inspector->id);

    // Both certificates are issued by the same authority on the same key. The one registered for
    // the inspector carries only the common name, while the signatures are made with the one that
    // also carries a post.
    g.ca = authority(QStringLiteral("Тестовый УЦ"));
    g.key = issue({{kOidCn, QStringLiteral("inspector")}}, newKey(), &g.ca);
    g.post = issue({{kOidCn, QStringLiteral("inspector")}, {kOidPost, QStringLiteral("Инспектор")}}, g.key.key, &g.ca);
    writeFile(g.dir->filePath(QStringLiteral("ca.pem")), pem({g.ca}));
    writeFile(g.dir->filePath(QStringLiteral("inspector.pem")), pem({g.key}));
    QString error;
    // Any failure here is printed from the error text the call filled in.
    if (!registerCertificateFile(QStringLiteral("inspector"), g.dir->filePath(QStringLiteral("inspector.pem")), &error)
        || !configureKeySignIn({g.dir->filePath(QStringLiteral("ca.pem")), {}, 300, {}, {}}, &error)) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return false;
    }
    // The bare check verifies against this store alone, with no revocation data.
    g.store = X509_STORE_new();
    X509_STORE_add_cert(g.store, g.ca.x509.get());

    const QString name = QStringLiteral("Ковалёва Ирина Петровна");
    const QDate today = QDate::currentDate();
    // One transaction covers all inserts of declarations and payments, committed only after the
    // loop.
    Transaction tx;
    DeclWriter writer;
    // 470 declarations: 450 for the measured calls, one for the warm-up call and 19 to spare.
    for (int i = 0; i < kPerRepetition * kRepetitions + 20; ++i) {
        // Numbers from 5000 up give each declaration its own document number and registration
        // number.
        const DeclRecord d = declaration(5000 + i);
        const qint64 id = writer.insert(d);
        PaymentDocRow p;
        p.payerUnp = d.buyerInn;
        p.docNumber = QString::number(i + 1);
        p.receiptDate = QStringLiteral("2024-03-10");
        p.amount = d.ndsSum;
        // The payment's amount and its link both equal the declaration's tax total, so each
        // declaration is fully paid.
        insertPaymentLink(insertPaymentDoc(p), id, d.ndsSum, d.ndsSum);
        const TAcceptanceFacts facts = AcceptanceFactsOf(d.document);
        Signed s;
        s.id = QString::number(id);
        // Both texts carry today's date and the inspector's full name.
        s.text1 = SignedText(InspectorAcceptanceText(facts, name, today, d.document));
        s.text2 = SignedText(InspectorNotificationText(facts, QStringLiteral("101"), today));
        s.signature1 = cmsSign(g.post, s.text1.toUtf8());
        s.signature2 = cmsSign(g.post, s.text2.toUtf8());
        // The base64 signatures are decoded here, outside the timing, so the bare benchmark
        // measures only parsing and verification.
        s.der1 = QByteArray::fromBase64(s.signature1.toLatin1());
        s.der2 = QByteArray::fromBase64(s.signature2.toLatin1());
        g.pool.push_back(s);
    }
    tx.commit();
    g.dispatcher = std::make_unique<Dispatcher>();
    // One call outside the measures: it must be accepted, or the figures mean nothing.
    const DispatchResult first = g.dispatcher->dispatch(QStringLiteral("acceptDocument"), acceptArgs(g.pool[g.next++]), g.token);
    // Acceptance is recognised only by the substring "<status>2</status>" in the answer.
    if (!first.result.contains(QLatin1String("<status>2</status>"))) {
        std::fprintf(stderr, "acceptDocument failed: %.400s\n", first.result.toUtf8().constData());
        return false;
    }
    return true;
}

void BM_AcceptDocument(benchmark::State &state)
{
    for (auto _ : state) {
        // Stops the benchmark with an error rather than reading past the pool, which could happen
        // only if it ran more than 469 times.
        if (g.next >= g.pool.size()) {
            state.SkipWithError("no declaration left to accept");
            break;
        }
        // Each call takes a declaration that has not yet been accepted.
        const DispatchResult r = g.dispatcher->dispatch(QStringLiteral("acceptDocument"), acceptArgs(g.pool[g.next++]), g.token);
        if (!r.result.contains(QLatin1String("<status>2</status>"))) {
            state.SkipWithError("acceptDocument refused");
            break;
        }
    }
}
// Fixed iterations keep the number of declarations used within the pool. With aggregates only, the
// reporter sees mean and median runs, so its times hold the mean over the three repetitions.
BENCHMARK(BM_AcceptDocument)->Unit(benchmark::kMillisecond)->Iterations(kPerRepetition)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// Parses the DER, verifies it against the authority store and compares the content it yields, byte
// for byte, with the UTF-8 text. It returns false if the DER does not parse, if verification fails
// or if the content differs.
bool verifyBare(const QByteArray &der, const QString &text)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &p, long(der.size()));
    if (!cms)
        return false;
    BIO *out = BIO_new(BIO_s_mem());
    // No extra certificates and no detached content are passed, so the signer's certificate and
    // the signed text must both be inside the signature. CMS_BINARY keeps the content free of MIME
    // line-ending translation.
    const bool ok = CMS_verify(cms, nullptr, g.store, nullptr, out, CMS_BINARY) == 1;
    char *data = nullptr;
    const long n = BIO_get_mem_data(out, &data);
    const QByteArray expected = text.toUtf8();
    // Without ok the output is never compared; the lengths are compared before memcmp, so memcmp
    // never reads past either buffer.
    const bool same = ok && n == expected.size() && std::memcmp(data, expected.constData(), size_t(n)) == 0;
    BIO_free(out);
    CMS_ContentInfo_free(cms);
    return same;
}

void BM_BareVerification(benchmark::State &state)
{
    size_t i = 0;
    for (auto _ : state) {
        // Wraps around the pool: entry 470 is entry 0 again, since verifying changes nothing.
        const Signed &s = g.pool[i++ % g.pool.size()];
        if (!verifyBare(s.der1, s.text1) || !verifyBare(s.der2, s.text2)) {
            state.SkipWithError("a signature does not verify");
            break;
        }
    }
}
BENCHMARK(BM_BareVerification)->Unit(benchmark::kMillisecond)->Iterations(kPerRepetition)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// The server's signature check of both texts, without the rest of the operation.
void BM_ServerVerification(benchmark::State &state)
{
    size_t i = 0;
    const TSignatureVerifier *verifier = signatureVerifier();
    for (auto _ : state) {
        const Signed &s = g.pool[i++ % g.pool.size()];
        // The verifier takes the base64 strings, as the dispatcher receives them, not the decoded
        // DER.
        if (!verifier->inspect(s.signature1).ok() || !verifier->inspect(s.signature2).ok()) {
            state.SkipWithError("a signature does not verify");
            break;
        }
    }
}
BENCHMARK(BM_ServerVerification)->Unit(benchmark::kMillisecond)->Iterations(kPerRepetition)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    // The Qt application exists before prepare(), which uses Qt file, date and SQL classes.
    QCoreApplication app(argc, argv);
    if (!prepare()) {
        std::fprintf(stderr, "bench_accept: the database, the keys or the declarations could not be prepared\n");
        return 1;
    }
    // The sizes come from the first pool entry; every entry has the same number of items.
    std::printf("declarations: %d goods items, acceptance text %.1f KB, notification %.1f KB\n", kItems,
                double(g.pool.front().text1.toUtf8().size()) / 1024.0, double(g.pool.front().text2.toUtf8().size()) / 1024.0);
    // Initialize removes the benchmark flags from argc and argv before the run.
    benchmark::Initialize(&argc, argv);
    velaris::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The map's operator[] yields 0 for a benchmark that was filtered out or that stopped with an
    // error, and the > 0 checks then skip its line. For example, 6.00 ms against 4.00 ms prints a
    // ratio of 1.50.
    const double accept = reporter.times["BM_AcceptDocument"], bare = reporter.times["BM_BareVerification"];
    if (accept > 0 && bare > 0)
        std::printf("acceptDocument %.2f ms, bare verification of its two signatures %.2f ms: ratio %.2f (target 1.5 or less)\n",
                    accept, bare, accept / bare);
    const double acceptCpu = reporter.cpuTimes["BM_AcceptDocument"], bareCpu = reporter.cpuTimes["BM_BareVerification"];
    if (acceptCpu > 0 && bareCpu > 0)
        std::printf("  CPU time: %.2f ms against %.2f ms: ratio %.2f\n", acceptCpu, bareCpu, acceptCpu / bareCpu);
    const double own = reporter.times["BM_ServerVerification"], ownCpu = reporter.cpuTimes["BM_ServerVerification"];
    if (accept > 0 && own > 0)
        std::printf("acceptDocument against the server's own check of the two signatures %.2f ms: ratio %.2f (CPU %.2f)\n", own,
                    accept / own, ownCpu > 0 ? acceptCpu / ownCpu : 0.0);
    // The dispatcher is destroyed before the database connections are closed.
    g.dispatcher.reset();
    X509_STORE_free(g.store);
    Db::closeAll();
    return 0;
}
