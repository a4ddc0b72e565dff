/*
 * Writes demo payment documents for each payable declaration after a given id, all inside one
 * transaction that is committed after the loop. Every random choice comes from one generator
 * seeded from the seed, so the same seed and the same declarations give the same rows. For each
 * declaration one scenario is picked: a covering payment, a short VAT payment, a BYR payment dated
 * before the denomination, or no main payment. Occasional extra documents follow it. A per-payer
 * counter keeps document numbers rising across all of a payer's documents. Accepted declarations
 * always take the covering scenario and get links tying each payment to them.
 */
#include "seed/DemoPayments.h"

#include "storage/Db.h"
#include "storage/PaymentStore.h"

#include <QDate>
#include <QHash>
#include <QRandomGenerator>

namespace velaris::server {

namespace {

// The last day of the old roubles.
const QDate kLastByrDay(2016, 6, 30);

// Wraps one seeded generator, so the draws come in a fixed order. between returns an integer in
// the closed range lo..hi; for example, between(1, 4) yields 1, 2, 3 or 4. chance(p) is true for p
// of the 100 values 0..99.
struct Draw {
    explicit Draw(unsigned seed) : rnd(seed) {}
    QRandomGenerator rnd;
    int between(int lo, int hi) { return lo + int(rnd.bounded(quint32(hi - lo + 1))); }
    bool chance(int percent) { return int(rnd.bounded(100u)) < percent; }
};

} // namespace

void generateDemoPayments(qint64 afterDeclarationId, unsigned seed)
{
    // The seed is XORed with a fixed nonzero constant before seeding, so the generator does not
    // start from the plain seed.
    Draw g(seed ^ 0x5bd1e995u);
    QHash<QString, int> numbers; // the payer's last payment order number
    Transaction tx;
    for (const PayableDeclaration &d : payableDeclarations(afterDeclarationId)) {
        // Declarations without a payer, or with neither VAT nor excise above zero, are skipped
        // before any draw, so they do not shift the sequence for the others.
        if (d.payerUnp.isEmpty() || (d.nds <= 0 && d.excise <= 0))
            continue;
        // An unparsable registration date gives an invalid QDate, and the pay date below then
        // falls back to a fixed day.
        const QDate reg = QDate::fromString(d.regDate, Qt::ISODate);
        const bool byrDeclaration = d.currency == QLatin1String(kCurrencyByr);
        // Builds and inserts one document. Type "1" is VAT: nds equals the amount and the default
        // code is 03101. Any other type gets nds 0 and code 03301. The amount is given in the
        // declaration's currency and converted into the payment's currency. The lambda returns the
        // row with the id that insertPaymentDoc gave it.
        auto payment = [&](const char *type, qint64 amountInDecl, bool byr, const QDate &date, const char *code = nullptr) {
            PaymentDocRow p;
            p.payerUnp = d.payerUnp;
            int &n = numbers[d.payerUnp];
            // A payer's first document draws a number from 10 to 300; each later one adds 1 to 4,
            // for example 57 and then 59.
            n = n ? n + g.between(1, 4) : g.between(10, 300);
            p.docNumber = QString::number(n);
            // The order date lies 0 to 2 days before the receipt and charge-off dates.
            p.docDate = date.addDays(-g.between(0, 2)).toString(Qt::ISODate);
            p.receiptDate = date.toString(Qt::ISODate);
            p.chargeOffDate = date.toString(Qt::ISODate);
            p.paymentType = QLatin1String(type);
            p.curCode = QLatin1String(byr ? kCurrencyByr : kCurrencyByn);
            p.amount = convertHundredths(amountInDecl, d.currency, p.curCode, true);
            p.nds = p.paymentType == QLatin1String("1") ? p.amount : 0;
            p.paymentCode = code ? QLatin1String(code) : p.paymentType == QLatin1String("1") ? QStringLiteral("03101") : QStringLiteral("03301");
            p.bankCode = QStringLiteral("153001%1").arg(g.between(100, 999));
            p.account = QStringLiteral("BY%1ALFA3012%2").arg(g.between(10, 99)).arg(g.between(10000000, 99999999));
            p.budgetAccount = QStringLiteral("3602%1").arg(g.between(100000000, 999999999));
            p.purpose = p.paymentType == QLatin1String("1") ? QStringLiteral("НДС по ввезённым товарам")
                                                            : QStringLiteral("Акцизы по ввезённым товарам");
            p.id = insertPaymentDoc(p);
            return p;
        };
        // The money is paid 1 to 20 days before registration.
        const QDate paid = reg.isValid() ? reg.addDays(-g.between(1, 20)) : QDate(2020, 1, 10);
        const bool accepted = d.status == QLatin1String("2") || d.status == QLatin1String("4");
        // Non-accepted declarations draw 0..99: 0..49 is covering, 50..74 short, 75..89 old
        // roubles, and 90..99 gets no main payment.
        const int kind = accepted ? 0 : g.between(0, 99);
        if (kind < 50) {
            // Covering, with something left over for the next declaration.
            const qint64 extra = byrDeclaration ? qint64(g.between(0, 50)) * 1000000 : qint64(g.between(0, 20000)) * 100;
            if (d.nds > 0) {
                const PaymentDocRow p = payment("1", d.nds + extra, byrDeclaration, paid);
                if (accepted)
                    insertPaymentLink(p.id, d.id, d.nds, convertHundredths(d.nds, d.currency, p.curCode, true));
            }
            if (d.excise > 0) {
                const PaymentDocRow p = payment("2", d.excise, byrDeclaration, paid);
                if (accepted)
                    insertPaymentLink(p.id, d.id, d.excise, convertHundredths(d.excise, d.currency, p.curCode, true));
            }
        } else if (kind < 75) {
            // Short: part of the VAT only.
            if (d.nds > 0)
                payment("1", d.nds * g.between(30, 80) / 100, byrDeclaration, paid);
        } else if (kind < 90) {
            // Old roubles paid before the denomination, still free: offered divided by 10000.
            const QDate old = qMin(paid, kLastByrDay.addDays(-g.between(0, 150)));
            if (d.nds > 0)
                payment("1", d.nds, true, old);
        }
        // Now and then a penalty, a payment under another budget code and a deleted one.
        if (g.chance(8))
            payment("1", byrDeclaration ? 5000000 : 500 * 100, byrDeclaration, paid.addDays(5), "13102");
        if (g.chance(5)) {
            // Built directly rather than through payment(), so it draws nothing for bank details
            // and takes the payer's next consecutive number. That number is 1 if the payer has no
            // earlier document.
            PaymentDocRow p;
            p.payerUnp = d.payerUnp;
            p.docNumber = QString::number(++numbers[d.payerUnp]);
            p.receiptDate = p.docDate = p.chargeOffDate = paid.addDays(3).toString(Qt::ISODate);
            p.paymentType = QStringLiteral("1");
            p.penalty = true;
            p.curCode = QLatin1String(byrDeclaration ? kCurrencyByr : kCurrencyByn);
            p.amount = byrDeclaration ? 1200000 : 12000;
            p.paymentCode = QStringLiteral("13101");
            p.purpose = QStringLiteral("Пеня по НДС");
            insertPaymentDoc(p);
        }
        if (g.chance(4)) {
            PaymentDocRow p;
            p.payerUnp = d.payerUnp;
            p.docNumber = QString::number(++numbers[d.payerUnp]);
            p.receiptDate = p.docDate = p.chargeOffDate = paid.addDays(-1).toString(Qt::ISODate);
            p.paymentType = QStringLiteral("1");
            p.curCode = QLatin1String(byrDeclaration ? kCurrencyByr : kCurrencyByn);
            p.amount = byrDeclaration ? 30000000 : 300000;
            p.paymentCode = QStringLiteral("03101");
            p.purpose = QStringLiteral("Платёж, удалённый при загрузке выписки");
            // pa is set false on this row, and its purpose text calls the payment deleted.
            p.pa = false;
            insertPaymentDoc(p);
        }
    }
    tx.commit();
}

} // namespace velaris::server
