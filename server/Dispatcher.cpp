#include "Dispatcher.h"

#include "Sessions.h"
#include "Xml.h"
#include "ops/Operations.h"
#include "service/Operations.h"
#include "storage/Db.h"

#include <QDate>
#include <cstdio>

namespace velaris::server {

int inspectionLevel(const QString &code)
{
    if (code.isEmpty())
        return 0;
    const int pos = int(code.indexOf(QLatin1String("00")));
    if (pos < 0)
        return 3;
    if (pos == 0)
        return 1;
    if (pos == 1)
        return 2;
    return 0;
}

InspectionScope scopeOf(const Caller &caller)
{
    switch (caller.level) {
    case 1: return {InspectionScope::Kind::All, {}};
    case 2: return {InspectionScope::Kind::Prefix, caller.user.codeInspection.left(1)};
    default: return {InspectionScope::Kind::Exact, caller.user.codeInspection};
    }
}

bool inScope(const InspectionScope &scope, const QString &code)
{
    switch (scope.kind) {
    case InspectionScope::Kind::All: return true;
    case InspectionScope::Kind::Prefix: return code.startsWith(scope.value);
    case InspectionScope::Kind::Exact: return code == scope.value;
    }
    return false;
}

QString normaliseInspectionCode(const QString &code)
{
    return code == QLatin1String("1") ? QStringLiteral("001") : code;
}

Dispatcher::Dispatcher()
{
    for (const auto &list : {sessionOperations(), classifierOperations(), searchOperations(), userOperations()}) {
        for (const OpRegistration &r : list) {
            // A handler under a name the interface does not have could never be called.
            if (!findOperation(r.name))
                std::fprintf(stderr, "velaris-server: %s is not an operation of the interface\n", qPrintable(r.name));
            add(r);
        }
    }
}

namespace {

void logError(const QString &op, const char *what)
{
    std::fprintf(stderr, "velaris-server: %s: %s\n", op.toUtf8().constData(), what);
}

// Every user_id element in any parameter must name the session's user.
bool userIdsMatch(const QMap<QString, QString> &args, qint64 userId)
{
    const QString expected = QString::number(userId);
    for (const QString &v : args) {
        if (!v.contains(QLatin1String("user_id"), Qt::CaseInsensitive))
            continue;
        const ParamDoc p(v);
        if (!p.ok())
            continue;
        for (const QString &id : p.values(QStringLiteral("user_id"))) {
            if (!id.trimmed().isEmpty() && id.trimmed() != expected)
                return false;
        }
    }
    return true;
}

} // namespace

DispatchResult Dispatcher::dispatch(const QString &op, const QMap<QString, QString> &args, const QString &token,
                                    const QString &clientAddress)
{
    DispatchResult out;
    const auto it = m_ops.constFind(op);
    if (it == m_ops.cend()) {
        out.result = errorAnswer(QStringLiteral("Операция не поддерживается сервером: ") + op);
        return out;
    }
    const OpRegistration &reg = it.value();
    OpContext ctx;
    ctx.op = op;
    ctx.args = args;
    ctx.clientAddress = clientAddress;
    ctx.sessionToken = token;
    try {
        if (reg.needsSession) {
            const auto session = token.isEmpty() ? std::nullopt : findSession(token);
            auto user = session && !session->keyPending ? findUserById(session->userId) : std::nullopt;
            // A key sign-in works in the inspection chosen for the session.
            if (user && !session->codeInspection.isEmpty())
                user->codeInspection = session->codeInspection;
            const bool expired = user && !user->dateTill.isEmpty()
                                 && QDate::fromString(user->dateTill, Qt::ISODate) < QDate::currentDate();
            if (!user || user->status != QLatin1String("1") || expired) {
                out.result = errorAnswer(QStringLiteral("Сеанс работы не открыт или истёк. Войдите в программу заново."));
                return out;
            }
            if (!userIdsMatch(args, user->id)) {
                out.result = errorAnswer(QStringLiteral("Идентификатор пользователя в запросе не совпадает с пользователем сеанса"));
                return out;
            }
            Caller caller{*user, inspectionLevel(user->codeInspection)};
            if (!reg.anyOfRights.isEmpty()) {
                bool has = false;
                for (int f : reg.anyOfRights)
                    has = has || caller.has(f);
                if (!has) {
                    out.result = errorAnswer(QStringLiteral("Недостаточно прав для выполнения операции ") + op);
                    return out;
                }
            }
            if (!reg.levels.isEmpty() && !reg.levels.contains(caller.level)) {
                out.result = errorAnswer(QStringLiteral("Операция недоступна на уровне вашей инспекции: ") + op);
                return out;
            }
            ctx.caller = caller;
        }
        out.result = reg.handler(ctx);
        out.utf8Result = std::move(ctx.utf8Result);
        out.setSessionToken = ctx.newSessionToken;
    } catch (const DbError &e) {
        logError(op, e.what());
        out.result = errorAnswer(QStringLiteral("Ошибка базы данных сервера. Повторите операцию позже."));
    } catch (const std::exception &e) {
        logError(op, e.what());
        out.result = errorAnswer(QStringLiteral("Внутренняя ошибка сервера"));
    }
    return out;
}

} // namespace velaris::server
