/*
 * Handles payment documents and the links that apply their sums to the VAT or excise of a
 * declaration. A link stores its sum twice: in the declaration's currency (sum_c) and in the
 * document's currency (doc_sum_c). Each document's free remainder is its amount minus the
 * doc_sum_c of its links. Link changes run in a transaction and lock the declaration first, then
 * the document, re-reading what they check under those locks. They return Refused with a message,
 * or an empty LinkChange when a row is missing or out of scope. Amounts are integers in
 * hundredths, converted between the two currency codes by a factor of 10000.
 */
#include "storage/PaymentStore.h"

#include "storage/Db.h"

#include <QDateTime>
#include <QRegularExpression>

namespace velaris::server {

namespace {

// The column at index 19 is the document's free remainder in its own currency. readDoc reads this
// list by position from an offset.
const char *kDocColumns =
    "d.id, d.payer_unp, d.successor_unp, d.doc_number, d.doc_date, d.receipt_date, d.charge_off_date, d.payment_type,"
    " d.penalty, d.cur_code, d.amount_c, d.nds_c, d.payment_code, d.bank_code, d.account, d.budget_account,"
    " d.debitor_unp, d.purpose, d.pa,"
    " d.amount_c - COALESCE((SELECT SUM(l.doc_sum_c) FROM payment_links l WHERE l.payment_doc_id = d.id), 0),"
    " d.file_name, d.record_date, d.code_inspection";

// at is the index of the first document column; paymentLinksOf passes 5 because five link columns
// come before it.
PaymentDocRow readDoc(const Query &q, int at = 0)
{
    PaymentDocRow r;
    r.id = q.i64(at + 0);
    r.payerUnp = q.str(at + 1);
    r.successorUnp = q.str(at + 2);
    r.docNumber = q.str(at + 3);
    r.docDate = q.str(at + 4);
    r.receiptDate = q.str(at + 5);
    r.chargeOffDate = q.str(at + 6);
    r.paymentType = q.str(at + 7);
    r.penalty = q.i64(at + 8) != 0;
    r.curCode = q.str(at + 9);
    r.amount = q.i64(at + 10);
    r.nds = q.i64(at + 11);
    r.paymentCode = q.str(at + 12);
    r.bankCode = q.str(at + 13);
    r.account = q.str(at + 14);
    r.budgetAccount = q.str(at + 15);
    r.debitorUnp = q.str(at + 16);
    r.purpose = q.str(at + 17);
    r.pa = q.i64(at + 18) != 0;
    r.free = q.i64(at + 19);
    r.fileName = q.str(at + 20);
    r.recordDate = q.str(at + 21);
    r.codeInspection = q.str(at + 22);
    return r;
}

QVariant orNull(const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); }

// Empty on SQLite, where the write transaction serialises writers instead.
QString forUpdate() { return Db::isPostgres() ? QStringLiteral(" FOR UPDATE") : QString(); }

// The declaration a link change looks at, locked until the commit.
struct LockedDeclaration {
    qint64 id = 0;
    QString codeInspection, status, currency, payerUnp;
    qint64 nds = 0, excise = 0;
};

// On PostgreSQL the declaration row stays locked until the commit, so the status and totals
// checked stay as read. Missing rows give nullopt.
std::optional<LockedDeclaration> lockDeclaration(qint64 id)
{
    Query q(QStringLiteral("SELECT id, code_inspection, status, currency, p1_buyer_inn, nds_sum_c, excise_sum_c"
                           " FROM declarations WHERE id = ?")
            + forUpdate());
    q.bind(id).exec();
    if (!q.next())
        return std::nullopt;
    return LockedDeclaration{q.i64(0), q.str(1), q.str(2), q.str(3), q.str(4), q.i64(5), q.i64(6)};
}

std::optional<PaymentDocRow> lockDoc(qint64 id)
{
    // PostgreSQL refuses FOR UPDATE beside an aggregate: the row is locked
    // first, then read with its remainder.
    if (Db::isPostgres()) {
        Query lock(QStringLiteral("SELECT id FROM payment_docs WHERE id = ? FOR UPDATE"));
        lock.bind(id).exec();
        if (!lock.next())
            return std::nullopt;
    }
    // The remainder is read after the lock, so links committed by others before the lock are
    // counted.
    return paymentDoc(id);
}

// What the links of a declaration cover of one tax: VAT for payments of type "1", excise for the others.
qint64 accepted(qint64 declarationId, bool vat, qint64 exceptLink = 0)
{
    // exceptLink leaves one link out of the sum.
    Query q(QStringLiteral("SELECT COALESCE(SUM(l.sum_c), 0) FROM payment_links l JOIN payment_docs d ON d.id = l.payment_doc_id"
                           " WHERE l.declaration_id = ? AND l.id <> ? AND ")
            + (vat ? QStringLiteral("d.payment_type = '1'") : QStringLiteral("d.payment_type <> '1'")));
    q.bind(declarationId).bind(exceptLink).exec();
    return q.next() ? q.i64(0) : 0;
}

QString currencyName(const QString &code)
{
    // Any code other than kCurrencyByr is named BYN.
    return code == QLatin1String(kCurrencyByr) ? QStringLiteral("BYR") : QStringLiteral("BYN");
}

// A negative remainder is shown as 0.00, and the document number is cut to 40 characters.
QString remainderRefusal(const PaymentDocRow &doc, qint64 freeInDeclCurrency, const QString &declCurrency)
{
    return QStringLiteral("Сумма превышает свободный остаток платежа №%1: %2 %3")
        .arg(doc.docNumber.left(40), hundredthsText(qMax<qint64>(0, freeInDeclCurrency)), currencyName(declCurrency));
}

LinkChange refused(const QString &text)
{
    LinkChange c;
    c.outcome = LinkChange::Outcome::Refused;
    c.refusal = text;
    return c;
}

} // namespace

