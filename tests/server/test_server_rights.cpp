// Every operation of the interface against a real velaris-server, called by
// users of every rule shape of the rights table: without a session, with
// another user's user_id, with the caller's own rights and inspection, and
// with a target in another inspection. The answers must be exactly the
// refusals the table gives; what the table lets through must reach the
// operation (its own answer, or "not supported" for an operation not built).
#include "ServerProcess.h"
#include "service/OperationRights.h"
#include "service/Operations.h"

#include <QtTest>

using namespace velaris;
using namespace velaris::test;

namespace {

// A demo user's name, the code of its inspection, and the function numbers that are passed to
// checkRights to work out the refusal the table expects.
struct DemoUser {
    const char *name;
    const char *inspection;
    QList<int> functions;
};

// The demo users (the server's --seed-demo), one of each rule shape.
const QList<DemoUser> &demoUsers()
{
    // Users sit in inspections 101 and 501, in 100 and in 001. The function lists differ so that
    // each refusal kind the table gives is reached by some user.
    static const QList<DemoUser> users = {
        {"inspector", "101", {2, 8, 11, 12}},
        {"chief", "101", {2, 9, 10, 11, 12, 16, 18}},
        {"viewer", "101", {15}},
        {"inspector2", "501", {2, 8, 12}},
        {"admin2", "501", {5, 12}},
        {"region", "100", {12, 16}},
        {"admin", "001", {5, 12, 16, 20}},
        {"exchange", "001", {6, 12, 14}},
    };
    return users;
}

// Level 1 sees every code. Level 2 sees codes that share its first character: if 100 is level 2,
// it covers 101 but not 501. Any other level sees only its own code.
bool inScopeOf(const QString &callerCode, const QString &code)
{
    switch (inspectionLevelOf(callerCode)) {
    case 1: return true;
    case 2: return code.startsWith(callerCode.left(1));
    default: return code == callerCode;
    }
}

// This is the prefix of an operation's answer for an operation listed in the table but not built.
// Such an answer still counts as the call getting through, but it does not add the operation to
// the built set.
const QString kNotBuilt = QStringLiteral("Операция не поддерживается сервером: ");

// calls counts the probes made in one category. refused counts those that got the expected answer;
// for the allowed category, that means the call reached the operation.
struct Tally {
    int calls = 0;
    int refused = 0;
};

} // namespace

class TestServerRights : public QObject
{
    Q_OBJECT

private:
    // The server is shared by all cases: started in initTestCase and used until the object is
    // destroyed.
    ServerProcess server;
    // One signed-in client per demo user, keyed by name. They are held through unique_ptr so the
    // map never has to copy or move a client.
    std::map<QString, std::unique_ptr<TWSInterface>> clients;
    // Maps a user name to the user id that its sign-in returned.
    QHash<QString, QString> ids;
    QHash<QString, QString> declarationOf; // inspection code -> a declaration id there
    QHash<QString, QString> someUserOf;    // inspection code -> a user id there

    // The answer text of a call (also when the result is bytes).
    static QString call(TWSInterface &ws, const TOperationDef &op, const QVariantList &args)
    {
        // invoke returns a QVariant. Byte results are decoded as UTF-8 so that AnswerDoc can read
        // the error from every operation the same way.
        const QVariant v = ws.invoke(op, args);
        return op.result == TParamType::Bytes ? QString::fromUtf8(v.toByteArray()) : v.toString();
    }

    // Arguments of an operation: user_id in every parameter document, and the
    // row's target (a declaration, user or inspection) where it names one.
    static QVariantList argsFor(const TOperationDef &op, const TOperationRights &row, const QString &userId,
                                const QString &target)
    {
        // Int, bytes and bool parameters get the fixed values 1, empty and false. A string
        // parameter either carries the plain target or is a params document with user_id plus,
        // where the row names an element, the target inside it. For example, element id and target
        // 42 give <params><user_id>U</user_id><id>42</id></params>.
        QVariantList args;
        for (const TParamDef &p : op.params()) {
            switch (p.type) {
            case TParamType::Int: args << 1; break;
            case TParamType::Bytes: args << QByteArray(); break;
            case TParamType::Bool: args << false; break;
            case TParamType::String: {
                const bool isTarget = row.scope.argument && qstrcmp(row.scope.argument, p.name) == 0;
                if (isTarget && !row.scope.element) {
                    args << target;
                } else {
                    QString doc = QStringLiteral("<params><user_id>%1</user_id>").arg(userId);
                    if (isTarget)
                        doc += QStringLiteral("<%1>%2</%1>").arg(QLatin1String(row.scope.element), target);
                    args << doc + QStringLiteral("</params>");
                }
                break;
            }
            }
        }
        return args;
    }

