// The decisions besides acceptance: rejection by the inspector ("16") and its
// confirmation by the chief ("17"), the zero rate of VAT or excise and its
// cancellation, revocation ("3"), discontinuation ("18") and "not to be
// reviewed further" ("15"). A signed decision is verified as acceptance
// verifies it: the server builds the signed text again from what it stores
// (the decline document with the workstation's own routine, the zero rate
// over the stored declaration) and compares the signed bytes with it. Every
// step goes through the transition table and lands with its decision and its
// audit row in one transaction (recordDecisionWrite).
#include "DecisionVerifier.h"
#include "DeclDocument.h"
#include "KeySignIn.h"
#include "StatusTransitions.h"
#include "common/DateText.h"
#include "decisions/AcceptanceText.h"
#include "decisions/DeclineText.h"
#include "decisions/SignDocument.h"
#include "ops/Operations.h"
#include "storage/DecisionStore.h"
#include "storage/DeclineStore.h"

#include <QDate>

namespace velaris::server {

namespace {

// Value stored in DecisionRecord::docKind when a decision concerns the declaration itself: zero
// rate acceptance and every unsigned decision built by unsignedDecision. kDeclineKind marks
// decisions over a decline document.
constexpr int kDeclarationKind = -1;
constexpr int kDeclineKind = 0;
// The limit is checked against the cleaned message in UTF-16 code units, so characters that
// CleanDeclineMessage removes do not count toward it.
constexpr qsizetype kDeclineMessageMax = 500;
// Applies to the untrimmed comment of a revocation and of a discontinuation; surrounding
// whitespace counts toward the limit.
constexpr qsizetype kCommentMax = 4000;

QString fullName(const UserRecord &u)
{
    // simplified() collapses the separators that empty parts would leave. For example, surname
    // "A", name "B" and an empty secondName join to "A B " and come out as "A B".
    return QStringList{u.surname, u.name, u.secondName}.join(QLatin1Char(' ')).simplified();
}

// Maps a failed write to the text sent back to the client. NotCovered and Done give an empty
// string; record calls this only when the outcome is not Done.
QString stepRefusal(DecisionWriteResult::Outcome outcome)
{
    switch (outcome) {
    case DecisionWriteResult::Outcome::NotFound:
        return QStringLiteral("Заявление не найдено");
    case DecisionWriteResult::Outcome::Conflict:
        return QStringLiteral("Заявление изменено другим пользователем. Обновите заявление и повторите.");
    case DecisionWriteResult::Outcome::Replayed:
        return QStringLiteral("Эта подпись уже была предъявлена.");
    case DecisionWriteResult::Outcome::NotCovered:
    case DecisionWriteResult::Outcome::Done:
        break;
    }
    return {};
}

// The declaration a request names by the element, or a refusal.
std::optional<DecisionHead> headOf(const ParamDoc &p, const char *element, QString *refused)
{
    // The id is trimmed and must parse as a whole number, so text that does not parse never
    // reaches decisionHead. The refusal quotes the trimmed text as it was sent.
    const QString idText = p.value(QLatin1String(element)).trimmed();
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok);
    auto head = ok ? decisionHead(id) : std::nullopt;
    // refused is written only on failure, so callers read it only when the optional is empty.
    if (!head)
        *refused = errorAnswer(refusal::declarationNotFound(idText));
    return head;
}

// One attribute of the root start tag of a stored declaration.
QString rootAttribute(const QString &document, const char *name)
{
    // Returns an empty string when the root tag cannot be found, the tag does not parse, or the
    // attribute is absent. Callers cannot tell these cases from an attribute that is present but
    // empty.
    qsizetype from = 0, to = 0;
    if (!DeclarationRootTag(document, &from, &to))
        return {};
    // The start tag is parsed on its own rather than with the whole document. Closing it turns
    // `<registry_document a="1">` into `<registry_document a="1"/>`, a complete document that
    // pugixml can load.
    QString tag = document.mid(from, to - from);
    if (!tag.endsWith(QLatin1String("/>"))) {
        tag.chop(1);
        tag += QLatin1String("/>");
    }
    pugi::xml_document doc;
    const QByteArray bytes = tag.toUtf8();
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8))
        return {};
    return QString::fromUtf8(doc.child("registry_document").attribute(name).value());
}

