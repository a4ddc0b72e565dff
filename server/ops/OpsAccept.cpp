// Acceptance of a declaration: the inspector accepts ("1" -> "2"), the chief
// approves ("2" -> "4"). The texts signed are built again here from the
// stored declaration and the decisions before, with the workstation's own
// routines (decisions/AcceptanceText.h), and every signature is checked
// against them before anything changes.
#include "DecisionVerifier.h"
#include "DeclDocument.h"
#include "KeySignIn.h"
#include "StatusTransitions.h"
#include "decisions/AcceptanceText.h"
#include "decisions/SignDocument.h"
#include "ops/Operations.h"
#include "storage/DecisionStore.h"

#include <QDate>

namespace velaris::server {

namespace {

// The operation name under which this step's decisions are stored and later looked up by
// latestDecisionText. It is also the name passed to transitionRefusal and to the audit entry, so
// renaming it would stop the chief's step from finding what the inspector signed.
const QString kOperation = QStringLiteral("acceptDocument");
// Kind numbers are stored in DecisionRecord.docKind and asked of latestDecisionText: 1 is the
// acceptance document and 2 is the notification.
constexpr int kAcceptanceKind = 1;
constexpr int kNotificationKind = 2;

QString fullName(const UserRecord &u)
{
    // simplified() trims and collapses the spaces that an empty part leaves. An empty second name
    // therefore gives "Surname Name" with no trailing space.
    return QStringList{u.surname, u.name, u.secondName}.join(QLatin1Char(' ')).simplified();
}

// getSignedDeclaration answers the text itself; an error comes as a document
// with its declaration, which is how the workstation tells the two apart.
QString signedDeclarationError(const QString &text)
{
    // errorAnswer's text is prefixed with an XML declaration in windows-1251.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>") + errorAnswer(text);
}

// The text a step of the chief embeds: what the inspector signed of that kind
// when it was accepted through this server, else the stored declaration.
QString inspectorText(const DecisionHead &head, int kind)
{
    // When latestDecisionText finds no matching record, value_or supplies the stored declaration.
    // Both kinds then yield the same text.
    return latestDecisionText(head.id, kOperation, kind, QStringLiteral("2")).value_or(head.document);
}

// getSignedDeclaration(<paramsxml><declaration_id/><signType/></paramsxml>):
// "portal" the stored declaration, "inspector" the inspector's acceptance
// document, "message" the inspector's notification.
QString getSignedDeclaration(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return signedDeclarationError(msg::badParams());
    const QString idText = p.value(QStringLiteral("declaration_id")).trimmed();
    bool ok = false;
    // A non-numeric id skips the lookup. Both "abc" and an unknown number end in
    // declarationNotFound, which echoes the id text as it came.
    const qint64 id = idText.toLongLong(&ok);
    const auto head = ok ? decisionHead(id) : std::nullopt;
    if (!head)
        return signedDeclarationError(refusal::declarationNotFound(idText));
    // An empty stored text refuses every signType here, including "inspector" and "message", which
    // would otherwise fall back to it.
    if (head->document.isEmpty())
        return signedDeclarationError(QStringLiteral("Текст заявления %1 не сохранён на сервере").arg(id));
    const QString type = p.value(QStringLiteral("signType")).trimmed();
    if (type == QLatin1String("portal"))
        return head->document;
    if (type == QLatin1String("inspector"))
        return inspectorText(*head, kAcceptanceKind);
    if (type == QLatin1String("message"))
        return inspectorText(*head, kNotificationKind);
    // An unknown kind is echoed with at most 20 characters.
    return signedDeclarationError(QStringLiteral("Неверный вид подписываемого документа: ") + type.left(20));
}

// These are the texts the server rebuilds itself; the two signatures are checked against them, not
// against what the workstation sent.
struct Expected {
    QString acceptance, notification;
};

// Maps a failed write to its refusal. Done gives an empty text, but acceptDocument calls this only
// when the outcome is not Done.
QString stepRefusal(DecisionWriteResult::Outcome outcome)
{
    switch (outcome) {
    case DecisionWriteResult::Outcome::NotFound:
        return QStringLiteral("Заявление не найдено");
    case DecisionWriteResult::Outcome::Conflict:
        return QStringLiteral("Заявление изменено другим пользователем. Обновите заявление и повторите утверждение.");
    case DecisionWriteResult::Outcome::Replayed:
        return QStringLiteral("Эта подпись уже была предъявлена.");
    case DecisionWriteResult::Outcome::NotCovered:
        return QStringLiteral("Нет прав на утверждение документов без платежей");
    case DecisionWriteResult::Outcome::Done:
        break;
    }
    return {};
}

// acceptDocument(signedxml, signature, notificationxml, notificationsignature,
// params with user_id, declaration_id, paymentdoc_id or approve and approve_date).
QString acceptDocument(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    const QString idText = p.value(QStringLiteral("declaration_id")).trimmed();
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok);
    const auto head = ok ? decisionHead(id) : std::nullopt;
    if (!head)
        return errorAnswer(refusal::declarationNotFound(idText));
    const Caller &caller = *ctx.caller;
    // Only approve = "1" selects the chief's step to "4". Any other value, or none, is the
    // inspector's step to "2".
    const bool chief = p.value(QStringLiteral("approve")).trimmed() == QLatin1String("1");
    const QString to = chief ? QStringLiteral("4") : QStringLiteral("2");
    // transitionRefusal decides from the operation, the current status, the target, the caller's
    // functions and the presentation type. A non-empty refusal stops the call before any text is
    // rebuilt.
    if (const QString refused = transitionRefusal(kOperation, head->status, to, caller.user.functions, head->presentType);
        !refused.isEmpty())
        return errorAnswer(refused);

