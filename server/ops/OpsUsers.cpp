// Users: the list, one user, creating, changing, deleting, locking and
// unlocking them, the own password, and the users of an inspection. The
// dispatcher has checked right 5 and that the named user or inspection is in
// the caller's inspections; what only the document says (the inspection a
// user is moved to, the functions granted) is checked here.
#include "Passwords.h"
#include "Sessions.h"
#include "ops/Operations.h"
#include "storage/AuditStore.h"
#include "storage/MiscStore.h"
#include "storage/UserStore.h"

#include <QDate>
#include <QRegularExpression>
#include <sstream>

namespace velaris::server {

namespace {

// The functions a user may be given, and the one only the central level grants.
const QList<int> &knownFunctions()
{
    // The whitelist readUserDocument checks every "function" value against; a number missing here
    // refuses the whole user document, so a newly grantable function has to be added to this list
    // first.
    static const QList<int> list = {2, 5, 6, 8, 9, 10, 11, 12, 14, 15, 16, 17, 18, 20};
    return list;
}
// reducedRatesRefusal compares whether this number is held before and after a change; it is also
// one of the known functions above.
constexpr int kReducedRatesFunction = 20;

// Falls back to the built-in constant when the setting is absent. createUser, modifyUser and
// changeUserPassword pass it to passwordRuleRefusal; createUser also hashes it as the password of
// a key-only user.
QString standardPassword()
{
    return setting(QLatin1String(kStandardPasswordSetting)).value_or(QLatin1String(kBuiltInStandardPassword));
}

// Accepts either day.month.year with dots or ISO text and returns ISO; text that parses as neither
// gives an empty string, which readUserDocument uses to tell a bad date from no date.
QString isoDate(const QString &text)
{
    const QString t = text.trimmed();
    QDate d = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
    if (!d.isValid())
        d = QDate::fromString(t, Qt::ISODate);
    return d.isValid() ? d.toString(Qt::ISODate) : QString();
}

// The reverse of isoDate for answers; an empty or unparsable stored value becomes an empty element
// rather than a missing one.
QString shownDate(const QString &iso)
{
    const QDate d = QDate::fromString(iso, Qt::ISODate);
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// Only "0" and "2" have their own labels; every other status, empty included, is shown with the
// active label.
QString statusName(const QString &status)
{
    if (status == QLatin1String("0"))
        return QStringLiteral("Удалённый");
    if (status == QLatin1String("2"))
        return QStringLiteral("Заблокированный");
    return QStringLiteral("Активный");
}

// The entry names the caller, the caller's inspection and the operation; the object is always a
// user. createUser passes 0 as the target id.
AuditEntry auditOf(const OpContext &ctx, qint64 targetId, const QString &details = {})
{
    AuditEntry e{ctx.caller->user.id, ctx.caller->user.codeInspection, ctx.op, 0, details};
    e.objectType = QStringLiteral("user");
    e.objectId = targetId;
    return e;
}

// A document that failed to parse, a missing element or non-numeric text all give 0. Callers pass
// the result to findUserById unchanged and answer "user not found" when no user comes back.
qint64 idOf(const ParamDoc &p, const char *element)
{
    bool ok = false;
    const qint64 id = p.ok() ? p.value(QString::fromLatin1(element)).trimmed().toLongLong(&ok) : 0;
    return ok ? id : 0;
}

// The user document of createUser and modifyUser read into a record; a
// Russian message in *error when a field cannot be taken.
UserRecord readUserDocument(const ParamDoc &p, QString *error)
{
    UserRecord u;
    const auto text = [&](const char *name) { return p.value(QString::fromLatin1(name)).trimmed(); };
    u.userName = text("user_name");
    u.surname = text("surname");
    u.name = text("name");
    u.secondName = text("second_name");
    u.phone = text("phone");
    u.email = text("email");
    u.workPost = text("work_post");
    u.codeInspection = normaliseInspectionCode(text("code_inspection"));
    // An absent code_type defaults to "1"; the checks below accept only "1" and "3".
    u.codeType = text("code_type").isEmpty() ? QStringLiteral("1") : text("code_type");
    // The raw text is kept so that "given but unparsable" can be refused separately from "not
    // given", since both leave dateTill empty.
    const QString till = text("date_till");
    u.dateTill = isoDate(till);
    // The first value that is not a known function number sets the error and returns at once, so
    // the name and field checks below are skipped. Repeated numbers are kept once.
    for (const QString &f : p.values(QStringLiteral("function"))) {
        bool ok = false;
        const int n = f.trimmed().toInt(&ok);
        if (!ok || !knownFunctions().contains(n)) {
            *error = QStringLiteral("Неизвестная функция пользователя: ") + f.trimmed().left(8);
            return u;
        }
        if (!u.functions.contains(n))
            u.functions << n;
    }
    // Sorted, so the comma-joined list in the audit text of createUser and modifyUser comes out in
    // ascending order whatever the document's order.
    std::sort(u.functions.begin(), u.functions.end());
    // 1 to 64 characters, with no whitespace, quotes or any of < > &.
    static const QRegularExpression loginRe(QStringLiteral("^[^\\s<>&\"']{1,64}$"));
    // The else-if chain keeps only the first failing check, in this order: name, name form,
    // surname, inspection, known inspection, type, date.
    if (u.userName.isEmpty())
        *error = QStringLiteral("Не задано имя пользователя.");
    else if (!loginRe.match(u.userName).hasMatch())
        *error = QStringLiteral("Имя пользователя в системе: до 64 знаков без пробелов, кавычек и знаков < > &.");
    else if (u.surname.isEmpty())
        *error = QStringLiteral("Не задана фамилия пользователя.");
    else if (u.codeInspection.isEmpty())
        *error = QStringLiteral("Не задана инспекция.");
    else if (!inspection(u.codeInspection))
        *error = QStringLiteral("Инспекция с кодом %1 не найдена").arg(u.codeInspection.left(8));
    else if (u.codeType != QLatin1String("1") && u.codeType != QLatin1String("3"))
        *error = QStringLiteral("Неверный тип пользователя");
    else if (!till.isEmpty() && u.dateTill.isEmpty())
        *error = QStringLiteral("Неверная дата увольнения: ") + till.left(16);
    // Runs after the chain and only when nothing has failed yet, so an earlier error is never
    // overwritten; the limit counts UTF-16 units of each field.
    for (const QString *field : {&u.surname, &u.name, &u.secondName, &u.phone, &u.email, &u.workPost}) {
        if (error->isEmpty() && field->size() > 255)
            *error = QStringLiteral("Слишком длинное значение поля пользователя");
    }
    return u;
}

// Function 20 (the reduced VAT rates) is given and taken by the central level only.
QString reducedRatesRefusal(const Caller &caller, const QList<int> &before, const QList<int> &after)
{
    // Only a change in holding the function counts. A caller below level 1 may save a user who
    // already has it as long as it stays. createUser passes an empty "before" list, so such a
    // caller cannot grant it at creation.
    if (caller.level != 1 && before.contains(kReducedRatesFunction) != after.contains(kReducedRatesFunction))
        return QStringLiteral("Функцию редактирования справочника льготных ставок НДС назначает только администратор центрального уровня");
    return {};
}

// The fields getUser and getUsers share. The password hash is never written, and stored ISO dates
// are shown as day.month.year.
void addUserElements(pugi::xml_node n, const UserRecord &u)
{
    Answer::addChild(n, "ID", QString::number(u.id));
    Answer::addChild(n, "USER_NAME", u.userName);
    Answer::addChild(n, "SURNAME", u.surname);
    Answer::addChild(n, "NAME", u.name);
    Answer::addChild(n, "SECOND_NAME", u.secondName);
    Answer::addChild(n, "PHONE", u.phone);
    Answer::addChild(n, "EMAIL", u.email);
    Answer::addChild(n, "WORK_POST", u.workPost);
    Answer::addChild(n, "CODE_INSPECTION", u.codeInspection);
    Answer::addChild(n, "STATUS", u.status);
    Answer::addChild(n, "CODE_TYPE", u.codeType);
    Answer::addChild(n, "DATE_FROM", shownDate(u.dateFrom));
    Answer::addChild(n, "DATE_TILL", shownDate(u.dateTill));
}

QString getUser(OpContext &ctx)
{
    // A missing or bad id becomes 0 through idOf and ends in the same "not found" answer as an
    // unknown id.
    const auto user = findUserById(idOf(ctx.param(QStringLiteral("paramsxml")), "id"));
    if (!user)
        return errorAnswer(refusal::userNotFound());
    // Neither the password nor its hash ever leaves the server.
    Answer a;
    a.add("error_msg", QString());
    pugi::xml_node n = a.root().append_child("user");
    addUserElements(n, *user);
    // Functions come as repeated FUNCTION elements carrying the same numbers readUserDocument
    // accepts.
    for (int f : user->functions)
        Answer::addChild(n, "FUNCTION", QString::number(f));
    return a.toString();
}

QString getUsers(OpContext &ctx)
{
    // This operation reads its filter from the parameter "xml", not "paramsxml" like the others
    // here.
    const ParamDoc &s = ctx.param(QStringLiteral("xml"));
    if (!s.ok())
        return errorAnswer(msg::badParams());
    const InspectionScope scope = scopeOf(*ctx.caller);
    const auto text = [&](const char *name) { return s.value(QString::fromLatin1(name)).trimmed(); };
    UserFilter f;
    const QString code = normaliseInspectionCode(text("code_inspection"));
    // With SLAVE_INSPECTION set to "1", inspections whose parent is the requested code also match;
    // the code "001" with it matches every inspection in scope.
    const bool slaves = text("SLAVE_INSPECTION") == QLatin1String("1");
    // Codes are taken only from inspections in the caller's scope, so an empty code yields every
    // inspection the caller may see.
    for (const InspectionRecord &r : allInspections()) {
        if (!inScope(scope, r.code))
            continue;
        // The own inspection and, when asked, the ones below it.
        if (code.isEmpty() || r.code == code || (slaves && (r.parentCode == code || code == QLatin1String("001"))))
            f.codes << r.code;
    }
    // A requested code outside the scope is refused outright, even when some of its child
    // inspections inside the scope would have matched above.
    if (!code.isEmpty() && !inScope(scope, code))
        return errorAnswer(refusal::otherInspection());
    f.userName = text("user_name");
    f.surname = text("surname");
    f.name = text("name");
    f.secondName = text("second_name");
    f.status = text("status");
    f.codeType = text("code_type");
    f.expiredOnly = text("DELETE_ADVISE") == QLatin1String("1");
    // At most 10000 users are returned for one filter.
    const QList<UserRecord> users = searchUsers(f, 10000);
    // Each inspection code is looked up once per request; a code with no record is cached with an
    // empty name so it is not looked up again.
    QHash<QString, QString> cache;
    const auto insp = [&cache](const QString &c) {
        if (!cache.contains(c)) {
            const auto r = inspection(c);
            cache.insert(c, r ? r->name : QString());
        }
        return cache.value(c);
    };
    Answer a;
    a.add("error_msg", QString());
    pugi::xml_node list = a.root().append_child("users");
    for (const UserRecord &u : users) {
        pugi::xml_node n = list.append_child("user");
        addUserElements(n, u);
        Answer::addChild(n, "NAME_INSPECTION", insp(u.codeInspection));
        Answer::addChild(n, "STATUS_NAME", statusName(u.status));
        // One element a function held, named after its number: the list's function columns.
        for (int fn : u.functions)
            Answer::addChild(n, QStringLiteral("F_%1").arg(fn).toLatin1().constData(), QStringLiteral("да"));
    }
    return a.toString();
}

QString createUser(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    QString error;
    UserRecord u = readUserDocument(p, &error);
    if (!error.isEmpty())
        return errorAnswer(error);
    if (const QString r = reducedRatesRefusal(*ctx.caller, {}, u.functions); !r.isEmpty())
        return errorAnswer(r);
    // A user name already found by findUserByName is refused; modifyUser never changes the name,
    // so this is the only uniqueness check here.
    if (findUserByName(u.userName))
        return errorAnswer(QStringLiteral("Пользователь с именем %1 уже существует").arg(u.userName));
    const QString standard = standardPassword();
    // A password element that is present, even an empty one, goes through the server's rules.
    // Without one, creation is allowed only when login_method is "1", and then the stored hash is
    // of the standard password, which login refuses.
    if (p.has(QStringLiteral("password"))) {
        const QString password = p.value(QStringLiteral("password")).trimmed();
        if (const QString r = passwordRuleRefusal(password, standard); !r.isEmpty())
            return errorAnswer(r);
        u.passwordHash = hashPassword(password);
    } else if (setting(QStringLiteral("login_method")).value_or(QString()) == QLatin1String("1")) {
        // A user who signs in with a key: the standard password, which opens no password sign-in.
        u.passwordHash = hashPassword(standard);
    } else {
        return errorAnswer(QStringLiteral("Не задан пароль."));
    }
    // New users start with status "1" and today's date as their start date.
    u.status = QStringLiteral("1");
    u.dateFrom = QDate::currentDate().toString(Qt::ISODate);
    const QStringList fns = [&] {
        QStringList out;
        for (int f : u.functions)
            out << QString::number(f);
        return out;
    }();
    insertUserAudited(u, auditOf(ctx, 0, QStringLiteral("user_name=%1 inspection=%2 functions=%3")
                                            .arg(u.userName, u.codeInspection, fns.join(u','))));
    return infoAnswer(QStringLiteral("Пользователь %1 создан").arg(u.userName));
}

QString modifyUser(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    // A user with status "0" counts as not found here, as in deleteUser and changeLock.
    const auto target = findUserById(idOf(p, "id"));
    if (!target || target->status == QLatin1String("0"))
        return errorAnswer(refusal::userNotFound());
    QString error;
    UserRecord u = readUserDocument(p, &error);
    if (!error.isEmpty())
        return errorAnswer(error);
    // The login stays: sign-in history and certificates are kept under it.
    if (u.userName != target->userName)
        return errorAnswer(QStringLiteral("Имя пользователя в системе не изменяется"));
    // The user may be moved only to an inspection the caller may see as well.
    if (!inScope(scopeOf(*ctx.caller), u.codeInspection))
        return errorAnswer(refusal::otherInspection());
    if (const QString r = reducedRatesRefusal(*ctx.caller, target->functions, u.functions); !r.isEmpty())
        return errorAnswer(r);
    // The id comes from the stored user, not from the document. passwordHash stays empty unless a
    // password was given, and the audit text gets " password" only in that case.
    u.id = target->id;
    if (p.has(QStringLiteral("password"))) {
        const QString password = p.value(QStringLiteral("password")).trimmed();
        if (const QString r = passwordRuleRefusal(password, standardPassword()); !r.isEmpty())
            return errorAnswer(r);
        u.passwordHash = hashPassword(password);
    }
    QStringList fns;
    for (int f : u.functions)
        fns << QString::number(f);
    updateUserAudited(u, auditOf(ctx, u.id, QStringLiteral("inspection=%1 functions=%2%3")
                                               .arg(u.codeInspection, fns.join(u','),
                                                    u.passwordHash.isEmpty() ? QString() : QStringLiteral(" password"))));
    return infoAnswer(QStringLiteral("Пользователь %1 изменён").arg(u.userName));
}

QString deleteUser(OpContext &ctx)
{
    const auto target = findUserById(idOf(ctx.param(QStringLiteral("paramsxml")), "id"));
    if (!target || target->status == QLatin1String("0"))
        return errorAnswer(refusal::userNotFound());
    // Deleting oneself is refused before the history check, so it never ends in self-locking
    // either.
    if (target->id == ctx.caller->user.id)
        return errorAnswer(QStringLiteral("Нельзя удалить самого себя"));
    // A user who has worked stays, locked: the audit log and the declarations name him.
    if (userHasHistory(target->id)) {
        // A user with history is set to status "2", the locked status, and the answer says so
        // instead of reporting a deletion.
        setUserStatusAudited(target->id, QStringLiteral("2"), auditOf(ctx, target->id, QStringLiteral("locked: has history")));
        return infoAnswer(QStringLiteral("Пользователь %1 работал в системе и не удаляется: он заблокирован").arg(target->userName));
    }
    eraseUserAudited(target->id, auditOf(ctx, target->id, QStringLiteral("user_name=") + target->userName));
    return infoAnswer(QStringLiteral("Пользователь %1 удалён").arg(target->userName));
}

QString getUsersForInspection(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    const InspectionScope scope = scopeOf(*ctx.caller);
    // A failed document or an empty code takes every inspection in the caller's scope; a given
    // code is used alone.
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
    // Unlike the other answers, this one carries its data as attributes of item elements under
    // RESULT, saved raw, in UTF-8 and without an XML declaration.
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("RESULT");
    for (const UserRecord &u : usersOfInspections(codes)) {
        pugi::xml_node n = root.append_child("item");
        Answer::setAttr(n, "id", QString::number(u.id));
        Answer::setAttr(n, "USER_NAME", u.userName);
        Answer::setAttr(n, "fio", u.shortName());
        Answer::setAttr(n, "code_inspection", u.codeInspection);
        Answer::setAttr(n, "status", u.status);
    }
    std::ostringstream os;
    doc.save(os, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QString::fromStdString(os.str());
}

// Shared by lockUser and unlockUser, which differ only in the id element read and the status
// written. The status is written and audited even when the user already has it.
QString changeLock(OpContext &ctx, const char *idElement, const QString &newStatus, const QString &done)
{
    const auto target = findUserById(idOf(ctx.param(QStringLiteral("paramsxml")), idElement));
    if (!target || target->status == QLatin1String("0"))
        return errorAnswer(refusal::userNotFound());
    if (target->id == ctx.caller->user.id)
        return errorAnswer(QStringLiteral("Нельзя заблокировать или разблокировать самого себя"));
    setUserStatusAudited(target->id, newStatus, auditOf(ctx, target->id));
    return infoAnswer(done);
}

// The caller's own password: the old one, and a new one by the server's
// rules. The caller's other sessions end: whoever knew the old password is out.
QString changeUserPassword(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    // Both passwords are trimmed, as in createUser and modifyUser, so spaces at either end never
    // become part of a password.
    const QString oldPassword = p.value(QStringLiteral("old_password")).trimmed();
    const QString newPassword = p.value(QStringLiteral("new_password")).trimmed();
    const UserRecord &user = ctx.caller->user;
    // The old password is checked against the hash in the caller's record for this request; a miss
    // is audited before the refusal.
    if (!verifyPassword(oldPassword, user.passwordHash)) {
        writeAudit(auditOf(ctx, user.id, QStringLiteral("password_change_failed")));
        return errorAnswer(QStringLiteral("Неверный старый пароль"));
    }
    if (const QString r = passwordRuleRefusal(newPassword, standardPassword()); !r.isEmpty())
        return errorAnswer(r);
    // The rule check runs first, so a new password that breaks the rules gets that message even
    // when it also equals the old one.
    if (newPassword == oldPassword)
        return errorAnswer(QStringLiteral("Новый пароль должен отличаться от старого"));
    changePasswordAudited(user.id, hashPassword(newPassword), auditOf(ctx, user.id));
    // The hash of the current token is passed so that this session survives while all of the
    // user's other sessions end.
    endOtherSessions(user.id, hashToken(ctx.sessionToken));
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

// The dispatcher finds handlers by these operation names, so a name here must match what the
// client sends exactly.
QList<OpRegistration> userOperations()
{
    return {
        {QStringLiteral("getUsersForInspection"), getUsersForInspection},
        {QStringLiteral("getUser"), getUser},
        {QStringLiteral("getUsers"), getUsers},
        {QStringLiteral("createUser"), createUser},
        {QStringLiteral("modifyUser"), modifyUser},
        {QStringLiteral("deleteUser"), deleteUser},
        {QStringLiteral("lockUser"), lockUser},
        {QStringLiteral("unlockUser"), unlockUser},
        {QStringLiteral("changeUserPassword"), changeUserPassword},
    };
}

} // namespace velaris::server