    // A parameter that can carry a user_id (not a plain value naming the target).
    static bool hasStringParam(const TOperationDef &op, const TOperationRights &row)
    {
        // An operation whose only string parameter is the plain target has nowhere to put a
        // foreign user_id. For such operations the another-user's-id probe is skipped.
        for (const TParamDef &p : op.params()) {
            const bool plainTarget = row.scope.argument && !row.scope.element && qstrcmp(row.scope.argument, p.name) == 0;
            if (p.type == TParamType::String && !plainTarget)
                return true;
        }
        return false;
    }

    // The rights layer's refusals; any other answer means the call got through.
    static bool isRefusal(const QString &error)
    {
        // Any answer starting with one of these texts, or matching the declaration-not-found form
        // below, counts as a refusal by the rights layer.
        static const QStringList prefixes = {
            QStringLiteral("Сеанс работы не открыт"), QStringLiteral("Идентификатор пользователя в запросе"),
            QStringLiteral("Недостаточно прав"), QStringLiteral("Операция недоступна на уровне"),
            QStringLiteral("Пользователю с правом только просмотра"), QStringLiteral("Нет доступа к данным другой инспекции"),
            QStringLiteral("Пользователь не найден")};
        for (const QString &p : prefixes) {
            if (error.startsWith(p))
                return true;
        }
        // A declaration outside the caller's inspections is reported as not found rather than as
        // access denied, so that form is a refusal too.
        return error.startsWith(QStringLiteral("Заявление с идентификатором")) && error.endsWith(QStringLiteral("не найдено"));
    }

private slots:
    void initTestCase()
    {
        // 120 demo declarations are seeded. The answer of a failed start is shown through the
        // server output.
        QVERIFY2(server.start({QStringLiteral("--seed-demo"), QStringLiteral("120")}), qPrintable(server.output()));
        for (const DemoUser &u : demoUsers()) {
            const QString name = QLatin1String(u.name);
            // operator[] creates the map entry, and the client is then allocated in place before
            // signing in.
            auto &c = clients[name];
            c = std::make_unique<TWSInterface>();
            c->setURL(server.url());
            QString error;
            ids.insert(name, signIn(*c, name, server.password(name), &error));
            QVERIFY2(error.isEmpty(), qPrintable(name + QStringLiteral(": ") + error));
        }
        // A declaration of a district of each region the users sit in.
        for (const QString &code : {QStringLiteral("101"), QStringLiteral("501")}) {
            // admin searches by REGION with page size 1, so the first declaration of that region's
            // districts becomes the target for that code.
            const AnswerDoc a(clients["admin"]->searchDeclaration(
                QStringLiteral("<SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE><REGION>%1</REGION>"
                               "<PAGE_SIZE>1</PAGE_SIZE><PAGE_NUM>1</PAGE_NUM></SEARCH>").arg(code),
                QStringLiteral("<user_id>%1</user_id>").arg(ids.value(QStringLiteral("admin")))));
            declarationOf.insert(code, a.value("ID"));
            QVERIFY2(!declarationOf.value(code).isEmpty(), qPrintable(code));
        }
        // viewer's id stands for a user of 101, and inspector2's id for a user of 501, when an
        // operation targets a user.
        someUserOf.insert(QStringLiteral("101"), ids.value(QStringLiteral("viewer")));
        someUserOf.insert(QStringLiteral("501"), ids.value(QStringLiteral("inspector2")));
    }