    const QDate today = QDate::currentDate();
    const bool paper = head->presentType == QLatin1String("1");
    // The order is: 0 the acceptance text, 1 its signature, 2 the notification text, 3 its
    // signature. The signed branch reads only 1 and 3, pairing them with texts rebuilt here.
    const QString texts[4] = {ctx.args.value(QStringLiteral("signedxml")), ctx.args.value(QStringLiteral("signature")),
                              ctx.args.value(QStringLiteral("notificationxml")),
                              ctx.args.value(QStringLiteral("notificationsignature"))};
    DecisionWrite step;
    step.declarationId = id;
    // The row version read with the head goes into the write, which reports Conflict when the row
    // changed meanwhile.
    step.rowVersion = head->rowVersion;
    step.fromStatus = head->status;
    step.toStatus = to;
    // This defaults to today. Only the chief's paper step replaces it; it becomes that step's
    // accept_date.
    QDate decisionDate = today;

    // Any non-blank one of the four arguments refuses the step. The paper approval is recorded as
    // a single DecisionRecord with a date and a signer but no signed text or signature.
    if (chief && paper) {
        // On paper the chief's approval is the date the chief signed it on.
        for (const QString &t : texts) {
            if (!t.trimmed().isEmpty())
                return errorAnswer(QStringLiteral("Заявление, представленное не в электронном виде, утверждается руководителем без подписи"));
        }
        // Only yyyy-MM-dd is accepted, so a value in dd.MM.yyyy form is refused as missing.
        decisionDate = QDate::fromString(p.value(QStringLiteral("approve_date")).trimmed(), QStringLiteral("yyyy-MM-dd"));
        if (!decisionDate.isValid())
            return errorAnswer(QStringLiteral("Не задана дата подписания заявления руководителем"));
        // Today itself is allowed; only a later date is refused.
        if (decisionDate > today)
            return errorAnswer(QStringLiteral("Дата подписания не может быть больше текущей"));
        DecisionRecord d;
        d.operation = kOperation;
        d.docKind = kAcceptanceKind;
        d.signerUserId = caller.user.id;
        d.decisionDate = decisionDate.toString(Qt::ISODate);
        step.decisions << d;
    } else {
        Expected expected;
        const TAcceptanceFacts facts = AcceptanceFactsOf(head->document);
        if (!chief) {
            // On paper the inspector signs the stored declaration itself. Electronically, the text
            // is built from the facts, the inspector's full name, today and the document. The
            // server's current date enters every rebuilt text, so the workstation's text must
            // carry the same day to match.
            expected.acceptance = paper ? head->document : InspectorAcceptanceText(facts, fullName(caller.user), today, head->document);
            expected.notification = InspectorNotificationText(facts, caller.user.codeInspection, today);
        } else {
            // The chief's texts wrap what the inspector signed of each kind, as inspectorText
            // finds it.
            expected.acceptance = ChiefAcceptanceText(today, inspectorText(*head, kAcceptanceKind));
            expected.notification = ChiefNotificationText(today, inspectorText(*head, kNotificationKind));
        }
        if (texts[1].trimmed().isEmpty() || texts[3].trimmed().isEmpty())
            return errorAnswer(QStringLiteral("Решение об утверждении принимается только с подписями документа и уведомления"));
        const DecisionVerifier verifier = decisionVerifier();
        // The parts hold references to the texts and signatures, so nothing is copied. The
        // acceptance part comes first, so its failure is reported without the notification being
        // checked.
        const struct {
            int kind;
            const QString &expectedText;
            const QString &signature;
        } parts[] = {{kAcceptanceKind, expected.acceptance, texts[1]}, {kNotificationKind, expected.notification, texts[3]}};
        // The allowed skew is added to each signing time to give the moment until which that
        // signature's replay key is kept.
        const qint64 skew = signatureSettings().maxSkewSeconds;
        for (const auto &part : parts) {
            // Each signature is checked against the expected text, the caller and the step. Any
            // failure returns before recordDecisionWrite, so nothing is stored.
            const DecisionCheck c = verifier.check(
                {caller.user.id, chief ? DecisionStep::Chief : DecisionStep::Inspector,
                 part.expectedText, part.signature});
            if (!c.ok) {
                const QString what = part.kind == kAcceptanceKind ? QStringLiteral("Подпись документа об утверждении: ")
                                                                  : QStringLiteral("Подпись уведомления: ");
                return errorAnswer(what + c.message);
            }
            DecisionRecord d;
            d.operation = kOperation;
            d.docKind = part.kind;
            // The content carried in the signature is stored as the signed text. This stored text
            // is what inspectorText later returns for the chief's step.
            d.signedText = QString::fromUtf8(c.signature.content);
            d.signature = part.signature.trimmed();
            d.signerUserId = caller.user.id;
            d.signerSubject = c.signature.signer.subjectText;
            d.signerKey = c.signature.signer.keyHash;
            d.signingTime = c.signature.signingTime.toString(Qt::ISODate);
            d.decisionDate = today.toString(Qt::ISODate);
            step.decisions << d;
            // The replay key is stored as hex, with an expiry of signing time plus skew in epoch
            // seconds. A key already used makes the write end as Replayed.
            step.signatures << DecisionWrite::UsedSignature{QString::fromLatin1(c.signature.replayKey.toHex()),
                                                            c.signature.signingTime.addSecs(skew).toSecsSinceEpoch()};
        }
    }