// Builds a decision with no signed text, signature or signer key. The date is passed in so that
// discontinuation can record the date the user entered instead of today.
DecisionRecord unsignedDecision(const QString &operation, const Caller &caller, const QDate &date)
{
    DecisionRecord d;
    d.operation = operation;
    d.docKind = kDeclarationKind;
    d.signerUserId = caller.user.id;
    d.decisionDate = date.toString(Qt::ISODate);
    return d;
}

// The signed decision checked against the text the server built; on success
// the decision record and the signature to mark as used are added to the step.
QString verifySigned(OpContext &ctx, DecisionStep who, const QString &operation, int kind, const QString &expected,
                     const QString &signature, DecisionWrite &step, DecisionRecord *out)
{
    const Caller &caller = *ctx.caller;
    // The verifier gets the caller's id, the step (inspector or chief), the text the server
    // expects and the signature. On failure its message is returned and neither out nor step is
    // touched.
    const DecisionCheck c = decisionVerifier().check({caller.user.id, who, expected, signature});
    if (!c.ok)
        return c.message;
    DecisionRecord d;
    d.operation = operation;
    d.docKind = kind;
    // The stored text is the content the signature covers, as the verifier returned it, not the
    // expected string passed in.
    d.signedText = QString::fromUtf8(c.signature.content);
    d.signature = signature.trimmed();
    d.signerUserId = caller.user.id;
    d.signerSubject = c.signature.signer.subjectText;
    d.signerKey = c.signature.signer.keyHash;
    d.signingTime = c.signature.signingTime.toString(Qt::ISODate);
    // The decision date is always the server's current date, whatever signing time the signature
    // carries.
    d.decisionDate = QDate::currentDate().toString(Qt::ISODate);
    *out = d;
    // Each verified signature is added to the same write with its replay key in hex. Its expiry is
    // the signing time plus the allowed clock skew, in epoch seconds. A repeat presentation is
    // reported as the Replayed outcome.
    step.signatures << DecisionWrite::UsedSignature{
        QString::fromLatin1(c.signature.replayKey.toHex()),
        c.signature.signingTime.addSecs(signatureSettings().maxSkewSeconds).toSecsSinceEpoch()};
    return {};
}

QString record(DecisionWrite &step, const Caller &caller, const QString &operation, const QString &extra = {})
{
    // The audit text has the form "status=16->17", followed by whatever the caller appends, for
    // example ";reason=1".
    const DecisionWriteResult r = recordDecisionWrite(
        step, {caller.user.id, caller.user.codeInspection, operation, step.declarationId,
               QStringLiteral("status=%1->%2").arg(step.fromStatus, step.toStatus) + extra});
    // Any outcome other than Done becomes an error answer. Only on Done does the client get the
    // new status and row version.
    if (r.outcome != DecisionWriteResult::Outcome::Done)
        return errorAnswer(stepRefusal(r.outcome));
    Answer a;
    a.add("error_msg", QString());
    a.add("status", step.toStatus);
    // The new row version is what the client must send on its next change to avoid a Conflict
    // outcome.
    a.add("row_version", QString::number(r.rowVersion));
    return a.toString();
}

// The write carries the row version read with the head. A change made by someone else in between
// is what the Conflict outcome reports.
DecisionWrite stepOf(const DecisionHead &head, const QString &to)
{
    DecisionWrite step;
    step.declarationId = head.id;
    step.rowVersion = head.rowVersion;
    step.fromStatus = head.status;
    step.toStatus = to;
    return step;
}

