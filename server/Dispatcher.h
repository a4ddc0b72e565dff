#pragma once
// From an operation name and its parameter values to the answer text: the
// session check, the user_id check, the rights check and the handler.
#include "Utf8Answer.h"
#include "storage/UserStore.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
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
};

using OpHandler = std::function<QString(OpContext &)>;

struct OpRegistration {
    QString name;
    OpHandler handler;
    bool needsSession = true;
    QList<int> anyOfRights;            // empty: no right needed
    QList<int> levels;                 // empty: any inspection level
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
    Dispatcher();
    // token: the session cookie of the request, empty when none.
    DispatchResult dispatch(const QString &op, const QMap<QString, QString> &args, const QString &token,
                            const QString &clientAddress = {});
    bool isBuilt(const QString &op) const { return m_ops.contains(op); }
    QStringList builtOperations() const { return m_ops.keys(); }

private:
    void add(const OpRegistration &r) { m_ops.insert(r.name, r); }
    QMap<QString, OpRegistration> m_ops;
};

// Inspection level from the code: position of the first "00".
int inspectionLevel(const QString &code);

} // namespace velaris::server