    void everyOperation_refusedExactlyAsTheTableSays()
    {
        Tally noSession, otherUserId, noRight, otherInspection, allowed;
        QSet<QString> built;
        TWSInterface anonymous;
        anonymous.setURL(server.url());
        // viewer's id is the user_id sent without a session. It is also the foreign id sent by
        // every other user.
        const QString someone = ids.value(QStringLiteral("viewer"));

        for (const TOperationDef &op : operations()) {
            const TOperationRights *row = operationRights(op.number);
            QVERIFY(row);
            const QString name = op.qname();

            // Without a session.
            {
                // The anonymous client always targets the 101 declaration. Only the session check
                // should decide the answer here.
                const QString answer = call(anonymous, op, argsFor(op, *row, someone, declarationOf.value(QStringLiteral("101"))));
                const QString error = AnswerDoc(answer).error();
                if (row->session) {
                    ++noSession.calls;
                    QVERIFY2(error == QStringLiteral("Сеанс работы не открыт или истёк. Войдите в программу заново."),
                             qPrintable(name + QStringLiteral(": ") + answer.left(200)));
                    ++noSession.refused;
                } else {
                    // An operation that needs no session must not be refused by the rights layer
                    // at all.
                    QVERIFY2(!isRefusal(error), qPrintable(name + QStringLiteral(": ") + error));
                }
            }
            // Operations without a session are not walked per user, because every later probe
            // depends on the caller's session.
            if (!row->session)
                continue;

            for (const DemoUser &u : demoUsers()) {
                const QString user = QLatin1String(u.name);
                const QString code = QLatin1String(u.inspection);
                TWSInterface &ws = *clients[user];
                const QString uid = ids.value(user);
                const QString context = name + QStringLiteral(" as ") + user;

                // Another user's user_id.
                if (hasStringParam(op, *row)) {
                    ++otherUserId.calls;
                    // viewer would be sending its own id as someone, so it sends admin's id
                    // instead.
                    const QString other = user == QLatin1String("viewer") ? ids.value(QStringLiteral("admin")) : someone;
                    const QString error = AnswerDoc(call(ws, op, argsFor(op, *row, other, declarationOf.value(QStringLiteral("101"))))).error();
                    QVERIFY2(error == QStringLiteral("Идентификатор пользователя в запросе не совпадает с пользователем сеанса"),
                             qPrintable(context + QStringLiteral(": ") + error));
                    ++otherUserId.refused;
                }

                // The caller's own rights, with targets in two inspections
                // (for a user operation: the caller and a user of 101).
                const TRightsRefusal refusal = checkRights(*row, u.functions, inspectionLevelOf(code));
                // The expected refusal comes from the same rights table the server uses, given the
                // user's functions and the level of its inspection.
                const TScopeKind kind = row->scope.kind;
                // Operations without a scoped target get a single probe with an empty target.
                QStringList targets{QString()};
                if (kind == TScopeKind::Declaration || kind == TScopeKind::Inspection)
                    targets = {QStringLiteral("101"), QStringLiteral("501")};
                else if (kind == TScopeKind::User)
                    targets = {QStringLiteral("self"), QStringLiteral("101")};
                for (const QString &targetCode : targets) {
                    QString target;
                    bool outside = false;
                    if (kind == TScopeKind::User) {
                        target = targetCode == QLatin1String("self") ? uid : someUserOf.value(targetCode);
                        // The caller's own id is never outside. Another user is outside when their
                        // inspection is not covered by the caller's code.
                        outside = targetCode != QLatin1String("self") && !inScopeOf(code, targetCode);
                        // Locking someone else for real is no part of this walk.
                        if (targetCode != QLatin1String("self") && !outside && refusal == TRightsRefusal::None)
                            continue;
                    } else if (!targetCode.isEmpty()) {
                        // A declaration target is the declaration found for that code, and an
                        // inspection target is the code itself.
                        target = kind == TScopeKind::Declaration ? declarationOf.value(targetCode) : targetCode;
                        outside = !inScopeOf(code, targetCode);
                    }
                    const QString answer = call(ws, op, argsFor(op, *row, uid, target));
                    const QString error = AnswerDoc(answer).error();
                    // A missing right or level is expected before the inspection check. When both
                    // apply, the rights refusal text must be the answer.
                    if (refusal != TRightsRefusal::None) {
                        ++noRight.calls;
                        QVERIFY2(error == refusalText(refusal, name), qPrintable(context + QStringLiteral(": ") + error));
                        ++noRight.refused;
                    } else if (outside) {
                        ++otherInspection.calls;
                        // A declaration in another inspection must look absent, with the same text
                        // a missing id would get.
                        const QString expected = kind == TScopeKind::Declaration
                                                     ? QStringLiteral("Заявление с идентификатором %1 не найдено").arg(target)
                                                     : QStringLiteral("Нет доступа к данным другой инспекции");
                        QVERIFY2(error == expected, qPrintable(context + QStringLiteral(" -> ") + targetCode + QStringLiteral(": ") + error));
                        ++otherInspection.refused;
                    } else {
                        ++allowed.calls;
                        QVERIFY2(!isRefusal(error), qPrintable(context + QStringLiteral(": ") + error));
                        // Only an answer other than "not supported" marks the operation as built.
                        if (!error.startsWith(kNotBuilt))
                            built.insert(name);
                        ++allowed.refused; // counted as passed
                    }
                }
            }
        }
        qInfo("rights walk: %d operations, %d built with a session", kOperationCount, int(built.size()));
        qInfo("  without a session:      %d of %d calls refused", noSession.refused, noSession.calls);
        qInfo("  another user's user_id: %d of %d calls refused", otherUserId.refused, otherUserId.calls);
        qInfo("  without the right/level: %d of %d calls refused", noRight.refused, noRight.calls);
        qInfo("  from the wrong inspection: %d of %d calls refused", otherInspection.refused, otherInspection.calls);
        qInfo("  allowed by the table:   %d of %d calls reached the operation", allowed.refused, allowed.calls);
        // Allows for at most four operations that the table lets run without a session.
        QVERIFY(noSession.calls >= kOperationCount - 4);
        // Each category must have been exercised at least once; otherwise the demo users no longer
        // cover the table.
        QVERIFY(noRight.calls > 0 && otherInspection.calls > 0 && allowed.calls > 0);
        // The operations built today are all in the walk.
        for (const char *op : {"searchDeclaration", "loadFromDBById", "lockUser", "unlockUser", "getUsersForInspection",
                               "getInspections", "saveUserSettings", "getClassif"})
            QVERIFY2(built.contains(QLatin1String(op)), op);
    }