QString inspectionName(const QString &code)
{
    // An unknown inspection code gives an empty name rather than a refusal.
    const auto i = inspection(code);
    return i ? i->name : QString();
}

// declineDocument(signedxml, signature, params with user_id, declaration_id,
// message, decline_reason, diverter "1" the inspector's step, "2" the chief's).
QString declineDocument(OpContext &ctx)
{
    const QString op = QStringLiteral("declineDocument");
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    QString refused;
    const auto head = headOf(p, "declaration_id", &refused);
    if (!head)
        return refused;
    const Caller &caller = *ctx.caller;
    const QString diverter = p.value(QStringLiteral("diverter")).trimmed();
    // Only "1" (inspector) and "2" (chief) are accepted. Echoing left(8) bounds how much of a bad
    // value goes back into the answer.
    if (diverter != u"1" && diverter != u"2")
        return errorAnswer(QStringLiteral("Неверный шаг отклонения: ") + diverter.left(8));
    const bool chief = diverter == u"2";
    const QString to = chief ? QStringLiteral("17") : QStringLiteral("16");
    // The transition table is consulted before any content checks, so a caller without the right
    // or a declaration in the wrong status is refused first.
    if (const QString r = transitionRefusal(op, head->status, to, caller.user.functions, head->presentType); !r.isEmpty())
        return errorAnswer(r);
    const QString reason = p.value(QStringLiteral("decline_reason")).trimmed();
    // Three reason codes are accepted. The code travels into the decision, the audit text and, for
    // the inspector, the declaration's root attribute.
    if (reason != u"0" && reason != u"1" && reason != u"2")
        return errorAnswer(QStringLiteral("Неверная причина отклонения: ") + reason.left(8));
    // The chief confirms the rejection for the reason it was made for.
    const QString storedReason = rootAttribute(head->document, "decline_reason");
    // An empty stored reason skips the match. The chief's step is then accepted with whatever
    // valid reason it sends.
    if (chief && !storedReason.isEmpty() && storedReason != reason)
        return errorAnswer(QStringLiteral("Причина отклонения не совпадает с причиной, указанной инспектором"));
    // Emptiness is judged after the cleaning: a memo of removed characters only gives no reason.
    const QString message = CleanDeclineMessage(p.value(QStringLiteral("message")));
    if (message.isEmpty())
        return errorAnswer(QStringLiteral("Введите причину отклонения"));
    if (message.size() > kDeclineMessageMax)
        return errorAnswer(QStringLiteral("Максимальное количество символов 500."));
    // The expected decline document is built from the stored declaration text, so nothing can be
    // verified without it.
    if (head->document.isEmpty())
        return errorAnswer(QStringLiteral("Текст заявления %1 не сохранён на сервере").arg(head->id));

    const QDate today = QDate::currentDate();
    const QString signedXml = ctx.args.value(QStringLiteral("signedxml"));
    const QString signature = ctx.args.value(QStringLiteral("signature")).trimmed();
    // The paper path applies only to the chief's step on a declaration whose presentType is "1".
    // The inspector's step always needs a signature.
    const bool paperChief = chief && head->presentType == u"1";
    QDate declineDate = today;
    if (paperChief) {
        // On paper the chief's step carries the date the chief signed, unsigned here.
        if (!signature.isEmpty())
            return errorAnswer(QStringLiteral("Отклонение заявления, представленного не в электронном виде, подтверждается руководителем без подписи"));
        pugi::xml_document sent;
        const QByteArray bytes = signedXml.toUtf8();
        // On the paper path signedxml is the unsigned decline document itself. It must parse,
        // because the decline date is taken from it.
        if (!sent.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8))
            return errorAnswer(QStringLiteral("Документ об отклонении не читается"));
        declineDate = QDate::fromString(QString::fromUtf8(sent.child("decline_document").attribute("decline_date").value()),
                                        QStringLiteral("yyyy-MM-dd"));
        if (!declineDate.isValid())
            return errorAnswer(QStringLiteral("Не задана дата подписи руководителем"));
        // A chief's date from the past is allowed, but a date after the server's today is refused.
        if (declineDate > today)
            return errorAnswer(QStringLiteral("Дата подписания не может быть больше текущей"));
    } else if (signature.isEmpty()) {
        return errorAnswer(QStringLiteral("Решение об отклонении принимается только с подписью документа об отклонении"));
    }
    const QString region = RegionalInspectionCode(caller.user.codeInspection);
    // The facts feed DeclineDocumentText. On the paper path the date is the one the client sent,
    // so the rebuilt text carries the same date as the document being compared.
    const TDeclineFacts facts{declineDate.toString(Qt::ISODate), caller.user.codeInspection, inspectionName(region),
                              inspectionName(QStringLiteral("001")), message, fullName(caller.user)};
    // The server rebuilds the decline document from its stored declaration. An empty result means
    // the stored text could not be processed.
    const QString expected = DeclineDocumentText(head->document, facts);
    if (expected.isEmpty())
        return errorAnswer(QStringLiteral("Текст заявления %1 на сервере не читается").arg(head->id));

    DecisionWrite step = stepOf(*head, to);
    DecisionRecord d;
    if (paperChief) {
        // Without a signature, the only check is that the sent document's signed bytes equal those
        // of the server's own build. Any edit to the content makes the step fail.
        if (SignedTextBytes(signedXml) != SignedTextBytes(expected))
            return errorAnswer(QStringLiteral("Документ об отклонении не совпадает с документом, который сформировал сервер."));
        d = unsignedDecision(op, caller, declineDate);
        d.docKind = kDeclineKind;
        d.signedText = SignedText(expected);
    } else if (const QString bad = verifySigned(ctx, chief ? DecisionStep::Chief : DecisionStep::Inspector, op, kDeclineKind,
                                                expected, signature, step, &d);
               !bad.isEmpty()) {
        return errorAnswer(QStringLiteral("Подпись документа об отклонении: ") + bad);
    }
    // reasonCode and comment are set after either path, so both paper and signed decisions record
    // the reason and the cleaned message.
    d.reasonCode = reason;
    d.comment = message;
    step.decisions << d;
    // The chief's window reads the reason from the stored declaration.
    if (!chief && storedReason != reason)
        step.document = withRootAttribute(head->document, "decline_reason", reason);
    // The values are captured by copy because the closure is held in step after this function's
    // locals are gone. On the paper path signature is empty.
    const QString storedText = d.signedText;
    const qint64 id = head->id, userId = caller.user.id;
    step.alsoWrite = [id, reason, storedText, signature, userId] { storeDeclineDocument(id, reason, storedText, signature, userId); };
    return record(step, caller, op, QStringLiteral(";reason=") + reason);
}

