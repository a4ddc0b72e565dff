// Users of an inspection, and locking and unlocking users.
#include "ops/Operations.h"
#include "storage/MiscStore.h"
#include "storage/UserStore.h"

#include <sstream>

namespace velaris::server {

namespace {

QString getUsersForInspection(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    const InspectionScope scope = scopeOf(*ctx.caller);
    QString code = p.ok() ? normaliseInspectionCode(p.value(QStringLiteral("code_inspection")).trimmed()) : QString();
    QStringList codes;
    if (!code.isEmpty()) {
        codes << code;
    } else {
        for (const InspectionRecord &r : allInspections()) {
            if (inScope(scope, r.code))
                codes << r.code;
        }
    }
    Answer a;
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("classif");
    for (const UserRecord &u : usersOfInspections(codes)) {
        pugi::xml_node n = root.append_child("item");
        Answer::setAttr(n, "id", QString::number(u.id));
        Answer::setAttr(n, "user_name", u.userName);
        Answer::setAttr(n, "fio", u.shortName());
        Answer::setAttr(n, "code_inspection", u.codeInspection);
        Answer::setAttr(n, "status", u.status);
    }
    std::ostringstream os;
    doc.save(os, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QString::fromStdString(os.str());
}

QString changeLock(OpContext &ctx, const char *idElement, const QString &newStatus, const QString &done)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    bool ok = false;
    const qint64 id = p.ok() ? p.value(QString::fromLatin1(idElement)).trimmed().toLongLong(&ok) : 0;
    const auto target = ok ? findUserById(id) : std::nullopt;
    if (!target || target->status == QLatin1String("0"))
        return errorAnswer(refusal::userNotFound());
    if (target->id == ctx.caller->user.id)
        return errorAnswer(QStringLiteral("Нельзя заблокировать или разблокировать самого себя"));
    setUserStatusAudited(target->id, newStatus,
                         {ctx.caller->user.id, ctx.caller->user.codeInspection, ctx.op, 0,
                          QStringLiteral("user_id=%1").arg(target->id)});
    return infoAnswer(done);
}

QString lockUser(OpContext &ctx)
{
    return changeLock(ctx, "lock_user_id", QStringLiteral("2"), QStringLiteral("Пользователь заблокирован"));
}

QString unlockUser(OpContext &ctx)
{
    return changeLock(ctx, "unlock_user_id", QStringLiteral("1"), QStringLiteral("Пользователь разблокирован"));
}

} // namespace

QList<OpRegistration> userOperations()
{
    return {
        {QStringLiteral("getUsersForInspection"), getUsersForInspection},
        {QStringLiteral("lockUser"), lockUser},
        {QStringLiteral("unlockUser"), unlockUser},
    };
}

} // namespace velaris::server
