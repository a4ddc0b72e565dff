// Users of an inspection, and locking and unlocking users.
#include "Passwords.h"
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

// The caller's own password: the old one, and a new one of at least 8
// characters with a digit and a letter.
QString changeUserPassword(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    const QString oldPassword = p.value(QStringLiteral("old_password")).trimmed();
    const QString newPassword = p.value(QStringLiteral("new_password")).trimmed();
    const UserRecord &user = ctx.caller->user;
    if (!verifyPassword(oldPassword, user.passwordHash)) {
        writeAudit({user.id, user.codeInspection, QStringLiteral("password_change_failed"), 0, {}});
        return errorAnswer(QStringLiteral("Неверный старый пароль"));
    }
    if (newPassword.size() < 8)
        return errorAnswer(QStringLiteral("Длина пароля должна быть не менее 8 символов."));
    bool digit = false, letter = false;
    for (QChar c : newPassword) {
        digit = digit || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        letter = letter || c.isLetter();
    }
    if (!digit)
        return errorAnswer(QStringLiteral("Пароль должен содержать хотя бы одну цифру."));
    if (!letter)
        return errorAnswer(QStringLiteral("Пароль должен содержать хотя бы одну букву."));
    if (newPassword == oldPassword)
        return errorAnswer(QStringLiteral("Новый пароль должен отличаться от старого"));
    changePasswordAudited(user.id, hashPassword(newPassword), {user.id, user.codeInspection, ctx.op, 0, {}});
    Answer a;
    a.add("error_msg", QString());
    return a.toString();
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
        {QStringLiteral("changeUserPassword"), changeUserPassword},
    };
}

} // namespace velaris::server