// The reason text of the latest decline document of a declaration.
std::optional<QString> declineMessageOf(qint64 id, QString *reason)
{
    // Returns nullopt when no decline document is stored or its text does not parse. A document
    // without a decline_message attribute gives an empty message, not nullopt.
    const auto d = declineDocumentOf(id, {});
    if (!d)
        return std::nullopt;
    pugi::xml_document doc;
    const QByteArray bytes = d->text.toUtf8();
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8))
        return std::nullopt;
    // The reason is written only after the document has parsed, so on nullopt the caller's
    // variable stays as it was.
    if (reason)
        *reason = d->reason;
    return QString::fromUtf8(doc.child("decline_document").attribute("decline_message").value());
}

// getRejectMessage(params with declaration_id): message_text.
QString getRejectMessage(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    QString refused;
    const auto head = headOf(p, "declaration_id", &refused);
    if (!head)
        return refused;
    QString reason;
    // Both the message and the reason come from the latest stored decline document, not from the
    // declaration's root attribute.
    const auto message = declineMessageOf(head->id, &reason);
    if (!message)
        return errorAnswer(QStringLiteral("Причина отклонения заявления %1 не найдена").arg(head->id));
    Answer a;
    a.add("error_msg", QString());
    a.add("message_text", *message);
    a.add("decline_reason", reason);
    return a.toString();
}

