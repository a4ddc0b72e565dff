// The payments of a declaration: the payer's payment documents, the links
// that write them off against the declaration, its totals and leftovers.
#include "ops/Operations.h"
#include "ops/PanelValues.h"
#include "storage/DeclStore.h"
#include "storage/PaymentStore.h"

#include <QDate>

namespace velaris::server {

namespace {

using panel::readDate;
using panel::readSum;

// Builds the refusal for a declaration the caller cannot see or that does not exist, from the id
// text the caller sent or that was parsed.
QString notFound(const QString &id) { return refusal::declarationNotFound(id); }

// Trims and parses the named parameter as a 64-bit integer and accepts only positive values: " 42
// " gives 42, while "0", "-3", "" or "abc" all fail. On a parse failure *out is set to 0 and is
// still written.
bool readId(const ParamDoc &p, const char *name, qint64 *out)
{
    bool ok = false;
    *out = p.value(QLatin1String(name)).trimmed().toLongLong(&ok);
    return ok && *out > 0;
}

// An empty or blank text means "no bound" and leaves *out unset but succeeds. Any non-integer text
// fails. "0012" stores 12.
bool readNumber(const QString &text, std::optional<qint64> *out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return true;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (!ok)
        return false;
    *out = v;
    return true;
}

// Only payment type "1" is shown as VAT (НДС). Every other value, including an empty one, is shown
// as excise.
QString typeName(const PaymentDocRow &d) { return d.paymentType == QLatin1String("1") ? QStringLiteral("НДС") : QStringLiteral("Акциз"); }

// Writes the payment document's own fields under n. The link answer uses it, while
// getPaymentDocsForUnp lists its fields inline. The amount goes through hundredthsText, and the PA
// flag is sent as "1" or "0".
void addDocFields(pugi::xml_node n, const PaymentDocRow &d)
{
    Answer::addChild(n, "DOC_NUMBER", d.docNumber);
    Answer::addChild(n, "RECEIPT_DATE", (d.receiptDate));
    Answer::addChild(n, "PAYMENT_SUM", hundredthsText(d.amount));
    Answer::addChild(n, "UNP", d.payerUnp);
    Answer::addChild(n, "BANK_CODE_UNP", d.bankCode);
    Answer::addChild(n, "DOC_FILL_DATE", (d.docDate));
    Answer::addChild(n, "CHARGE_OFF_DATE", (d.chargeOffDate));
    Answer::addChild(n, "ACCOUNT", d.account);
    Answer::addChild(n, "PAYMENT_CODE", d.paymentCode);
    Answer::addChild(n, "BUDGET_ACCOUNT", d.budgetAccount);
    Answer::addChild(n, "DEBITOR_UNP", d.debitorUnp);
    Answer::addChild(n, "PA", d.pa ? QStringLiteral("1") : QStringLiteral("0"));
    Answer::addChild(n, "CUR_CODE", d.curCode);
}

// getPaymentDocsForUnp(search panel, params with declaration_id and
// type_payment_codes): the payment documents of the declaration's payer with
// their free remainder (WRITTEN_OUT_SUM, in the payment's currency). The
// payer is the declaration's, never one the request names.
QString getPaymentDocsForUnp(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    // The search panel is optional: its filters are read only when it parses (s.ok()).
    const ParamDoc &s = ctx.param(QStringLiteral("srchxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    qint64 id = 0;
    // The refusal echoes the raw declaration_id text as sent, not the parsed number.
    if (!readId(p, "declaration_id", &id))
        return errorAnswer(notFound(p.value(QStringLiteral("declaration_id"))));
    // paymentTotals serves both as the existence check for the declaration and as the source of
    // its payer.
    const auto totals = paymentTotals(id);
    if (!totals)
        return errorAnswer(notFound(QString::number(id)));
    PaymentDocFilter f;
    // The payer filter comes from the declaration itself, so a payer named in the request has no
    // effect.
    f.payerUnp = totals->payerUnp;
    const QString kind = p.value(QStringLiteral("type_payment_codes")).trimmed();
    // An empty kind or "0" selects ordinary payments and "1" selects penalties. Anything else is
    // refused, echoing at most 16 characters.
    if (!kind.isEmpty() && kind != QLatin1String("0") && kind != QLatin1String("1"))
        return errorAnswer(QStringLiteral("Неверный вид платежей: ") + kind.left(16));
    f.penalties = kind == QLatin1String("1");
    if (s.ok()) {
        f.predecessors = s.value(QStringLiteral("PAYMENT_PREDECESSOR")).trimmed() == QLatin1String("1");
        // Each bound is optional. An empty field leaves that filter unset, and a non-numeric one
        // refuses the whole request.
        if (!readNumber(s.value(QStringLiteral("doc_number_from")), &f.numberFrom)
            || !readNumber(s.value(QStringLiteral("doc_number_till")), &f.numberTill))
            return errorAnswer(QStringLiteral("Номер платежки задаётся цифрами"));
        if (!readDate(s.value(QStringLiteral("RECEIPT_DATE_FROM")), &f.receiptFrom)
            || !readDate(s.value(QStringLiteral("RECEIPT_DATE_TILL")), &f.receiptTill))
            return errorAnswer(QStringLiteral("Неверная дата перечисления"));
        if (!readSum(s.value(QStringLiteral("payment_sum_from")), &f.sumFrom)
            || !readSum(s.value(QStringLiteral("PAYMENT_SUM_TILL")), &f.sumTill))
            return errorAnswer(QStringLiteral("Неверная сумма платежа"));
    }
    Answer a;
    // The listing is capped at 5000 rows by the limit passed to paymentDocs.
    for (const PaymentDocRow &d : paymentDocs(f, 5000)) {
        pugi::xml_node n = a.root().append_child("PAYMENT_DOC");
        Answer::addChild(n, "id", QString::number(d.id));
        Answer::addChild(n, "doc_number", d.docNumber);
        Answer::addChild(n, "payment_type", d.paymentType);
        Answer::addChild(n, "NDS_EXCISE", typeName(d));
        Answer::addChild(n, "RECEIPT_DATE", (d.receiptDate));
        Answer::addChild(n, "PAYMENT_SUM", hundredthsText(d.amount));
        Answer::addChild(n, "PAY_SUM_NDS", hundredthsText(d.nds));
        // Here WRITTEN_OUT_SUM carries the document's free remainder. In
        // getAllPaymentsToDeclaration the same element carries the link's sum.
        Answer::addChild(n, "WRITTEN_OUT_SUM", hundredthsText(d.free));
        Answer::addChild(n, "CUR_CODE", d.curCode);
        Answer::addChild(n, "PAYMENT_CODE", d.paymentCode);
        Answer::addChild(n, "UNP", d.payerUnp);
        Answer::addChild(n, "BANK_CODE_UNP", d.bankCode);
        Answer::addChild(n, "ACCOUNT", d.account);
        Answer::addChild(n, "BUDGET_ACCOUNT", d.budgetAccount);
        Answer::addChild(n, "DEBITOR_UNP", d.debitorUnp);
        Answer::addChild(n, "PAYMENT_PURPOSE", d.purpose);
        Answer::addChild(n, "PA", d.pa ? QStringLiteral("1") : QStringLiteral("0"));
    }
    return a.toString();
}

// getAllPaymentsToDeclaration: one child of result per link. No error_msg
// element on success: an empty result means no links.
QString getAllPaymentsToDeclaration(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    qint64 id = 0;
    if (!p.ok() || !readId(p, "declaration_id", &id))
        return errorAnswer(msg::badParams());
    // The totals only confirm that the declaration exists; none of their values are used below.
    const auto totals = paymentTotals(id);
    if (!totals)
        return errorAnswer(notFound(QString::number(id)));
    Answer a;
    for (const PaymentLinkRow &l : paymentLinksOf(id)) {
        pugi::xml_node n = a.root().append_child("payment");
        // The payment type decides which of the two sum columns carries the link's sum. An excise
        // link of 150.00 gives PAY_SUM_NDS 0.00 and PAY_SUM_EXCISE 150.00.
        const bool vat = l.doc.paymentType == QLatin1String("1");
        Answer::addChild(n, "ID", QString::number(l.id));
        // ID_PAY_DOC and DOC_ID both carry the payment document's id.
        Answer::addChild(n, "ID_PAY_DOC", QString::number(l.doc.id));
        Answer::addChild(n, "ID_DECL", QString::number(l.declarationId));
        Answer::addChild(n, "DOC_ID", QString::number(l.doc.id));
        addDocFields(n, l.doc);
        Answer::addChild(n, "PAY_SUM", hundredthsText(l.sum));
        Answer::addChild(n, "PAY_SUM_NDS", vat ? hundredthsText(l.sum) : QStringLiteral("0.00"));
        Answer::addChild(n, "PAY_SUM_EXCISE", vat ? QStringLiteral("0.00") : hundredthsText(l.sum));
        Answer::addChild(n, "WRITTEN_OUT_SUM", hundredthsText(l.sum));
        // SUM_LEFT is what is still free on the payment document, while PAY_SUM and
        // WRITTEN_OUT_SUM are this link's share.
        Answer::addChild(n, "SUM_LEFT", hundredthsText(l.doc.free));
        Answer::addChild(n, "NDS_EXCISE_FLAG", l.doc.paymentType);
        Answer::addChild(n, "NDS_EXCISE", typeName(l.doc));
        Answer::addChild(n, "PAYMENT_PURPOSE", l.purpose);
    }
    return a.toString();
}

QString getPaymentInfo(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    qint64 id = 0;
    if (!p.ok() || !readId(p, "declaration_id", &id))
        return errorAnswer(msg::badParams());
    const auto t = paymentTotals(id);
    if (!t)
        return errorAnswer(notFound(QString::number(id)));
    Answer a;
    // An empty error_msg element marks success for callers that test for it.
    a.add("error_msg", QString());
    a.add("currency", t->currency);
    a.add("nds_sum_all", hundredthsText(t->ndsAll));
    a.add("nds_sum_accepted", hundredthsText(t->ndsAccepted));
    // The remainders come from ndsLeft() and exciseLeft() on the totals rather than being computed
    // here.
    a.add("nds_sum_left", hundredthsText(t->ndsLeft()));
    a.add("excise_sum_all", hundredthsText(t->exciseAll));
    a.add("excise_sum_accepted", hundredthsText(t->exciseAccepted));
    a.add("excise_sum_left", hundredthsText(t->exciseLeft()));
    return a.toString();
}

// checkForPaymentAccount: warns when the declaration is not covered and its
// payer has no payment with a free remainder to cover it with.
QString checkForPaymentAccount(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    qint64 id = 0;
    if (!p.ok() || !readId(p, "declaration_id", &id))
        return errorAnswer(msg::badParams());
    const auto t = paymentTotals(id);
    if (!t)
        return errorAnswer(notFound(QString::number(id)));
    Answer a;
    a.add("error_msg", QString());
    // The payer's documents are searched only when VAT or excise is still uncovered. Otherwise the
    // answer carries just the empty error_msg.
    if (t->ndsLeft() > 0 || t->exciseLeft() > 0) {
        PaymentDocFilter f;
        f.payerUnp = t->payerUnp;
        bool anyFree = false;
        // A document counts only when its PA flag is set and it has a positive free remainder. For
        // example, documents (PA off, free 100.00) and (PA on, free 0.00) leave anyFree false.
        for (const PaymentDocRow &d : paymentDocs(f, 5000))
            anyFree = anyFree || (d.pa && d.free > 0);
        // The finding is reported as info_msg next to an empty error_msg, so it is a warning
        // rather than a failure.
        if (!anyFree)
            a.add("info_msg", QStringLiteral("У плательщика %1 нет платежей со свободным остатком для закрепления заявления")
                                  .arg(t->payerUnp));
    }
    return a.toString();
}

// Turns a link change into an answer. NotFound uses the text the operation supplies, Refused
// passes the store's own refusal, and Done returns the link's id.
QString linkAnswer(const LinkChange &c, const QString &notFoundText)
{
    switch (c.outcome) {
    case LinkChange::Outcome::NotFound:
        return errorAnswer(notFoundText);
    case LinkChange::Outcome::Refused:
        return errorAnswer(c.refusal);
    case LinkChange::Outcome::Done:
        break;
    }
    Answer a;
    a.add("error_msg", QString());
    a.add("paymenttodeclaration_id", QString::number(c.linkId));
    return a.toString();
}

// The sum of a link as sent: a plain decimal in the declaration's currency,
// which currency_code must name.
bool readLinkSum(const ParamDoc &p, qint64 declarationId, qint64 *sum, QString *answer)
{
    // The sum must parse as a decimal and be above zero, so "0.00", "-5" or "abc" are all refused
    // as a wrong sum.
    if (!parseHundredths(p.value(QStringLiteral("written_out_sum")).trimmed(), sum) || *sum <= 0) {
        *answer = errorAnswer(QStringLiteral("Неверная сумма"));
        return false;
    }
    // Currency is compared only when the declaration is found and currency_code is given. An empty
    // code passes, and an unknown declaration is left to the link call's outcome.
    const auto t = paymentTotals(declarationId);
    const QString currency = p.value(QStringLiteral("currency_code")).trimmed();
    if (t && !currency.isEmpty() && currency != t->currency) {
        *answer = errorAnswer(QStringLiteral("Валюта суммы (%1) не совпадает с валютой заявления (%2)").arg(currency.left(8), t->currency));
        return false;
    }
    return true;
}

QString addPaymentToDeclaration(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    qint64 id = 0, docId = 0, sum = 0;
    if (!p.ok() || !readId(p, "declaration_id", &id))
        return errorAnswer(msg::badParams());
    // A missing or non-positive payment document id gets its own message instead of the generic
    // bad-parameters one.
    if (!readId(p, "paymentdoc_id", &docId))
        return errorAnswer(QStringLiteral("Не выбран платёжный документ"));
    QString answer;
    if (!readLinkSum(p, id, &sum, &answer))
        return answer;
    // simplified() collapses runs of whitespace, and the purpose is then cut to 1000 characters.
    const QString purpose = p.value(QStringLiteral("payment_purpose")).simplified().left(1000);
    const Caller &c = *ctx.caller;
    // Unknown declarations and unknown payment documents alike come back with the
    // declaration-not-found text via linkAnswer.
    return linkAnswer(addPaymentLink(id, docId, sum, purpose, {c.user.id, c.user.codeInspection, ctx.op, id, {}}),
                      notFound(QString::number(id)));
}

// Unlike addPaymentToDeclaration, the currency code is not checked here but is passed on to
// modifyPaymentLink with the new sum.
QString modifyPaymentToDeclarationSum(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    qint64 linkId = 0, sum = 0;
    if (!p.ok() || !readId(p, "paymenttodecl_id", &linkId))
        return errorAnswer(msg::badParams());
    const Caller &c = *ctx.caller;
    const InspectionScope scope = scopeOf(c);
    // The gate answers, for an inspection code, whether it lies within the caller's scope, so the
    // store can limit the change to reachable links.
    const InspectionGate gate = [&](const QString &code) { return inScope(scope, code); };
    const QString missing = QStringLiteral("Прикреплённый платёж не найден");
    if (!parseHundredths(p.value(QStringLiteral("written_out_sum")).trimmed(), &sum) || sum <= 0)
        return errorAnswer(QStringLiteral("Неверная сумма"));
    // Where the add operation passes the declaration id in the last argument, this one passes 0,
    // since only the link id is known.
    return linkAnswer(modifyPaymentLink(linkId, sum, p.value(QStringLiteral("currency_code")).trimmed(), gate, {c.user.id, c.user.codeInspection, ctx.op, 0, {}}), missing);
}

QString deletePaymentToDeclaration(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    qint64 linkId = 0;
    if (!p.ok() || !readId(p, "paymenttodeclaration_id", &linkId))
        return errorAnswer(msg::badParams());
    const Caller &c = *ctx.caller;
    const InspectionScope scope = scopeOf(c);
    const InspectionGate gate = [&](const QString &code) { return inScope(scope, code); };
    // A link that is missing or outside the gate is reported with the attached-payment-not-found
    // text.
    return linkAnswer(deletePaymentLink(linkId, gate, {c.user.id, c.user.codeInspection, ctx.op, 0, {}}),
                      QStringLiteral("Прикреплённый платёж не найден"));
}

// updatePayments("<result><inn/><year/></result>"): the payments live in this
// server's own store, loaded by the payment import; the answer tells what it
// holds of the payer for the year.
QString updatePayments(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    const QString unp = p.value(QStringLiteral("inn")).trimmed();
    bool ok = false;
    // ok is checked only after the UNP test, so an empty UNP is reported first even when the year
    // is also bad.
    const int year = p.value(QStringLiteral("year")).trimmed().toInt(&ok);
    if (unp.isEmpty())
        return errorAnswer(QStringLiteral("Не заполнено поле \"УНП\"."));
    // Accepted years run from 2013 to the current year: 2012 or next year are refused, echoing at
    // most 8 characters of the raw value.
    if (!ok || year < 2013 || year > QDate::currentDate().year())
        return errorAnswer(QStringLiteral("Неверный год: ") + p.value(QStringLiteral("year")).left(8));
    const InspectionScope scope = scopeOf(*ctx.caller);
    // A caller whose scope is All sees every payer. Any other caller needs at least one of the
    // payer's inspections in scope, so a payer with no inspections is refused for them.
    bool mine = scope.kind == InspectionScope::Kind::All;
    for (const QString &code : payerInspections(unp))
        mine = mine || inScope(scope, code);
    if (!mine)
        return errorAnswer(QStringLiteral("Плательщик %1 не найден среди плательщиков инспекции").arg(unp.left(20)));
    Answer a;
    a.add("error_msg", QString());
    // Only a count is returned. Nothing is loaded or refreshed here, despite the operation's name.
    a.add("payment_count", QString::number(paymentDocCount(unp, year)));
    return a.toString();
}

} // namespace

// Maps each operation name a request can carry to its handler, one entry per operation in this
// file.
QList<OpRegistration> paymentOperations()
{
    return {
        {QStringLiteral("getPaymentDocsForUnp"), getPaymentDocsForUnp},
        {QStringLiteral("getAllPaymentsToDeclaration"), getAllPaymentsToDeclaration},
        {QStringLiteral("getPaymentInfo"), getPaymentInfo},
        {QStringLiteral("checkForPaymentAccount"), checkForPaymentAccount},
        {QStringLiteral("addPaymentToDeclaration"), addPaymentToDeclaration},
        {QStringLiteral("modifyPaymentToDeclarationSum"), modifyPaymentToDeclarationSum},
        {QStringLiteral("deletePaymentToDeclaration"), deletePaymentToDeclaration},
        {QStringLiteral("updatePayments"), updatePayments},
    };
}

} // namespace velaris::server