    const QString name = caller.user.shortName();
    if (!chief) {
        // Without function 9 the write is marked as needing coverage, and it may end as
        // NotCovered.
        step.needsCoverage = !caller.has(9);
        step.columns = {{QStringLiteral("p2_inspector_name"), name}, {QStringLiteral("accept_date"), today.toString(Qt::ISODate)}};
        // The mark of section 2 names the inspector who accepted.
        step.document = withRootAttribute(head->document, "inspector_name", name);
    } else {
        // For the chief, accept_date is the paper signing date or, for the signed step, today.
        step.columns = {{QStringLiteral("p2_boss_name"), name}, {QStringLiteral("p2_boss_post"), caller.user.workPost},
                        {QStringLiteral("accept_date"), decisionDate.toString(Qt::ISODate)}};
    }
    // The status change, the decisions, the replay keys, the columns and an audit entry such as
    // "status=1->2" go to the store in one write.
    const DecisionWriteResult r = recordDecisionWrite(
        step, {caller.user.id, caller.user.codeInspection, kOperation, id, QStringLiteral("status=%1->%2").arg(head->status, to)});
    if (r.outcome != DecisionWriteResult::Outcome::Done)
        return errorAnswer(stepRefusal(r.outcome));
    // The answer carries the new status and the row version returned by the write.
    Answer a;
    a.add("error_msg", QString());
    a.add("status", to);
    a.add("row_version", QString::number(r.rowVersion));
    if (!chief) {
        a.add("p2_inspector_name", name);
        a.add("p2_inspector_post", caller.user.workPost);
    }
    return a.toString();
}

} // namespace

// Each handler is registered under the name the workstation calls.
QList<OpRegistration> acceptOperations()
{
    return {
        {QStringLiteral("getSignedDeclaration"), getSignedDeclaration},
        {QStringLiteral("acceptDocument"), acceptDocument},
    };
}

} // namespace velaris::server