// getDeclineReason(<result><id_decl/></result>): decline_reason, the reason text.
QString getDeclineReason(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    QString refused;
    const auto head = headOf(p, "id_decl", &refused);
    if (!head)
        return refused;
    // This answer has no error_msg element, and its decline_reason element carries the message
    // text, not the reason code.
    const auto message = declineMessageOf(head->id, nullptr);
    if (!message)
        return errorAnswer(QStringLiteral("Причина отклонения заявления %1 не найдена").arg(head->id));
    Answer a;
    a.add("decline_reason", *message);
    return a.toString();
}

QString zeroTypeName(const QString &type)
{
    // Any type other than "1" gets the excise wording, so callers validate the type with
    // zeroTypeOk first.
    return type == u"1" ? QStringLiteral("НДС") : QStringLiteral("акцизам");
}

bool zeroTypeOk(const QString &type) { return type == u"1" || type == u"2"; }

// acceptZeroRate(signedxml, signature, params with user_id, declaration_id,
// zero_period_date "01.MM.yyyy", zero_rate_type "1" VAT or "2" excise): the
// declaration's stored XML signed by the inspector.
QString acceptZeroRate(OpContext &ctx)
{
    const QString op = QStringLiteral("acceptZeroRate");
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    QString refused;
    const auto head = headOf(p, "declaration_id", &refused);
    if (!head)
        return refused;
    const Caller &caller = *ctx.caller;
    const QString type = p.value(QStringLiteral("zero_rate_type")).trimmed();
    if (!zeroTypeOk(type))
        return errorAnswer(QStringLiteral("Неверный вид нулевой ставки: ") + type.left(8));
    const QDate today = QDate::currentDate();
    // Both the dotted and the ISO form are read. The period must be the first day of a month, so a
    // date with day 15 is refused.
    const QDate period = ReadDateText(p.value(QStringLiteral("zero_period_date")).trimmed(), dsDotted | dsIso);
    if (!period.isValid() || period.day() != 1)
        return errorAnswer(QStringLiteral("Неверно указана дата"));
    if (period < QDate(2010, 1, 1))
        return errorAnswer(QStringLiteral("Дата не может быть меньше чем 01.01.2010"));
    // The upper bound is the first day of the current month. The current month is allowed; the
    // next one is refused.
    if (period > QDate(today.year(), today.month(), 1))
        return errorAnswer(QStringLiteral("Период представления не может быть позже текущего месяца"));
    // The admission flags are read separately from the head. A missing flags row is reported as a
    // missing declaration.
    const auto flags = zeroFlagsOf(head->id);
    if (!flags)
        return errorAnswer(refusal::declarationNotFound(QString::number(head->id)));
    // Each kind is admitted only once. Admitting the other kind while one is admitted still moves
    // to "11".
    if (type == u"1" ? flags->vat : flags->excise)
        return errorAnswer(QStringLiteral("Заявление уже принято к нулевой ставке по ") + zeroTypeName(type));
    // Excise admission also needs an excise tax base in the declaration. VAT has no such check.
    if (type == u"2" && !flags->exciseBase)
        return errorAnswer(QStringLiteral("В заявлении нет налоговой базы по акцизам"));
    const QString to = QStringLiteral("11");
    if (const QString r = transitionRefusal(op, head->status, to, caller.user.functions, head->presentType); !r.isEmpty())
        return errorAnswer(r);
    if (head->document.isEmpty())
        return errorAnswer(QStringLiteral("Текст заявления %1 не сохранён на сервере").arg(head->id));
    // The signature must cover the stored declaration exactly: head->document is passed as the
    // expected text, so the client cannot sign a different text.
    const QString signature = ctx.args.value(QStringLiteral("signature")).trimmed();
    if (signature.isEmpty())
        return errorAnswer(QStringLiteral("Нулевая ставка принимается только с подписью заявления"));
    DecisionWrite step = stepOf(*head, to);
    DecisionRecord d;
    if (const QString bad = verifySigned(ctx, DecisionStep::Inspector, op, kDeclarationKind, head->document, signature, step, &d);
        !bad.isEmpty())
        return errorAnswer(QStringLiteral("Подпись заявления: ") + bad);
    const QString periodText = period.toString(Qt::ISODate);
    // The decision records the type as its reason code and the ISO period as its comment.
    // getDeclZeroPeriod later reads the period from the columns set below.
    d.reasonCode = type;
    d.comment = periodText;
    step.decisions << d;
    const QString day = today.toString(Qt::ISODate);
    // Each type has its own flag, admission date and period columns. The admission date is the
    // server's today, not the period.
    if (type == u"1")
        step.columns = {{QStringLiteral("zero_admitted"), 1}, {QStringLiteral("accept_date"), day},
                        {QStringLiteral("zero_period_date"), periodText}};
    else
        step.columns = {{QStringLiteral("excise_admitted"), 1}, {QStringLiteral("excise_admit_date"), day},
                        {QStringLiteral("excise_period_date"), periodText}};
    return record(step, caller, op, QStringLiteral(";zero_rate_type=%1;period=%2").arg(type, periodText));
}

