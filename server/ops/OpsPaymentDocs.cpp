// The payment office: bank payment files loaded into the payment documents,
// the search of the documents, deleting one, and a payer's payments with the
// declarations they cover. The dispatcher has checked the rights; the rows an
// answer shows and the documents a change touches are limited here to the
// caller's inspections.
#include "ops/Operations.h"
#include "ops/PanelValues.h"
#include "payments/PaymentFile.h"
#include "storage/PaymentDocStore.h"
#include "storage/PaymentStore.h"

#include <QDate>
#include <QRegularExpression>
#include <functional>

namespace velaris::server {

namespace {

using panel::readDate;
using panel::readSum;

// Refused records named one by one in the message; the answer's list has them all.
constexpr int kRefusalsInMessage = 50;

// A list parameter ("1,2" or "'1','L'"): every code one of the allowed ones.
// Codes never reach the SQL text; the store binds them.
bool readCodeList(const QString &text, const std::function<bool(const QString &)> &allowed, QStringList *out)
{
    // Cleared first. When a code is refused, the function returns false with the codes read before
    // it still in out.
    out->clear();
    const QString t = text.trimmed();
    // Empty text is accepted as an empty list.
    if (t.isEmpty())
        return true;
    // Trace: "'1', 2,1" gives "1" from the quoted item, then "2", and the second "1" is dropped as
    // a duplicate. "1,,2" fails on the empty item, and so does "''", whose inside is empty.
    for (QString code : t.split(QLatin1Char(','))) {
        code = code.trimmed();
        if (code.size() >= 2 && code.startsWith(QLatin1Char('\'')) && code.endsWith(QLatin1Char('\'')))
            code = code.mid(1, code.size() - 2).trimmed();
        if (code.isEmpty() || !allowed(code))
            return false;
        if (!out->contains(code))
            *out << code;
    }
    return true;
}

// Only the codes "1" and "2" are payment types.
bool isPaymentType(const QString &c) { return c == QLatin1String("1") || c == QLatin1String("2"); }

// Empty text leaves out as it was and succeeds. Text that is not a whole number, or is below zero,
// fails: "12" gives 12, while "-5" and "1.5" fail.
bool readNumber(const QString &text, std::optional<qint64> *out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return true;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (!ok || v < 0)
        return false;
    *out = v;
    return true;
}

// The file's name as the workstation sent it, kept only as a label: no folder,
// no control characters.
QString fileLabel(const QString &sent)
{
    QString name = sent.trimmed();
    // The later of the last '/' and '\' marks the folder's end, so "C:\pay\in.dbf" gives "in.dbf".
    // With neither present, lastIndexOf gives -1 and the whole name stays.
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.mid(slash + 1);
    // Characters below 32, and 127, are dropped; then the label is capped at 255 characters.
    name.removeIf([](QChar c) { return c.unicode() < 32 || c.unicode() == 127; });
    return name.left(255);
}

// The search criteria, by element name, either as searchPaymentDocs sends
// them (lower case) or as the panel rule names the controls (upper case):
// the parameter document looks names up without regard to case.
bool readSearch(const ParamDoc &s, const Caller &caller, PaymentDocSearch *f, QString *error)
{
    // The scope is set before the document is checked, so an absent or unreadable criteria
    // document still searches only the caller's inspections.
    f->scope = scopeOf(caller);
    if (!s.ok())
        return true;
    // Text criteria are cut to 255, 40 and 20 characters.
    f->fileName = s.value(QStringLiteral("file_name")).trimmed().left(255);
    f->docNumber = s.value(QStringLiteral("doc_number")).trimmed().left(40);
    f->payerUnp = s.value(QStringLiteral("unp")).trimmed().left(20);
    // Each pair is read by the same helper. The first failure in a pair gives that pair's error,
    // and fields filled before it stay in f.
    if (!readNumber(s.value(QStringLiteral("doc_number_from")), &f->numberFrom)
        || !readNumber(s.value(QStringLiteral("doc_number_till")), &f->numberTill)) {
        *error = QStringLiteral("Номер платежного документа задаётся цифрами");
        return false;
    }
    if (!readSum(s.value(QStringLiteral("payment_sum_from")), &f->sumFrom)
        || !readSum(s.value(QStringLiteral("payment_sum_till")), &f->sumTill)) {
        *error = QStringLiteral("Неверная сумма платежа");
        return false;
    }
    if (!readDate(s.value(QStringLiteral("record_date_from")), &f->recordFrom)
        || !readDate(s.value(QStringLiteral("record_date_till")), &f->recordTill)) {
        *error = QStringLiteral("Неверная дата записи");
        return false;
    }
    if (!readCodeList(s.value(QStringLiteral("payment_type")), isPaymentType, &f->paymentTypes)) {
        *error = QStringLiteral("Неверный тип платежа: ") + s.value(QStringLiteral("payment_type")).left(20);
        return false;
    }
    const InspectionScope scope = f->scope;
    // A listed inspection must be one to eight digits and, once normalised, lie within the
    // caller's scope. A single code outside it refuses the whole search as no access.
    const auto knownInspection = [&](const QString &code) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,8}$"));
        return digits.match(code).hasMatch() && inScope(scope, normaliseInspectionCode(code));
    };
    if (!readCodeList(s.value(QStringLiteral("code_inspection")), knownInspection, &f->inspections)) {
        *error = msg::noAccess();
        return false;
    }
    // Normalised only after the check, so the store receives the same form that inScope tested.
    for (QString &code : f->inspections)
        code = normaliseInspectionCode(code);
    return true;
}