// Same currency: the sum is unchanged. From BYN the sum is multiplied by 10000. Any other pair is
// treated as BYR to BYN. For example, 12345 BYR hundredths gives 1, or 2 with roundUp.
qint64 convertHundredths(qint64 sum, const QString &fromCurrency, const QString &toCurrency, bool roundUp)
{
    if (fromCurrency == toCurrency)
        return sum;
    if (fromCurrency == QLatin1String(kCurrencyByn))
        return sum * 10000;
    // BYR to BYN
    const qint64 whole = sum / 10000, part = sum % 10000;
    // Rounding up is used for what a link takes from a document, so the document never gives less
    // than the declaration's sum; rounding down is used only for the remainder shown in a refusal.
    return whole + (roundUp && part > 0 ? 1 : 0);
}

bool parseHundredths(const QString &text, qint64 *out)
{
    // Up to 13 integer digits, with an optional point followed by at most two digits; no sign,
    // comma or grouping. Thirteen digits times 100 fits in qint64.
    static const QRegularExpression number(QStringLiteral("^(\\d{1,13})(?:\\.(\\d{0,2}))?$"));
    const auto m = number.match(text.trimmed());
    // out is left unchanged when the text does not match.
    if (!m.hasMatch())
        return false;
    // A short fraction is padded on the right: "12.5" gives 1250, "12." gives 1200, "7" gives 700.
    const QString frac = m.captured(2).leftJustified(2, QLatin1Char('0'));
    *out = m.captured(1).toLongLong() * 100 + frac.toLongLong();
    return true;
}

QString hundredthsText(qint64 sum)
{
    const QString sign = sum < 0 ? QStringLiteral("-") : QString();
    const qint64 a = sum < 0 ? -sum : sum;
    // The sign is applied to the absolute value: -1250 gives "-12.50", 5 gives "0.05".
    return sign + QString::number(a / 100) + QLatin1Char('.') + QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0'));
}