// cancelZeroAccept(<params><zero_rate_type/><user_id/><declaration_id/></params>):
// unsigned; the declaration returns to "9" once neither zero rate is left.
QString cancelZeroAccept(OpContext &ctx)
{
    const QString op = QStringLiteral("cancelZeroAccept");
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    QString refused;
    const auto head = headOf(p, "declaration_id", &refused);
    if (!head)
        return refused;
    const Caller &caller = *ctx.caller;
    const QString type = p.value(QStringLiteral("zero_rate_type")).trimmed();
    if (!zeroTypeOk(type))
        return errorAnswer(QStringLiteral("Неверный вид нулевой ставки: ") + type.left(8));
    const auto flags = zeroFlagsOf(head->id);
    if (!flags)
        return errorAnswer(refusal::declarationNotFound(QString::number(head->id)));
    // The target status depends on the other kind. Cancelling VAT while excise is still admitted
    // stays at "11"; cancelling the last admitted kind returns to "9".
    const bool admitted = type == u"1" ? flags->vat : flags->excise;
    const bool otherStays = type == u"1" ? flags->excise : flags->vat;
    if (!admitted)
        return errorAnswer(QStringLiteral("Заявление не принято к нулевой ставке по ") + zeroTypeName(type));
    const QString to = otherStays ? QStringLiteral("11") : QStringLiteral("9");
    if (const QString r = transitionRefusal(op, head->status, to, caller.user.functions, head->presentType); !r.isEmpty())
        return errorAnswer(r);
    DecisionWrite step = stepOf(*head, to);
    DecisionRecord d = unsignedDecision(op, caller, QDate::currentDate());
    d.reasonCode = type;
    step.decisions << d;
    // The cancelled kind's flag is set to 0, and its date and period are cleared with null values.
    // The other kind's columns stay as they are.
    if (type == u"1")
        step.columns = {{QStringLiteral("zero_admitted"), 0}, {QStringLiteral("accept_date"), QVariant()},
                        {QStringLiteral("zero_period_date"), QVariant()}};
    else
        step.columns = {{QStringLiteral("excise_admitted"), 0}, {QStringLiteral("excise_admit_date"), QVariant()},
                        {QStringLiteral("excise_period_date"), QVariant()}};
    return record(step, caller, op, QStringLiteral(";zero_rate_type=") + type);
}

