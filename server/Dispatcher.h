#pragma once
// From an operation name and its parameter values to the answer text. Every
// call goes the same way: the operation's rights row (service/OperationRights.h)
// decides whether a session is needed, the session and the user_id elements
// are checked, then the rights, the inspection level and the scope of the
// target the parameters name; only then does the handler run. Handlers do
// not check rights of their own.
#include "Utf8Answer.h"
#include "Xml.h"
#include "service/OperationRights.h"
#include "storage/UserStore.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velaris::server {

// The signed-in caller of an operation.
struct Caller {
    UserRecord user;
    int level = 0; // inspection level: 1 central, 2 regional, 3 district, 0 other
    bool has(int function) const { return user.functions.contains(function); }
};

struct OpContext {
    QString op;
    QMap<QString, QString> args;       // SOAP parameters by name
    std::optional<Caller> caller;      // set for every operation that needs a session
    QString newSessionToken;           // set by login: the transport hands it out as a cookie
    QString clientAddress;
    QString sessionToken;              // the caller's session cookie, if any (login after a key check)
    // A text answer written in UTF-8 already; when set, it is the answer and
    // the handler's return value is not used.
    Utf8Answer utf8Result;

    // A parameter read as a parameter document: parsed once, the same
    // reading for the dispatcher's checks and for the handler.
    const ParamDoc &param(const QString &name);

private:
    std::map<QString, std::unique_ptr<ParamDoc>> m_docs;
};

using OpHandler = std::function<QString(OpContext &)>;

struct OpRegistration {
    QString name;
    OpHandler handler;
};

// What the transport answers.
struct DispatchResult {
    QString result;                    // the operation's return value
    Utf8Answer utf8Result;             // or that value in UTF-8, written so by the operation
    bool fault = false;                // SOAP fault (HTTP 500) with faultText
    QString faultText;
    QString setSessionToken;           // a new session to hand out
};

class Dispatcher
{
public:
    // Throws std::runtime_error when an operation of the interface has no
    // rights row or a handler names no operation: such a server must not start.
    Dispatcher();
    // token: the session cookie of the request, empty when none.
    DispatchResult dispatch(const QString &op, const QMap<QString, QString> &args, const QString &token,
                            const QString &clientAddress = {});
    bool isBuilt(const QString &op) const { return m_ops.contains(op); }
    QStringList builtOperations() const { return m_ops.keys(); }

private:
    QMap<QString, OpRegistration> m_ops;
};

// Inspection level from the code: position of the first "00".
int inspectionLevel(const QString &code);

// Texts of the refusals before a handler runs.
namespace refusal {
inline QString noSession() { return QStringLiteral("Сеанс работы не открыт или истёк. Войдите в программу заново."); }
inline QString otherUserId() { return QStringLiteral("Идентификатор пользователя в запросе не совпадает с пользователем сеанса"); }
inline QString declarationNotFound(const QString &id) { return QStringLiteral("Заявление с идентификатором %1 не найдено").arg(id.left(32)); }
inline QString userNotFound() { return QStringLiteral("Пользователь не найден"); }
inline QString otherInspection() { return QStringLiteral("Нет доступа к данным другой инспекции"); }
inline QString passwordToChange()
{
    return QStringLiteral("Пароль, выданный при создании пользователя, нужно сменить: Файл - Изменить пароль.");
}
} // namespace refusal

} // namespace velaris::server
