/*
 * Builds demo payment-file records in memory for the payers of payable declarations. It walks
 * payableDeclarations(0) in order and keeps each payer's first declaration that has a
 * nine-character UNP, status "0" or "1" and positive VAT, stopping once maxPayers distinct payers
 * are taken. Each payer gets a VAT payment and, by chance, excise, penalty and advance payments,
 * all in new roubles with one bank account and one budget account for that payer. A generator
 * derived from seed makes the records repeat for the same seed and declarations.
 */
#include "seed/DemoPaymentFile.h"

#include "storage/PaymentStore.h"

#include <QHash>
#include <QRandomGenerator>
#include <QSet>

namespace velaris::server {

namespace {

const char *const kBanks[] = {"AKBBBY2X", "BPSBBY2X", "PJCBBY2X", "BLBBBY2X", "ALFABY2X", "BELBBY2X"};

QString digits(QRandomGenerator &g, int n)
{
    QString s;
    // Every digit is uniform over 0 to 9, leading zeros included.
    for (int i = 0; i < n; ++i)
        s += QChar(u'0' + int(g.bounded(10u)));
    return s;
}

QString fileDate(const QDate &d) { return d.toString(QStringLiteral("yyyyMMdd")); }

} // namespace

QList<PaymentFileRecord> demoPaymentFileRecords(const QDate &today, unsigned seed, int maxPayers)
{
    QRandomGenerator g(seed ^ 0x2545f491u);
    QList<PaymentFileRecord> out;
    QSet<QString> payers;
    QHash<QString, int> numbers;
    for (const PayableDeclaration &d : payableDeclarations(0)) {
        if (payers.size() >= maxPayers)
            break;
        if (d.payerUnp.size() != 9 || payers.contains(d.payerUnp) || (d.status != QLatin1String("0") && d.status != QLatin1String("1"))
            || d.nds <= 0)
            continue;
        payers.insert(d.payerUnp);
        const char *bank = kBanks[g.bounded(quint32(std::size(kBanks)))];
        // Both accounts are drawn once per payer and shared by all of that payer's records; the
        // bank account carries the bank code's first four letters.
        const QString account = QStringLiteral("BY%1%2%3").arg(digits(g, 2), QString::fromLatin1(bank).left(4), digits(g, 20));
        const QString budget = QStringLiteral("BY%1AKBB3602%2").arg(digits(g, 2), digits(g, 16));
        // What the payer owes in new roubles: a declaration of the old ones is divided down.
        auto byn = [&](qint64 sum) { return d.currency == QLatin1String(kCurrencyByr) ? (sum + 9999) / 10000 : sum; };
        auto payment = [&](qint64 amount, const char *type, const char *code, bool penalty, const QString &purpose) {
            PaymentFileRecord r;
            int &n = numbers[d.payerUnp];
            // A payer's first document number is 10 to 399; each later record adds 1 to 4.
            n = n ? n + int(g.bounded(1u, 5u)) : int(g.bounded(10u, 400u));
            const QDate doc = today.addDays(-int(g.bounded(1u, 20u)));
            r.docNumber = QString::number(n);
            r.docDate = fileDate(doc);
            r.chargeOffDate = fileDate(doc);
            // Documents are dated 1 to 19 days before today, and receipt comes 0 to 2 days later
            // but never after today.
            r.receiptDate = fileDate(std::min(today, doc.addDays(int(g.bounded(0u, 3u)))));
            r.payerUnp = d.payerUnp;
            r.bankCode = QString::fromLatin1(bank);
            r.account = account;
            r.budgetAccount = budget;
            r.paymentCode = QString::fromLatin1(code);
            r.paymentType = QString::fromLatin1(type);
            r.penalty = penalty ? QStringLiteral("1") : QStringLiteral("0");
            r.curCode = QString::fromLatin1(kCurrencyByn);
            r.sum = hundredthsText(amount);
            r.ndsSum = QString::fromLatin1(type) == QLatin1String("1") ? hundredthsText(amount) : QStringLiteral("0.00");
            r.purpose = purpose;
            out << r;
        };
        const qint64 vat = byn(d.nds);
        // Most pay in full, some a little short, some with a margin.
        const int way = int(g.bounded(10u));
        // Values 0 to 5 pay in full, 6 to 7 pay 90% and 8 to 9 pay 120%: vat 1000 gives 1000, 900
        // or 1200.
        const qint64 paid = way < 6 ? vat : way < 8 ? vat - vat / 10 : vat + vat / 5;
        payment(std::max<qint64>(paid, 100), "1", "03403", false,
                QStringLiteral("НДС при ввозе товаров с территории государств - членов ЕАЭС"));
        if (d.excise > 0)
            payment(byn(d.excise), "2", "03602", false, QStringLiteral("Акцизы при ввозе товаров с территории государств - членов ЕАЭС"));
        // A penalty of 1% of VAT for one payer in five, and an advance of a third of VAT for one
        // in eight; each amount is at least 100.
        if (g.bounded(5u) == 0)
            payment(std::max<qint64>(vat / 100, 100), "1", "03411", true, QStringLiteral("Пеня по НДС при ввозе товаров"));
        if (g.bounded(8u) == 0)
            payment(std::max<qint64>(vat / 3, 100), "1", "13403", false, QStringLiteral("Авансовый платёж НДС по договору поставки"));
    }
    return out;
}

} // namespace velaris::server