// getDeclZeroPeriod(<params><type/><unp/><regNumber/><regDate/></params>, <user_id/>):
// the period of presentation the declaration was admitted for, as the text of
// result ("dd.MM.yyyy"), empty when it was not.
QString getDeclZeroPeriod(OpContext &ctx)
{
    // Reads srchXml rather than paramsxml. unp is not checked for emptiness and is passed on as
    // sent.
    const ParamDoc &s = ctx.param(QStringLiteral("srchXml"));
    if (!s.ok())
        return errorAnswer(msg::badParams());
    const QString type = s.value(QStringLiteral("type")).trimmed();
    if (!zeroTypeOk(type))
        return errorAnswer(QStringLiteral("Неверный вид нулевой ставки: ") + type.left(8));
    const QString unp = s.value(QStringLiteral("unp")).trimmed();
    const QString number = s.value(QStringLiteral("regNumber")).trimmed();
    const QDate date = ReadDateText(s.value(QStringLiteral("regDate")).trimmed(), dsDotted | dsIso);
    // The registration number and a readable registration date are both required. The date is sent
    // on in ISO form.
    if (number.isEmpty() || !date.isValid())
        return errorAnswer(QStringLiteral("Не заданы номер и дата регистрации заявления"));
    const InspectionScope scope = scopeOf(*ctx.caller);
    QString period;
    // The first period that is within the caller's inspection scope and has a non-empty date wins.
    // Rows outside the scope are skipped as if absent.
    for (const ZeroPeriod &z : zeroPeriodsOf(type, unp, number, date.toString(Qt::ISODate))) {
        if (!inScope(scope, z.codeInspection) || z.periodDate.isEmpty())
            continue;
        // The stored ISO date is shown in the day-first form, for example "2024-03-01" becomes
        // "01.03.2024".
        period = QDate::fromString(z.periodDate, Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy"));
        break;
    }
    Answer a;
    // The result is the root's text alone, with no error_msg element. An empty text means no
    // admitted period was found within scope.
    a.root().text().set(period.toUtf8().constData());
    return a.toString();
}

// revokeDocument(<search/>, params with user_id, declaration_id, comment,
// revoked_reason_code, and in the chain changeRejectStatus "0").
QString revokeDocument(OpContext &ctx)
{
    const QString op = QStringLiteral("revokeDocument");
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    QString refused;
    const auto head = headOf(p, "declaration_id", &refused);
    if (!head)
        return refused;
    const Caller &caller = *ctx.caller;
    const QString reason = p.value(QStringLiteral("revoked_reason_code")).trimmed();
    // An empty reason and a reason that revokeReasonInUse rejects get different messages. The
    // directory check is made before the transition check.
    if (reason.isEmpty())
        return errorAnswer(QStringLiteral("Выберите причину отзыва заявления"));
    if (!revokeReasonInUse(reason))
        return errorAnswer(QStringLiteral("Причины отзыва с кодом %1 нет в справочнике или она не действует").arg(reason.left(8)));
    const QString comment = p.value(QStringLiteral("comment"));
    if (comment.size() > kCommentMax)
        return errorAnswer(QStringLiteral("Примечание длиннее %1 символов").arg(kCommentMax));
    const QString chain = p.value(QStringLiteral("changeRejectStatus")).trimmed();
    // changeRejectStatus may be absent or "0". Its presence only adds ";chain" to the audit text
    // and does not change the target status.
    if (!chain.isEmpty() && chain != u"0")
        return errorAnswer(QStringLiteral("Неверное значение changeRejectStatus: ") + chain.left(8));
    const QString to = QStringLiteral("3");
    if (const QString r = transitionRefusal(op, head->status, to, caller.user.functions, head->presentType); !r.isEmpty())
        return errorAnswer(r);
    DecisionWrite step = stepOf(*head, to);
    // Revocation is unsigned and dated today, and the decision keeps the chosen reason code and
    // the raw comment.
    DecisionRecord d = unsignedDecision(op, caller, QDate::currentDate());
    d.reasonCode = reason;
    d.comment = comment;
    step.decisions << d;
    return record(step, caller, op, QStringLiteral(";reason=") + reason + (chain.isEmpty() ? QString() : QStringLiteral(";chain")));
}

// setDiscontinueReview(params with user_id, id_decl, date "dd.MM.yyyy", comment).
QString setDiscontinueReview(OpContext &ctx)
{
    const QString op = QStringLiteral("setDiscontinueReview");
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    QString refused;
    const auto head = headOf(p, "id_decl", &refused);
    if (!head)
        return refused;
    const Caller &caller = *ctx.caller;
    // An empty date gets its own message before parsing is attempted. An unreadable one gets the
    // general date message.
    const QString dateText = p.value(QStringLiteral("date")).trimmed();
    if (dateText.isEmpty())
        return errorAnswer(QStringLiteral("Дата не указана."));
    const QDate date = ReadDateText(dateText, dsDotted | dsIso);
    if (!date.isValid())
        return errorAnswer(QStringLiteral("Неверно указана дата"));
    // Only a future date is refused; any past date is accepted. The entered date, not today,
    // becomes the decision date.
    if (date > QDate::currentDate())
        return errorAnswer(QStringLiteral("Дата отзыва не может быть больше текущей"));
    const QString comment = p.value(QStringLiteral("comment"));
    if (comment.size() > kCommentMax)
        return errorAnswer(QStringLiteral("Комментарий длиннее %1 символов").arg(kCommentMax));
    const QString to = QStringLiteral("18");
    if (const QString r = transitionRefusal(op, head->status, to, caller.user.functions, head->presentType); !r.isEmpty())
        return errorAnswer(r);
    DecisionWrite step = stepOf(*head, to);
    DecisionRecord d = unsignedDecision(op, caller, date);
    d.comment = comment;
    step.decisions << d;
    // The audit text records the entered date in ISO form, whatever form the client sent.
    return record(step, caller, op, QStringLiteral(";date=") + date.toString(Qt::ISODate));
}

// setNoFurtherReview(params with id_decl, user_id).
QString setNoFurtherReview(OpContext &ctx)
{
    const QString op = QStringLiteral("setNoFurtherReview");
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    QString refused;
    const auto head = headOf(p, "id_decl", &refused);
    if (!head)
        return refused;
    const Caller &caller = *ctx.caller;
    const QString to = QStringLiteral("15");
    // This step has no content of its own, so the transition table is the only check beyond
    // finding the declaration.
    if (const QString r = transitionRefusal(op, head->status, to, caller.user.functions, head->presentType); !r.isEmpty())
        return errorAnswer(r);
    DecisionWrite step = stepOf(*head, to);
    step.decisions << unsignedDecision(op, caller, QDate::currentDate());
    return record(step, caller, op);
}

} // namespace

// Each name here matches the operation string its handler passes to transitionRefusal and to the
// audit row, so the table and the audit see the same name.
QList<OpRegistration> decideOperations()
{
    return {
        {QStringLiteral("declineDocument"), declineDocument},
        {QStringLiteral("getRejectMessage"), getRejectMessage},
        {QStringLiteral("getDeclineReason"), getDeclineReason},
        {QStringLiteral("acceptZeroRate"), acceptZeroRate},
        {QStringLiteral("cancelZeroAccept"), cancelZeroAccept},
        {QStringLiteral("getDeclZeroPeriod"), getDeclZeroPeriod},
        {QStringLiteral("revokeDocument"), revokeDocument},
        {QStringLiteral("setDiscontinueReview"), setDiscontinueReview},
        {QStringLiteral("setNoFurtherReview"), setNoFurtherReview},
    };
}

} // namespace velaris::server