QStringList payerInspections(const QString &payerUnp)
{
    Query q(QStringLiteral("SELECT DISTINCT code_inspection FROM declarations WHERE p1_buyer_inn = ?"));
    q.bind(payerUnp).exec();
    QStringList out;
    while (q.next())
        out << q.str(0);
    return out;
}

int paymentDocCount(const QString &payerUnp, int year)
{
    Query q(QStringLiteral("SELECT COUNT(*) FROM payment_docs WHERE payer_unp = ? AND receipt_date >= ? AND receipt_date <= ?"));
    // The bounds are ISO date strings, compared as text and inclusive of both ends: 2023 covers
    // "2023-01-01" to "2023-12-31".
    q.bind(payerUnp).bind(QStringLiteral("%1-01-01").arg(year)).bind(QStringLiteral("%1-12-31").arg(year)).exec();
    return q.next() ? int(q.i64(0)) : 0;
}

// Returns declarations with ids above afterId in ascending order, so the last id returned can be
// passed back to fetch the next batch.
QList<PayableDeclaration> payableDeclarations(qint64 afterId)
{
    Query q(QStringLiteral("SELECT id, p1_buyer_inn, currency, status, p1_reg_date, nds_sum_c, excise_sum_c FROM declarations"
                           " WHERE id > ? AND srch_type = 1 AND status IN ('0', '1', '2', '4') ORDER BY id"));
    q.bind(afterId).exec();
    QList<PayableDeclaration> out;
    while (q.next())
        out << PayableDeclaration{q.i64(0), q.str(1), q.str(2), q.str(3), q.str(4), q.i64(5), q.i64(6)};
    return out;
}

// Writes only the link row: no purpose, user or audit. It runs in the caller's transaction, if
// any.
void insertPaymentLink(qint64 paymentDocId, qint64 declarationId, qint64 sum, qint64 docSum)
{
    Query(QStringLiteral("INSERT INTO payment_links (payment_doc_id, declaration_id, sum_c, doc_sum_c, created_at) VALUES (?,?,?,?,?)"))
        .bindAll({paymentDocId, declarationId, sum, docSum, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)})
        .exec();
}