    // A user_id given as an attribute, or twice, is read like any other.
    void userIdInAnyForm_isChecked_data()
    {
        QTest::addColumn<QString>("params");
        // The attribute form carries only OTHER, with no user_id element at all.
        QTest::newRow("attribute") << "<params user_id=\"OTHER\"><setting_code>22</setting_code></params>";
        // Here the caller's own id comes first, so a check that reads only the first user_id would
        // let OTHER through.
        QTest::newRow("second element") << "<params><user_id>SELF</user_id><user_id>OTHER</user_id><setting_code>22</setting_code></params>";
        // Checks that the rights layer also finds a user_id that is nested and written in upper
        // case.
        QTest::newRow("nested, upper case") << "<params><x><USER_ID>OTHER</USER_ID></x><setting_code>22</setting_code></params>";
    }
    void userIdInAnyForm_isChecked()
    {
        QFETCH(QString, params);
        // SELF becomes inspector's own id and OTHER becomes admin's, so each row holds a foreign
        // id in some form.
        params.replace(QLatin1String("SELF"), ids.value(QStringLiteral("inspector"))).replace(QLatin1String("OTHER"), ids.value(QStringLiteral("admin")));
        QCOMPARE(AnswerDoc(clients["inspector"]->getSetting(params)).error(),
                 QStringLiteral("Идентификатор пользователя в запросе не совпадает с пользователем сеанса"));
    }

    // A second target element cannot carry another inspection's declaration past the check.
    void secondTargetElement_isChecked()
    {
        // inspector sits in 101. The first id is in scope, and the second names the 501
        // declaration.
        const QString params = QStringLiteral("<operation><user_id>%1</user_id><id>%2</id><id>%3</id></operation>")
                                   .arg(ids.value(QStringLiteral("inspector")), declarationOf.value(QStringLiteral("101")),
                                        declarationOf.value(QStringLiteral("501")));
        // The refusal must name the second, out-of-scope id, which shows that every id element is
        // checked and not just the first one.
        QCOMPARE(AnswerDoc(clients["inspector"]->loadFromDBById(1, params)).error(),
                 QStringLiteral("Заявление с идентификатором %1 не найдено").arg(declarationOf.value(QStringLiteral("501"))));
    }
};

QTEST_GUILESS_MAIN(TestServerRights)
#include "test_server_rights.moc"
