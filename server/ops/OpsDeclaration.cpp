// Operations on one stored declaration: its status and its partial changes.
#include "StatusTransitions.h"
#include "ops/Operations.h"
#include "storage/DecisionStore.h"
#include "storage/DeclStore.h"
#include "storage/DeclineStore.h"
#include "storage/WorkStatusStore.h"

#include <QDate>

namespace velaris::server {

namespace {

QString conflict() { return QStringLiteral("Заявление изменено другим пользователем. Обновите заявление."); }

// Part of a declaration: its status, as the chief's batch records it
// ("<operation><id>…</id><status>…</status></operation>"), optionally with the
// row_version the caller read, so that a change made meanwhile is not overwritten.
QString updateDeclarationPartially(OpContext &ctx)
{
    if (ctx.args.value(QStringLiteral("docnum")).trimmed() != QLatin1String("1"))
        return errorAnswer(QStringLiteral("Неверный вид документа: ") + ctx.args.value(QStringLiteral("docnum")).left(16));
    const ParamDoc &doc = ctx.param(QStringLiteral("docxml"));
    if (!doc.ok())
        return errorAnswer(msg::badParams());
    // Only what this operation can write: anything else would be lost unseen.
    for (const auto &child : doc.rootChildren()) {
        static const QStringList known = {QStringLiteral("id"), QStringLiteral("status"), QStringLiteral("row_version"),
                                          QStringLiteral("user_id")};
        if (!known.contains(child.first.toLower()))
            return errorAnswer(QStringLiteral("Неизменяемый элемент заявления: ") + child.first.left(64));
    }
    bool ok = false;
    const QString idText = doc.value(QStringLiteral("id")).trimmed();
    const qint64 id = idText.toLongLong(&ok);
    if (!ok)
        return errorAnswer(QStringLiteral("Не задан идентификатор заявления"));
    const QString status = doc.value(QStringLiteral("status")).trimmed();
    if (status.isEmpty())
        return errorAnswer(QStringLiteral("Не задан новый статус заявления"));
    std::optional<qint64> expected;
    if (doc.has(QStringLiteral("row_version"))) {
        const qint64 v = doc.value(QStringLiteral("row_version")).trimmed().toLongLong(&ok);
        if (!ok || v < 1)
            return errorAnswer(QStringLiteral("Неверная версия заявления: ") + doc.value(QStringLiteral("row_version")).left(20));
        expected = v;
    }
    const Caller &caller = *ctx.caller;
    const StatusChange r = changeDeclarationStatus(
        id, expected, status,
        [&](const DeclState &s) { return transitionRefusal(ctx.op, s.status, status, caller.user.functions, s.presentType); },
        {caller.user.id, caller.user.codeInspection, ctx.op, id, QStringLiteral("status=") + status});
    switch (r.outcome) {
    case StatusChange::Outcome::NotFound:
        return errorAnswer(QStringLiteral("Заявление с идентификатором %1 не найдено").arg(idText.left(32)));
    case StatusChange::Outcome::Conflict:
        return errorAnswer(conflict());
    case StatusChange::Outcome::Refused:
        return errorAnswer(r.refusal);
    case StatusChange::Outcome::Unchanged:
    case StatusChange::Outcome::Changed:
        break;
    }
    Answer a;
    a.add("error_msg", QString());
    a.add("status", r.state.status);
    a.add("row_version", QString::number(r.state.rowVersion));
    return a.toString();
}

// modifyAcceptedDocument: makes a declaration of the caller's own district the
// working one again. The dispatcher has checked right 2 and the district
// level; a viewing-only user (right 15) may not change anything. The return
// to review is a decision like the others: through the transition table, with
// its decision row, the declaration's version moved on and its audit row in
// one transaction.
QString modifyAcceptedDocument(OpContext &ctx)
{
    const Caller &caller = *ctx.caller;
    if (caller.has(15))
        return errorAnswer(QStringLiteral("Недостаточно прав для выполнения операции modifyAcceptedDocument"));
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    const QString idText = p.value(QStringLiteral("declaration_id")).trimmed();
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok);
    const auto head = ok ? decisionHead(id) : std::nullopt;
    // Another district's declaration is answered like a missing one.
    if (!head || head->codeInspection != caller.user.codeInspection)
        return errorAnswer(QStringLiteral("Заявление с идентификатором %1 не найдено").arg(idText.left(32)));
    if (!canBecomeWorking(head->status))
        return errorAnswer(QStringLiteral("Заявление в статусе %1 нельзя сделать рабочим в районе").arg(head->status));
    const QString to = QString::fromLatin1(kWorkingStatus);
    if (const QString r = transitionRefusal(ctx.op, head->status, to, caller.user.functions, head->presentType); !r.isEmpty())
        return errorAnswer(r);
    DecisionWrite step;
    step.declarationId = id;
    step.rowVersion = head->rowVersion;
    step.fromStatus = head->status;
    step.toStatus = to;
    step.columns = {{QStringLiteral("accept_date"), QVariant()}};
    DecisionRecord d;
    d.operation = ctx.op;
    d.docKind = -1;
    d.signerUserId = caller.user.id;
    d.decisionDate = QDate::currentDate().toString(Qt::ISODate);
    step.decisions << d;
    const DecisionWriteResult r = recordDecisionWrite(
        step, {caller.user.id, caller.user.codeInspection, ctx.op, id, QStringLiteral("status=%1->%2").arg(head->status, to)});
    if (r.outcome != DecisionWriteResult::Outcome::Done)
        return errorAnswer(QStringLiteral("Статус заявления изменён другим пользователем. Обновите список и повторите."));
    Answer a;
    a.add("declaration_id", QString::number(id));
    a.add("status", to);
    a.add("row_version", QString::number(r.rowVersion));
    return a.toString();
}

// getSignMessage: the decline document of a declaration for the refusal
// notice ("<result><id_decl>…</id_decl><decl_reason>…</decl_reason></result>").
// The dispatcher has checked that the declaration is in the caller's reach.
// The answer carries the document and the reason it was made for, so that a
// caller without the reason (an empty decl_reason) still prints the right notice.
QString getSignMessage(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    const QString idText = p.value(QStringLiteral("id_decl")).trimmed();
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok);
    if (!ok)
        return errorAnswer(QStringLiteral("Не задан идентификатор заявления"));
    const QString reason = p.value(QStringLiteral("decl_reason")).trimmed();
    const std::optional<DeclineDocument> d = declineDocumentOf(id, reason);
    if (!d)
        return errorAnswer(QStringLiteral("Документ об отклонении заявления %1 не найден").arg(idText.left(32)));
    Answer a;
    const QByteArray text = d->text.toUtf8();
    if (!a.root().append_buffer(text.constData(), size_t(text.size())))
        return errorAnswer(QStringLiteral("Документ об отклонении заявления %1 не читается").arg(idText.left(32)));
    a.add("decl_reason", d->reason);
    return a.toString();
}

} // namespace

QList<OpRegistration> declarationOperations()
{
    return {
        {QStringLiteral("updateDeclarationPartially"), updateDeclarationPartially},
        {QStringLiteral("modifyAcceptedDocument"), modifyAcceptedDocument},
        {QStringLiteral("getSignMessage"), getSignMessage},
    };
}

} // namespace velaris::server
