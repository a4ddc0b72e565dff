// Operations on one stored declaration beside its search and loading.
#include "ops/Operations.h"
#include "storage/WorkStatusStore.h"

namespace velaris::server {

namespace {

// modifyAcceptedDocument: makes a declaration of the caller's own district the
// working one again. The dispatcher has checked right 2 and the district
// level; a viewing-only user (right 15) may not change anything.
QString modifyAcceptedDocument(OpContext &ctx)
{
    const Caller &caller = *ctx.caller;
    if (caller.has(15))
        return errorAnswer(QStringLiteral("Недостаточно прав для выполнения операции modifyAcceptedDocument"));
    const ParamDoc p(ctx.args.value(QStringLiteral("paramsxml")));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    const QString idText = p.value(QStringLiteral("declaration_id")).trimmed();
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok);
    const QString notFound = QStringLiteral("Заявление с идентификатором %1 не найдено").arg(idText.left(32));
    if (!ok)
        return errorAnswer(notFound);
    const WorkStatusResult r = makeDeclarationWorking(id, caller.user.id, caller.user.codeInspection);
    switch (r.outcome) {
    case WorkStatusResult::Outcome::NotFound:
        return errorAnswer(notFound);
    case WorkStatusResult::Outcome::WrongStatus:
        return errorAnswer(QStringLiteral("Заявление в статусе %1 нельзя сделать рабочим в районе").arg(r.status));
    case WorkStatusResult::Outcome::Changed:
        return errorAnswer(QStringLiteral("Статус заявления изменён другим пользователем. Обновите список и повторите."));
    case WorkStatusResult::Outcome::Done:
        break;
    }
    Answer a;
    a.add("declaration_id", QString::number(id));
    a.add("status", QString::fromLatin1(kWorkingStatus));
    return a.toString();
}

} // namespace

QList<OpRegistration> declarationOperations()
{
    return {
        {QStringLiteral("modifyAcceptedDocument"), modifyAcceptedDocument, true, {2}, {3}},
    };
}

} // namespace velaris::server