qint64 lastDeclarationId()
{
    Query q(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM declarations"));
    q.exec();
    // 0 when there are no declarations.
    return q.next() ? q.i64(0) : 0;
}

// Links may be added or changed only in statuses "0" and "1".
bool takesPayments(const QString &status) { return status == QLatin1String("0") || status == QLatin1String("1"); }

qint64 insertPaymentDoc(const PaymentDocRow &r)
{
    Query q(QStringLiteral("INSERT INTO payment_docs (payer_unp, successor_unp, doc_number, doc_date, receipt_date,"
                           " charge_off_date, payment_type, penalty, cur_code, amount_c, nds_c, payment_code, bank_code,"
                           " account, budget_account, debitor_unp, purpose, pa, file_name, record_date, code_inspection,"
                           " doc_number_n) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) RETURNING id"));
    // doc_number_n is NULL unless the number parses as a non-negative integer, as in
    // importPaymentDocs.
    bool numeric = false;
    const qint64 number = r.docNumber.toLongLong(&numeric);
    // Unlike the import, pa comes from the row, and most text fields become NULL when empty.
    q.bindAll({r.payerUnp, orNull(r.successorUnp), r.docNumber, orNull(r.docDate), orNull(r.receiptDate),
               orNull(r.chargeOffDate), r.paymentType, r.penalty ? 1 : 0, r.curCode, r.amount, r.nds,
               orNull(r.paymentCode), orNull(r.bankCode), orNull(r.account), orNull(r.budgetAccount),
               orNull(r.debitorUnp), orNull(r.purpose), r.pa ? 1 : 0, orNull(r.fileName), orNull(r.recordDate),
               orNull(r.codeInspection), numeric && number >= 0 ? QVariant(number) : QVariant()})
        .exec();
    if (!q.next())
        throw DbError("no id returned for a new payment document");
    return q.i64(0);
}

std::optional<PaymentDocRow> paymentDoc(qint64 id)
{
    Query q(QStringLiteral("SELECT %1 FROM payment_docs d WHERE d.id = ?").arg(QLatin1String(kDocColumns)));
    q.bind(id).exec();
    if (!q.next())
        return std::nullopt;
    return readDoc(q);
}

QList<PaymentDocRow> paymentDocs(const PaymentDocFilter &f, int limit)
{
    // The SQL filters only the payer (the successor as well when predecessors is set) and penalty;
    // the remaining filters are applied below in C++.
    Query q(QStringLiteral("SELECT %1 FROM payment_docs d WHERE (d.payer_unp = ? OR (? = 1 AND d.successor_unp = ?))"
                           " AND d.penalty = ? ORDER BY d.receipt_date, d.id")
                .arg(QLatin1String(kDocColumns)));
    q.bind(f.payerUnp).bind(f.predecessors ? 1 : 0).bind(f.payerUnp).bind(f.penalties ? 1 : 0).exec();
    QList<PaymentDocRow> out;
    // limit counts the rows kept, not the rows read; reading stops once it is reached.
    while (q.next() && out.size() < limit) {
        PaymentDocRow r = readDoc(q);
        // Numbers are compared as numbers where they are ones, the rest by the other criteria only.
        bool numeric = false;
        const qint64 number = r.docNumber.toLongLong(&numeric);
        if ((f.numberFrom && (!numeric || number < *f.numberFrom)) || (f.numberTill && (!numeric || number > *f.numberTill)))
            continue;
        // Receipt dates are compared as ISO strings.
        if ((!f.receiptFrom.isEmpty() && r.receiptDate < f.receiptFrom) || (!f.receiptTill.isEmpty() && r.receiptDate > f.receiptTill))
            continue;
        if ((f.sumFrom && r.amount < *f.sumFrom) || (f.sumTill && r.amount > *f.sumTill))
            continue;
        out << r;
    }
    return out;
}

QList<PaymentLinkRow> paymentLinksOf(qint64 declarationId)
{
    Query q(QStringLiteral("SELECT l.id, l.declaration_id, l.sum_c, l.purpose, l.created_at, %1 FROM payment_links l"
                           " JOIN payment_docs d ON d.id = l.payment_doc_id WHERE l.declaration_id = ? ORDER BY l.id")
                .arg(QLatin1String(kDocColumns)));
    q.bind(declarationId).exec();
    QList<PaymentLinkRow> out;
    while (q.next()) {
        PaymentLinkRow r;
        r.id = q.i64(0);
        r.declarationId = q.i64(1);
        r.sum = q.i64(2);
        r.purpose = q.str(3);
        r.createdAt = q.str(4);
        r.doc = readDoc(q, 5);
        out << r;
    }
    return out;
}

// The left joins give one row even for a declaration without links, with both sums 0. nullopt
// means the declaration does not exist.
std::optional<PaymentTotals> paymentTotals(qint64 declarationId)
{
    Query q(QStringLiteral("SELECT d.currency, d.status, d.p1_buyer_inn, d.nds_sum_c, d.excise_sum_c,"
                           " COALESCE(SUM(CASE WHEN p.payment_type = '1' THEN l.sum_c END), 0),"
                           " COALESCE(SUM(CASE WHEN p.payment_type <> '1' THEN l.sum_c END), 0)"
                           " FROM declarations d LEFT JOIN payment_links l ON l.declaration_id = d.id"
                           " LEFT JOIN payment_docs p ON p.id = l.payment_doc_id WHERE d.id = ?"
                           " GROUP BY d.id, d.currency, d.status, d.p1_buyer_inn, d.nds_sum_c, d.excise_sum_c"));
    q.bind(declarationId).exec();
    if (!q.next())
        return std::nullopt;
    PaymentTotals t;
    t.currency = q.str(0);
    t.status = q.str(1);
    t.payerUnp = q.str(2);
    t.ndsAll = q.i64(3);
    t.exciseAll = q.i64(4);
    t.ndsAccepted = q.i64(5);
    t.exciseAccepted = q.i64(6);
    return t;
}

// sum is in the declaration's currency. Any refusal or missing row returns before commit, and
// nothing is written.
LinkChange addPaymentLink(qint64 declarationId, qint64 paymentDocId, qint64 sum, const QString &purpose, AuditEntry audit)
{
    if (sum <= 0)
        return refused(QStringLiteral("Сумма списания должна быть больше нуля"));
    Transaction tx;
    const auto decl = lockDeclaration(declarationId);
    // A missing declaration gives an empty LinkChange rather than a refusal.
    if (!decl)
        return {};
    if (!takesPayments(decl->status))
        return refused(QStringLiteral("К заявлению в статусе %1 платежи не прикрепляются").arg(decl->status));
    const auto doc = lockDoc(paymentDocId);
    // A document matches when either its payer or its successor is the declaration's payer.
    if (!doc || (doc->payerUnp != decl->payerUnp && doc->successorUnp != decl->payerUnp))
        return refused(QStringLiteral("Платёжный документ не найден среди платежей плательщика %1").arg(decl->payerUnp));
    if (!doc->pa)
        return refused(QStringLiteral("Невозможно прикрепить удаленный платеж"));
    // For example, 1.50 in a BYN declaration (150) takes 1500000 from a BYR document; 123.45 BYR
    // (12345) takes 2 from a BYN document, rounded up.
    const qint64 taken = convertHundredths(sum, decl->currency, doc->curCode, true);
    // The refusal shows the remainder converted to the declaration's currency, rounded down.
    if (taken > doc->free)
        return refused(remainderRefusal(*doc, convertHundredths(doc->free, doc->curCode, decl->currency, false), decl->currency));
    // The payment type decides the tax: "1" counts against the declaration's VAT, any other type
    // against its excise.
    const bool vat = doc->paymentType == QLatin1String("1");
    // What is left of that tax is its total minus what the existing links of that tax already
    // cover.
    const qint64 left = (vat ? decl->nds : decl->excise) - accepted(declarationId, vat);
    if (sum > left)
        return refused(QStringLiteral("Сумма превышает неакцептованный остаток %1 заявления: %2 %3")
                           .arg(vat ? QStringLiteral("НДС") : QStringLiteral("акцизов"), hundredthsText(qMax<qint64>(0, left)),
                                currencyName(decl->currency)));
    Query ins(QStringLiteral("INSERT INTO payment_links (payment_doc_id, declaration_id, sum_c, doc_sum_c, purpose, user_id,"
                             " created_at) VALUES (?,?,?,?,?,?,?) RETURNING id"));
    ins.bindAll({paymentDocId, declarationId, sum, taken, orNull(purpose), audit.userId,
                 QDateTime::currentDateTimeUtc().toString(Qt::ISODate)})
        .exec();
    if (!ins.next())
        throw DbError("no id returned for a new payment link");
    LinkChange c;
    c.linkId = ins.i64(0);
    // Closes the RETURNING result before the audit insert on the same transaction.
    ins.raw().finish();
    audit.declarationId = declarationId;
    audit.details = QStringLiteral("payment=%1 link=%2 sum=%3").arg(paymentDocId).arg(c.linkId).arg(hundredthsText(sum));
    writeAudit(audit);
    tx.commit();
    c.outcome = LinkChange::Outcome::Done;
    c.declarationId = declarationId;
    return c;
}

namespace {

struct LinkHead {
    qint64 declarationId = 0, paymentDocId = 0, docSum = 0, sum = 0;
};

// Reads the link's declaration, document and both stored sums; nullopt for an unknown id.
std::optional<LinkHead> linkHead(qint64 linkId)
{
    Query q(QStringLiteral("SELECT declaration_id, payment_doc_id, doc_sum_c, sum_c FROM payment_links WHERE id = ?"));
    q.bind(linkId).exec();
    if (!q.next())
        return std::nullopt;
    return LinkHead{q.i64(0), q.i64(1), q.i64(2), q.i64(3)};
}

} // namespace

LinkChange modifyPaymentLink(qint64 linkId, qint64 sum, const QString &currency, const InspectionGate &inScope,
                             AuditEntry audit)
{
    if (sum <= 0)
        return refused(QStringLiteral("Сумма списания должна быть больше нуля"));
    Transaction tx;
    // This first read only tells which declaration to lock; it is read again once the locks are
    // held.
    auto head = linkHead(linkId);
    if (!head)
        return {};
    // The declaration first, then the payment: the order every link change takes.
    const auto decl = lockDeclaration(head->declarationId);
    // A declaration outside the caller's scope is answered like a missing link, with an empty
    // LinkChange.
    if (!decl || !inScope(decl->codeInspection))
        return {};
    if (!takesPayments(decl->status))
        return refused(QStringLiteral("Сумма платежа заявления в статусе %1 не изменяется").arg(decl->status));
    // An empty currency skips this check; a mismatched one is cut to 8 characters in the message.
    if (!currency.isEmpty() && currency != decl->currency)
        return refused(QStringLiteral("Валюта суммы (%1) не совпадает с валютой заявления (%2)").arg(currency.left(8), decl->currency));
    const auto doc = lockDoc(head->paymentDocId);
    head = linkHead(linkId); // as it stands under the locks
    if (!doc || !head)
        return {};
    if (!doc->pa)
        return refused(QStringLiteral("Невозможно изменить сумму для удаленного платежа"));
    const qint64 taken = convertHundredths(sum, decl->currency, doc->curCode, true);
    // The free remainder already excludes this link's own doc_sum_c, so that amount is added back.
    // With 500 free and a link taking 300, up to 800 may be taken.
    const qint64 available = doc->free + head->docSum;
    if (taken > available)
        return refused(remainderRefusal(*doc, convertHundredths(available, doc->curCode, decl->currency, false), decl->currency));
    // Both sums are replaced, so the remainder of the document reflects the new conversion.
    Query(QStringLiteral("UPDATE payment_links SET sum_c = ?, doc_sum_c = ? WHERE id = ?")).bind(sum).bind(taken).bind(linkId).exec();
    audit.declarationId = head->declarationId;
    audit.details = QStringLiteral("link=%1 sum=%2 was=%3").arg(linkId).arg(hundredthsText(sum), hundredthsText(head->sum));
    writeAudit(audit);
    tx.commit();
    LinkChange c;
    c.outcome = LinkChange::Outcome::Done;
    c.linkId = linkId;
    c.declarationId = head->declarationId;
    return c;
}

// The document is not locked here: removing a link only increases the document's remainder.
LinkChange deletePaymentLink(qint64 linkId, const InspectionGate &inScope, AuditEntry audit)
{
    Transaction tx;
    const auto head = linkHead(linkId);
    if (!head)
        return {};
    const auto decl = lockDeclaration(head->declarationId);
    if (!decl || !inScope(decl->codeInspection))
        return {};
    // An accepted declaration keeps the payments it was accepted on.
    if (decl->status == QLatin1String("2") || decl->status == QLatin1String("4"))
        return refused(QStringLiteral("Платежи принятого заявления (статус %1) не открепляются").arg(decl->status));
    // Only statuses "2" and "4" are refused above; a link under any other status is deleted.
    Query(QStringLiteral("DELETE FROM payment_links WHERE id = ?")).bind(linkId).exec();
    audit.declarationId = head->declarationId;
    // The details keep the removed link's document and sum, since the row itself is gone.
    audit.details = QStringLiteral("link=%1 payment=%2 sum=%3").arg(linkId).arg(head->paymentDocId).arg(hundredthsText(head->sum));
    writeAudit(audit);
    tx.commit();
    LinkChange c;
    c.outcome = LinkChange::Outcome::Done;
    c.linkId = linkId;
    c.declarationId = head->declarationId;
    return c;
}

} // namespace velaris::server