// When has is false the field is empty rather than a zero sum.
QString hundredthsOrEmpty(qint64 v, bool has) { return has ? hundredthsText(v) : QString(); }

// loadPaymentDocsFromDbf(dbf, xml, paramsxml with filename): the file's
// records checked one by one; the good ones stored in one transaction.
QString loadPaymentDocsFromDbf(OpContext &ctx)
{
    // Order: parameters, base64 body, file parse, conversion to rows, one store call, then the
    // answer. A file-level parse error refuses everything, with the label in parentheses; a
    // refused record drops only itself.
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    // Decoding aborts on any invalid base64 character, and the result then converts to false.
    const auto bytes = QByteArray::fromBase64Encoding(ctx.args.value(QStringLiteral("dbf")).toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return errorAnswer(QStringLiteral("Файл платежей передан в неверном виде"));
    const QString fileName = fileLabel(p.value(QStringLiteral("filename")));
    const QDate today = QDate::currentDate();
    const PaymentFileContents file = readPaymentFile(*bytes, today.toString(Qt::ISODate));
    if (!file.error.isEmpty())
        return errorAnswer(file.error + (fileName.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(fileName)));

    const Caller &c = *ctx.caller;
    QList<PaymentDocRow> rows;
    rows.reserve(file.payments.size());
    // Every row gets the same label, today's ISO date as its record date and the caller's own
    // inspection, whatever the caller's scope; purpose is cut to 1000 characters.
    for (const CheckedPayment &cp : file.payments) {
        PaymentDocRow r;
        r.payerUnp = cp.payerUnp;
        r.docNumber = cp.docNumber;
        r.docDate = cp.docDate;
        r.receiptDate = cp.receiptDate;
        r.chargeOffDate = cp.chargeOffDate;
        r.paymentType = cp.paymentType;
        r.penalty = cp.penalty;
        r.curCode = cp.curCode;
        r.amount = cp.amount;
        r.nds = cp.nds;
        r.paymentCode = cp.paymentCode;
        r.bankCode = cp.bankCode;
        r.account = cp.account;
        r.budgetAccount = cp.budgetAccount;
        r.debitorUnp = cp.debitorUnp;
        r.purpose = cp.purpose.left(1000);
        r.fileName = fileName;
        r.recordDate = today.toString(Qt::ISODate);
        r.codeInspection = c.user.codeInspection;
        rows << r;
    }
    // skipped holds indexes into rows. rows is built in file.payments order, which the skipped
    // list below relies on.
    const PaymentImportResult stored = importPaymentDocs(rows, {c.user.id, c.user.codeInspection, ctx.op, 0, {}});

    // The record count is the checked records plus the refused ones: 10 checked and 3 refused show
    // 13, of which the store may load 8 and skip 2.
    QString info = QStringLiteral("Файл %1: записей %2.\nЗагружено платежей: %3.\nПропущено (уже загружены): %4.\nОтклонено: %5.")
                       .arg(fileName.isEmpty() ? QStringLiteral("платежей") : fileName)
                       .arg(file.payments.size() + file.refused.size())
                       .arg(stored.loaded)
                       .arg(stored.skipped.size())
                       .arg(file.refused.size());
    // At most 50 refusals are named here. With 53, lines for 50 follow and a closing line counts
    // the other 3. The refused_records list always has all of them.
    for (qsizetype i = 0; i < file.refused.size() && i < kRefusalsInMessage; ++i)
        info += QStringLiteral("\nЗапись %1: %2").arg(file.refused[i].recordNo).arg(file.refused[i].reason);
    if (file.refused.size() > kRefusalsInMessage)
        info += QStringLiteral("\n... и ещё отклонённых записей: %1").arg(file.refused.size() - kRefusalsInMessage);

    Answer a;
    a.add("error_msg", QString());
    a.add("info_msg", info);
    a.add("loaded", QString::number(stored.loaded));
    a.add("skipped", QString::number(stored.skipped.size()));
    a.add("refused", QString::number(file.refused.size()));
    pugi::xml_node list = a.root().append_child("refused_records");
    for (const RefusedRecord &r : file.refused) {
        pugi::xml_node n = list.append_child("record");
        Answer::addChild(n, "record_no", QString::number(r.recordNo));
        Answer::addChild(n, "reason", r.reason);
    }
    pugi::xml_node skipped = a.root().append_child("skipped_records");
    // Each skipped index maps back to the record number at the same position in file.payments.
    for (int i : stored.skipped)
        Answer::addChild(skipped, "record_no", QString::number(file.payments[i].recordNo));
    return a.toString();
}

void addSearchRow(pugi::xml_node n, const PaymentDocRow &d)
{
    // The written-out part is the amount less what is still free: amount 10000 and free 2500 give
    // 7500 and IS_WRITTEN_OFF "1". Both figures are integers shown through hundredthsText.
    const qint64 written = d.amount - d.free;
    Answer::addChild(n, "ID", QString::number(d.id));
    // ID and DOC_ID carry the same id, as DATE_RECEIPT and RECEIPT_DATE carry the same date, so
    // either name reads the value.
    Answer::addChild(n, "DOC_ID", QString::number(d.id));
    Answer::addChild(n, "DOC_NUMBER", d.docNumber);
    Answer::addChild(n, "UNP", d.payerUnp);
    Answer::addChild(n, "PAYMENT_CODE", d.paymentCode);
    Answer::addChild(n, "PAYMENT_SUM", hundredthsText(d.amount));
    Answer::addChild(n, "RECORD_DATE", d.recordDate);
    Answer::addChild(n, "CODE_INSPECTION", d.codeInspection);
    Answer::addChild(n, "WRITTEN_OUT_SUM", hundredthsText(written));
    Answer::addChild(n, "FILE_NAME", d.fileName);
    Answer::addChild(n, "DOC_FILL_DATE", d.docDate);
    Answer::addChild(n, "BANK_CODE_UNP", d.bankCode);
    Answer::addChild(n, "ACCOUNT", d.account);
    Answer::addChild(n, "BUDGET_ACCOUNT", d.budgetAccount);
    Answer::addChild(n, "DEBITOR_UNP", d.debitorUnp);
    // A penalty payment shows as document type "2", any other as "1".
    Answer::addChild(n, "DOCUMENT_TYPE", d.penalty ? QStringLiteral("2") : QStringLiteral("1"));
    Answer::addChild(n, "IS_WRITTEN_OFF", written > 0 ? QStringLiteral("1") : QStringLiteral("0"));
    // Code "1" shows as НДС; every other code, "2" included, shows as Акциз.
    Answer::addChild(n, "PAYMENT_TYPE", d.paymentType == QLatin1String("1") ? QStringLiteral("НДС") : QStringLiteral("Акциз"));
    Answer::addChild(n, "PAYMENT_TYPE_CODE", d.paymentType);
    Answer::addChild(n, "OSTATOK", hundredthsText(d.free));
    Answer::addChild(n, "DATE_RECEIPT", d.receiptDate);
    Answer::addChild(n, "RECEIPT_DATE", d.receiptDate);
    Answer::addChild(n, "CHARGE_OFF_DATE", d.chargeOffDate);
    Answer::addChild(n, "PA", d.pa ? QStringLiteral("1") : QStringLiteral("0"));
    Answer::addChild(n, "CUR_CODE", d.curCode);
}

// paramsxml must parse, but srchxml may be absent, in which case readSearch leaves the search
// carrying only the caller's scope.
QString searchPaymentDocs(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    const ParamDoc &s = ctx.param(QStringLiteral("srchxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    PaymentDocSearch f;
    QString error;
    if (!readSearch(s, *ctx.caller, &f, &error))
        return errorAnswer(error);
    Answer a;
    for (const PaymentDocRow &d : searchPaymentDocuments(f))
        addSearchRow(a.root().append_child("PAYMENT_DOC"), d);
    return a.toString();
}

QString deletePaymentDoc(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    bool ok = false;
    // A missing document, an id that does not parse, or an id at or below zero is refused before
    // the store is asked.
    const qint64 id = p.ok() ? p.value(QStringLiteral("payment_id")).trimmed().toLongLong(&ok) : 0;
    if (!ok || id <= 0)
        return errorAnswer(msg::badParams());
    const Caller &c = *ctx.caller;
    // The store decides the outcome against the caller's scope. Each result has its own refusal,
    // and only Done reaches the success answer.
    switch (deletePaymentDocument(id, scopeOf(c), {c.user.id, c.user.codeInspection, ctx.op, 0, {}})) {
    case DocDeletion::NotFound:
        return errorAnswer(QStringLiteral("Платежный документ не найден"));
    case DocDeletion::OtherInspection:
        return errorAnswer(msg::noAccess());
    case DocDeletion::AlreadyDeleted:
        return errorAnswer(QStringLiteral("Платежный документ уже удален"));
    case DocDeletion::Linked:
        return errorAnswer(QStringLiteral("Платежный документ закреплен за заявлениями: удаление невозможно"));
    case DocDeletion::Done:
        break;
    }
    Answer a;
    a.add("error_msg", QString());
    a.add("info_msg", QStringLiteral("Платежный документ удален"));
    return a.toString();
}

// getPaydoclist: the payments of one payer recorded in a period, each with
// the declarations it covers.
QString getPaydoclist(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    const ParamDoc &s = ctx.param(QStringLiteral("srchxml"));
    // Unlike searchPaymentDocs, both documents must parse here.
    if (!p.ok() || !s.ok())
        return errorAnswer(msg::badParams());
    PaymentDocSearch f;
    QString error;
    if (!readSearch(s, *ctx.caller, &f, &error))
        return errorAnswer(error);
    // The payer's UNP and both ends of the record period are required.
    if (f.payerUnp.isEmpty() || f.recordFrom.isEmpty() || f.recordTill.isEmpty())
        return errorAnswer(QStringLiteral("Задайте УНП и период для даты записи."));
    Answer a;
    for (const PaydocListRow &r : paymentDocsWithDeclarations(f)) {
        pugi::xml_node n = a.root().append_child("PAYDOC_LIST");
        addSearchRow(n, r.doc);
        // A payment with no declaration id above zero keeps its document fields but gets an empty
        // DECL_ID and PAY_SUM.
        const bool linked = r.declarationId > 0;
        Answer::addChild(n, "DECL_ID", linked ? QString::number(r.declarationId) : QString());
        Answer::addChild(n, "P2_REG_NUM", r.declNumber);
        Answer::addChild(n, "P1_REG_DATE", r.declRegDate);
        Answer::addChild(n, "STATUS", r.declStatus);
        Answer::addChild(n, "DECL_CURRENCY", r.declCurrency);
        Answer::addChild(n, "PAY_SUM", hundredthsOrEmpty(r.linkSum, linked));
    }
    return a.toString();
}

} // namespace

QList<OpRegistration> paymentDocOperations()
{
    // Operation names that the dispatcher looks up, each bound to its handler in this file.
    return {
        {QStringLiteral("loadPaymentDocsFromDbf"), loadPaymentDocsFromDbf},
        {QStringLiteral("searchPaymentDocs"), searchPaymentDocs},
        {QStringLiteral("deletePaymentDoc"), deletePaymentDoc},
        {QStringLiteral("getPaydoclist"), getPaydoclist},
    };
}

} // namespace velaris::server
