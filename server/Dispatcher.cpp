#include "Dispatcher.h"

#include "Sessions.h"
#include "ops/Operations.h"
#include "service/Operations.h"
#include "storage/Db.h"
#include "storage/DeclStore.h"
#include "storage/MiscStore.h"

#include <QDate>
#include <cstdio>
#include <stdexcept>

namespace velaris::server {

int inspectionLevel(const QString &code) { return inspectionLevelOf(code); }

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

const ParamDoc &OpContext::param(const QString &name)
{
    auto &slot = m_docs[name];
    if (!slot)
        slot = std::make_unique<ParamDoc>(args.value(name));
    return *slot;
}

Dispatcher::Dispatcher()
{
    // Every operation of the interface has its rights row under its own name.
    for (const TOperationDef &def : operations()) {
        const TOperationRights *row = operationRights(def.number);
        if (!row || QLatin1String(row->name) != QLatin1String(def.name))
            throw std::runtime_error(std::string("no rights row for the operation ") + def.name);
    }
    for (const auto &list : {sessionOperations(), classifierOperations(), searchOperations(), userOperations(),
                             declarationOperations(), saveOperations(), logicOperations(),
                             auditOperations(), paymentOperations(), paymentDocOperations(), acceptOperations(), decideOperations(), payerMessageOperations(),
                             fileCheckOperations()}) {
        for (const OpRegistration &r : list) {
            // A handler under a name the interface does not have could never be called.
            if (!findOperation(r.name))
                throw std::runtime_error("not an operation of the interface: " + r.name.toStdString());
            m_ops.insert(r.name, r);
        }
    }
}

namespace {

void logError(const QString &op, const char *what)
{
    // One short line a failure, whatever the message carries.
    std::fprintf(stderr, "velaris-server: %s: %.400s\n", op.toUtf8().constData(), what);
}

// A parameter that is a parameter document (not a plain value such as a
// classifier name or a signed string).
bool looksLikeXml(const QString &v)
{
    for (QChar c : v) {
        if (!c.isSpace())
            return c == QLatin1Char('<');
    }
    return false;
}

// Every user_id in any parameter, as an element or as an attribute, must
// name the session's user.
bool userIdsMatch(OpContext &ctx, qint64 userId)
{
    const QString expected = QString::number(userId);
    for (auto it = ctx.args.cbegin(); it != ctx.args.cend(); ++it) {
        if (!looksLikeXml(it.value()) || !it.value().contains(QLatin1String("user_id"), Qt::CaseInsensitive))
            continue;
        for (const QString &id : ctx.param(it.key()).valuesAndAttributes(QStringLiteral("user_id"))) {
            if (!id.trimmed().isEmpty() && id.trimmed() != expected)
                return false;
        }
    }
    return true;
}

// The targets a scoped operation names: every value of the element (or the
// plain parameter), so that a second element cannot smuggle another target in.
QStringList scopeTargets(OpContext &ctx, const TScopeRule &rule)
{
    const QString arg = QLatin1String(rule.argument);
    if (!rule.element)
        return {ctx.args.value(arg).trimmed()};
    QStringList out;
    for (const QString &v : ctx.param(arg).values(QLatin1String(rule.element)))
        out << v.trimmed();
    return out;
}

// The refusal for a target outside the caller's inspections; empty when every
// target the parameters name is within them. A missing target is left to the
// handler, which refuses it as a bad request.
QString scopeRefusal(OpContext &ctx, const TScopeRule &rule)
{
    if (rule.kind != TScopeKind::Declaration && rule.kind != TScopeKind::User && rule.kind != TScopeKind::Inspection)
        return {};
    const InspectionScope scope = scopeOf(*ctx.caller);
    for (const QString &target : scopeTargets(ctx, rule)) {
        if (target.isEmpty())
            continue;
        switch (rule.kind) {
        case TScopeKind::Declaration: {
            bool ok = false;
            const qint64 id = target.toLongLong(&ok);
            const auto code = ok ? declarationInspection(id) : std::nullopt;
            // Another inspection's declaration is answered like a missing one.
            if (!code || !inScope(scope, *code))
                return refusal::declarationNotFound(target);
            break;
        }
        case TScopeKind::User: {
            bool ok = false;
            const qint64 id = target.toLongLong(&ok);
            const auto user = ok ? findUserById(id) : std::nullopt;
            if (!user)
                return refusal::userNotFound();
            if (!inScope(scope, user->codeInspection))
                return refusal::otherInspection();
            break;
        }
        case TScopeKind::Inspection:
            if (!inScope(scope, normaliseInspectionCode(target)))
                return refusal::otherInspection();
            break;
        default:
            break;
        }
    }
    return {};
}

// A state-changing operation whose handler wrote no audit row of its own gets
// one here, once it has answered without an error: who, where, which
// operation, on what object. A handler that writes its own row does so in
// the transaction of the change.
void auditUnauditedChange(OpContext &ctx, const TOperationRights &rights, const QString &result, const Utf8Answer &utf8)
{
    const QString answer = utf8.isEmpty() ? result.left(4096) : QString();
    if (!answer.isEmpty() && !ParamDoc(answer).value(QStringLiteral("error_msg")).trimmed().isEmpty())
        return;
    AuditEntry e{ctx.caller->user.id, ctx.caller->user.codeInspection, ctx.op, 0, {}};
    const QStringList targets = rights.scope.argument ? scopeTargets(ctx, rights.scope) : QStringList();
    const QString target = targets.value(0);
    bool ok = false;
    const qint64 id = target.toLongLong(&ok);
    switch (rights.scope.kind) {
    case TScopeKind::Declaration:
        e.declarationId = ok ? id : 0;
        break;
    case TScopeKind::User:
        e.objectType = QStringLiteral("user");
        e.objectId = ok ? id : 0;
        break;
    case TScopeKind::Inspection:
        e.details = QStringLiteral("inspection=") + target.left(16);
        break;
    default:
        break;
    }
    writeAudit(e);
}

} // namespace

DispatchResult Dispatcher::dispatch(const QString &op, const QMap<QString, QString> &args, const QString &token,
                                    const QString &clientAddress)
{
    DispatchResult out;
    const TOperationRights *rights = operationRights(op);
    if (!rights) {
        out.result = errorAnswer(QStringLiteral("Операция не поддерживается сервером: ") + op.left(64));
        return out;
    }
    OpContext ctx;
    ctx.op = op;
    ctx.args = args;
    ctx.clientAddress = clientAddress;
    ctx.sessionToken = token;
    try {
        // One connection of the pool for the whole call, given back before the
        // answer is written.
        DbLease lease;
        if (rights->session) {
            const auto session = token.isEmpty() ? std::nullopt : findSession(token);
            auto user = session && !session->keyPending ? findUserById(session->userId) : std::nullopt;
            // A key sign-in works in the inspection chosen for the session.
            if (user && !session->codeInspection.isEmpty())
                user->codeInspection = session->codeInspection;
            const bool expired = user && !user->dateTill.isEmpty()
                                 && QDate::fromString(user->dateTill, Qt::ISODate) < QDate::currentDate();
            if (!user || user->status != QLatin1String("1") || expired) {
                out.result = errorAnswer(refusal::noSession());
                return out;
            }
            if (!userIdsMatch(ctx, user->id)) {
                out.result = errorAnswer(refusal::otherUserId());
                return out;
            }
            // A password handed out by the server opens nothing but its own replacement.
            if (user->mustChangePassword && op != QLatin1String("changeUserPassword")) {
                out.result = errorAnswer(refusal::passwordToChange());
                return out;
            }
            ctx.caller = Caller{*user, inspectionLevel(user->codeInspection)};
            const TRightsRefusal refused = checkRights(*rights, user->functions, ctx.caller->level);
            if (refused != TRightsRefusal::None) {
                out.result = errorAnswer(refusalText(refused, op));
                return out;
            }
            if (const QString outside = scopeRefusal(ctx, rights->scope); !outside.isEmpty()) {
                out.result = errorAnswer(outside);
                return out;
            }
        }
        const auto it = m_ops.constFind(op);
        if (it == m_ops.cend()) {
            out.result = errorAnswer(QStringLiteral("Операция не поддерживается сервером: ") + op);
            return out;
        }
        resetAuditWrites();
        out.result = it->handler(ctx);
        if (rights->changesData && auditWrites() == 0 && ctx.caller)
            auditUnauditedChange(ctx, *rights, out.result, ctx.utf8Result);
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
