// The user operations of a real velaris-server: administrators of every
// level and users without the right, each against users inside and outside
// their inspections; the own password; the audit log they leave, which the
// server's own database user cannot change.
#include "ServerProcess.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace velaris;
using namespace velaris::test;

namespace {

// Builds the params document that createUser and modifyUser take. An empty id leaves out the id
// element, which is how a create differs from a modify. An empty password leaves out the password
// element: on a modify the old password stays (userLife), and on a create the server refuses with
// "Не задан пароль." Only the password is HTML-escaped, so the login and code must already be
// XML-safe. The default password is the same literal that password() returns for users in madeIds.
QString userDoc(const QString &callerId, const QString &login, const QString &code, const QList<int> &functions,
                const QString &password = QStringLiteral("Пароль-123"), const QString &id = {})
{
    // The caller's id goes into user_id, and the server compares it with the session's own user,
    // as the otherId rows of the refusal table show.
    QString doc = QStringLiteral("<params><user_id>%1</user_id><code_type>1</code_type><id_node>01</id_node><status>1</status>").arg(callerId);
    if (!id.isEmpty())
        doc += QStringLiteral("<id>%1</id>").arg(id);
    doc += QStringLiteral("<user_name>%1</user_name>").arg(login);
    if (!password.isEmpty())
        doc += QStringLiteral("<password>%1</password>").arg(password.toHtmlEscaped());
    doc += QStringLiteral("<surname>Тестов</surname><name>Тест</name><second_name>Тестович</second_name>"
                          "<phone>123</phone><email>t@example.org</email><work_post>Инспектор</work_post>"
                          "<code_inspection>%1</code_inspection>").arg(code);
    // Each function becomes its own element in list order, and an empty list sends none. For
    // example {2, 20} gives <function>2</function><function>20</function>.
    for (int f : functions)
        doc += QStringLiteral("<function>%1</function>").arg(f);
    return doc + QStringLiteral("</params>");
}

// The element name is used as both the opening and the closing tag through %2. For example,
// idParams("7", "lock_user_id", "42") gives
// <params><user_id>7</user_id><lock_user_id>42</lock_user_id></params>.
QString idParams(const QString &callerId, const char *element, const QString &id)
{
    return QStringLiteral("<params><user_id>%1</user_id><%2>%3</%2></params>").arg(callerId, QLatin1String(element), id);
}

} // namespace

class TestServerUsers : public QObject
{
    Q_OBJECT

private:
    // One server process serves every test slot, so created users and audit rows pile up across
    // slots, and later checks must allow for earlier rows.
    ServerProcess server;
    // Created only after the server has started, since it signs the demo users in against it.
    std::unique_ptr<SignedInClients> clients;
    // Users made by the tests themselves, with the password they were given.
    std::map<QString, std::unique_ptr<TWSInterface>> made;
    // Maps a login to the id returned by signIn. Being listed here also tells password() that the
    // user carries userDoc's default password.
    QHash<QString, QString> madeIds;

    // Sessions in made are looked up first; any other login falls through to clients. The
    // unique_ptr keeps the returned reference valid when the map grows.
    TWSInterface &as(const QString &user)
    {
        const auto it = made.find(user);
        return it != made.end() ? *it->second : clients->as(user);
    }
    QString id(const QString &user)
    {
        as(user);
        // Ids in madeIds come before demo ids. A login in neither gives an empty QString, because
        // QHash::value returns a default-constructed value.
        return madeIds.contains(user) ? madeIds.value(user) : clients->ids.value(user);
    }
    QString password(const QString &user) const
    {
        // Users made here were all given userDoc's default password; demo users get theirs from
        // the server process.
        return madeIds.contains(user) ? QStringLiteral("Пароль-123") : server.password(user);
    }

    // The user as the central administrator reads it.
    QString userText(const QString &userId)
    {
        // The text is always read through the central administrator's session. Tests compare it
        // verbatim before and after, so a change to any field shows up.
        return as(QStringLiteral("admin")).getUser(QStringLiteral("<search/>"), idParams(id(QStringLiteral("admin")), "id", userId));
    }

    // A new user made by the central administrator; its id.
    QString create(const QString &login, const QString &code, const QList<int> &functions)
    {
        // The same document goes in both arguments. A failure is only warned about, so callers see
        // it as an empty returned id.
        const AnswerDoc a(as(QStringLiteral("admin")).createUser(userDoc(id(QStringLiteral("admin")), login, code, functions),
                                                              userDoc(id(QStringLiteral("admin")), login, code, functions)));
        if (!a.error().isEmpty())
            qWarning("%s", qPrintable(a.error()));
        return userIdByName(login);
    }

    // The USER_NAME filter matches from the start of the name, regardless of case (userLife relies
    // on this). So "f1" may also list "f10", and the loop keeps only the exact login. Returns
    // empty when no user has that login.
    QString userIdByName(const QString &login)
    {
        const AnswerDoc list(as(QStringLiteral("admin")).getUsers(
            QStringLiteral("<search><USER_NAME>%1</USER_NAME></search>").arg(login),
            QStringLiteral("<params><user_id>%1</user_id></params>").arg(id(QStringLiteral("admin")))));
        for (pugi::xml_node u : list.node("users").children("user")) {
            if (QString::fromUtf8(u.child("USER_NAME").text().get()) == login)
                return QString::fromUtf8(u.child("ID").text().get());
        }
        return {};
    }

    int auditRows(const QString &action)
    {
        // An empty action sends an empty CODE_ACTION element; the tests use that to count the
        // whole log. The page size caps the count, which is why the refusal test checks it stays
        // below 5000.
        const AnswerDoc a(as(QStringLiteral("admin")).searchAdmAudit(
            QStringLiteral("<search><CODE_ACTION>%1</CODE_ACTION><PAGE_SIZE>5000</PAGE_SIZE></search>").arg(action),
            QStringLiteral("<params><user_id>%1</user_id></params>").arg(id(QStringLiteral("admin")))));
        // Counts the row children by walking the range, since pugi gives no size for a child
        // range.
        return int(std::distance(a.node("userAudit").children("row").begin(), a.node("userAudit").children("row").end()));
    }

private slots:
    void initTestCase()
    {
        // On a failed start the server's output becomes the failure message. No session can be
        // opened before this succeeds.
        QVERIFY2(server.start({QStringLiteral("--seed-demo"), QStringLiteral("400")}), qPrintable(server.output()));
        clients = std::make_unique<SignedInClients>(server);
        // A regional administrator, made through the operation itself.
        const AnswerDoc answer(as(QStringLiteral("admin")).createUser(
            QString(), userDoc(id(QStringLiteral("admin")), QStringLiteral("regadmin"), QStringLiteral("100"), {5})));
        QCOMPARE(answer.error(), QString());
        auto ws = std::make_unique<TWSInterface>();
        ws->setURL(server.url());
        // signIn needs the interface before it is moved into made, so the id is stored first.
        madeIds.insert(QStringLiteral("regadmin"), signIn(*ws, QStringLiteral("regadmin"), QStringLiteral("Пароль-123")));
        this->made.emplace(QStringLiteral("regadmin"), std::move(ws));
        // The id now resolves through madeIds, proving the sign-in returned one.
        QVERIFY(!id(QStringLiteral("regadmin")).isEmpty());
    }

    // Every user operation by a caller who may not act on the target: nothing changes.
    void userOperations_refusedAndNothingChanged_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("target"); // a demo user
        // True when the caller puts another user's id into user_id instead of its own.
        QTest::addColumn<bool>("otherUserId");
        QTest::addColumn<QString>("refusal");
        // Ends with a space because the server appends the operation name. The check below builds,
        // for example, "Недостаточно прав для выполнения операции modifyUser".
        const QString noRight = QStringLiteral("Недостаточно прав для выполнения операции ");
        const QString otherInsp = QStringLiteral("Нет доступа к данным другой инспекции");
        const QString otherId = QStringLiteral("Идентификатор пользователя в запросе не совпадает с пользователем сеанса");
        QTest::newRow("inspector without right 5, own inspection") << "inspector" << "viewer" << false << noRight;
        QTest::newRow("chief without right 5") << "chief" << "inspector" << false << noRight;
        QTest::newRow("region without right 5, own region") << "region" << "inspector" << false << noRight;
        QTest::newRow("district admin, other inspection") << "admin2" << "inspector" << false << otherInsp;
        QTest::newRow("district admin, central user") << "admin2" << "exchange" << false << otherInsp;
        QTest::newRow("regional admin, other region") << "regadmin" << "inspector2" << false << otherInsp;
        QTest::newRow("regional admin, central user") << "regadmin" << "exchange" << false << otherInsp;
        // Impersonation is refused even for the central administrator, who may act on any user.
        QTest::newRow("central admin under another's user_id") << "admin" << "inspector" << true << otherId;
        QTest::newRow("district admin under the central one's user_id") << "admin2" << "inspector2" << true << otherId;
    }

    void userOperations_refusedAndNothingChanged()
    {
        QFETCH(QString, caller);
        QFETCH(QString, target);
        QFETCH(bool, otherUserId);
        QFETCH(QString, refusal);
        TWSInterface &ws = as(caller);
        // The central administrator impersonates chief, and every other caller impersonates admin.
        // For example, admin2 sends admin's id.
        const QString uid = otherUserId ? (caller == QLatin1String("admin") ? id(QStringLiteral("chief")) : id(QStringLiteral("admin")))
                                        : id(caller);
        const QString targetId = id(target);
        // Snapshots of the target and of the whole log taken before any call; after all six calls
        // both must be unchanged.
        const QString before = userText(targetId);
        const int auditBefore = auditRows(QString());
        QVERIFY(auditBefore < 5000); // one page holds the whole log
        // The target's own inspection code is reused, so the refusal comes from the caller's
        // rights or scope and not from an unknown inspection.
        const QString targetCode = AnswerDoc(before).value("CODE_INSPECTION");

        struct Call {
            const char *op;
            std::function<QString()> run;
        };
        // Each call is a lambda run later by the loop, capturing by reference. Each of the six
        // must get the same refusal text, with the operation name appended for noRight.
        const QList<Call> calls = {
            {"getUser", [&] { return ws.getUser(QStringLiteral("<search/>"), idParams(uid, "id", targetId)); }},
            {"modifyUser", [&] {
                 // Tries to add functions 2, 5 and 16 and to set a new password. Had any of it
                 // applied, the text comparison or the sign-in with the old password below would
                 // fail.
                 const QString doc = userDoc(uid, target, targetCode, {2, 5, 16}, QStringLiteral("Взлом-12345"), targetId);
                 return ws.modifyUser(doc, doc);
             }},
            {"deleteUser", [&] { return ws.deleteUser(QStringLiteral("<search/>"), idParams(uid, "id", targetId)); }},
            {"lockUser", [&] { return ws.lockUser(idParams(uid, "lock_user_id", targetId)); }},
            {"unlockUser", [&] { return ws.unlockUser(idParams(uid, "unlock_user_id", targetId)); }},
            {"createUser", [&] {
                 // Tries to create a user named intruder with right 5 in the target's inspection;
                 // the name lookup below must still find nothing.
                 const QString doc = userDoc(uid, QStringLiteral("intruder"), targetCode, {5});
                 return ws.createUser(doc, doc);
             }},
        };
        for (const Call &c : calls) {
            const QString error = AnswerDoc(c.run()).error();
            // Only refusals ending in a space take the operation name, so otherInsp and otherId
            // are compared as they stand.
            const QString expected = refusal.endsWith(QLatin1Char(' ')) ? refusal + QLatin1String(c.op) : refusal;
            QVERIFY2(error == expected, qPrintable(QLatin1String(c.op) + QStringLiteral(": ") + error));
        }
        // The getUsers list of a caller without the right is refused too; with it, it stays in scope.
        const AnswerDoc list(ws.getUsers(QStringLiteral("<search/>"), QStringLiteral("<params><user_id>%1</user_id></params>").arg(uid)));
        // Impersonating callers and callers without right 5 get an error for the list. A scope
        // refusal comes from a caller who holds the right, so the list works but must leave the
        // target out.
        if (otherUserId || refusal.startsWith(QStringLiteral("Недостаточно"))) {
            QVERIFY(!list.error().isEmpty());
        } else {
            for (pugi::xml_node u : list.node("users").children("user"))
                QVERIFY(QString::fromUtf8(u.child("ID").text().get()) != targetId);
        }
        QCOMPARE(userText(targetId), before);
        QCOMPARE(userIdByName(QStringLiteral("intruder")), QString());
        // The refusals change nothing, so they leave no row either.
        QCOMPARE(auditRows(QString()), auditBefore);
        // The target can still sign in and work.
        TWSInterface check;
        check.setURL(server.url());
        // A fresh session signing in with the old password shows the password, lock and delete
        // calls did nothing.
        QVERIFY(!signIn(check, target, password(target)).isEmpty());
    }

    // A user's whole life: created with rights, read without any password,
    // changed, locked (the next call refused), unlocked, deleted.
    void userLife()
    {
        const QString admin = id(QStringLiteral("admin"));
        TWSInterface &ws = as(QStringLiteral("admin"));
        const QString doc = userDoc(admin, QStringLiteral("petrov"), QStringLiteral("101"), {2, 12, 16});
        // The same document is sent twice: the first creates the user and the second is refused as
        // a duplicate.
        QCOMPARE(AnswerDoc(ws.createUser(doc, doc)).value("info_msg"), QStringLiteral("Пользователь petrov создан"));
        QCOMPARE(AnswerDoc(ws.createUser(doc, doc)).error(), QStringLiteral("Пользователь с именем petrov уже существует"));
        const QString uid = userIdByName(QStringLiteral("petrov"));
        QVERIFY(!uid.isEmpty());
        // Names match from their start without regard to case, Cyrillic too.
        const AnswerDoc bySurname(ws.getUsers(QStringLiteral("<search><SURNAME>тЕСТ</SURNAME><USER_NAME>PET</USER_NAME></search>"),
                                              QStringLiteral("<params><user_id>%1</user_id></params>").arg(admin)));
        QCOMPARE(bySurname.value("ID"), uid);

        const QString text = userText(uid);
        const AnswerDoc user(text);
        // The read must carry no password field (checked ignoring case) and no pbkdf2 text.
        QVERIFY2(!text.contains(QStringLiteral("PASSWORD"), Qt::CaseInsensitive) && !text.contains(QStringLiteral("pbkdf2")),
                 qPrintable(text));
        QCOMPARE(user.value("USER_NAME"), QStringLiteral("petrov"));
        QCOMPARE(user.value("STATUS"), QStringLiteral("1"));
        QStringList functions;
        for (pugi::xml_node f : user.node("user").children("FUNCTION"))
            functions << QString::fromUtf8(f.text().get());
        // Functions come back in the order they were granted.
        QCOMPARE(functions, QStringList({QStringLiteral("2"), QStringLiteral("12"), QStringLiteral("16")}));

        TWSInterface petrov;
        petrov.setURL(server.url());
        // The id signIn returns must equal the one found by name.
        const QString petrovId = signIn(petrov, QStringLiteral("petrov"), QStringLiteral("Пароль-123"));
        QCOMPARE(petrovId, uid);
        const QString ownSettings = QStringLiteral("<params><user_id>%1</user_id></params>").arg(uid);
        QCOMPARE(AnswerDoc(petrov.getUserSettings(ownSettings)).error(), QString());

        // Changed without a password: the old one still opens.
        const QString changed = userDoc(admin, QStringLiteral("petrov"), QStringLiteral("102"), {2, 12}, QString(), uid);
        QCOMPARE(AnswerDoc(ws.modifyUser(changed, changed)).error(), QString());
        QCOMPARE(AnswerDoc(userText(uid)).value("CODE_INSPECTION"), QStringLiteral("102"));
        // The login itself stays.
        const QString renamed = userDoc(admin, QStringLiteral("petrov2"), QStringLiteral("102"), {2}, QString(), uid);
        // The id names the user and the login differs, so the server refuses instead of renaming.
        QCOMPARE(AnswerDoc(ws.modifyUser(renamed, renamed)).error(), QStringLiteral("Имя пользователя в системе не изменяется"));

        // Locking also ends petrov's open session: his next call is told the session expired.
        QCOMPARE(AnswerDoc(ws.lockUser(idParams(admin, "lock_user_id", uid))).value("info_msg"), QStringLiteral("Пользователь заблокирован"));
        QCOMPARE(AnswerDoc(petrov.getUserSettings(ownSettings)).error(),
                 QStringLiteral("Сеанс работы не открыт или истёк. Войдите в программу заново."));
        TWSInterface again;
        again.setURL(server.url());
        QString error;
        // The error out-parameter receives the lock message, while the returned id is empty.
        QVERIFY(signIn(again, QStringLiteral("petrov"), QStringLiteral("Пароль-123"), &error).isEmpty());
        QCOMPARE(error, QStringLiteral("Пользователь заблокирован. Обратитесь к администратору."));
        QCOMPARE(AnswerDoc(ws.unlockUser(idParams(admin, "unlock_user_id", uid))).error(), QString());
        // The same interface that was refused before now signs in after the unlock.
        QCOMPARE(signIn(again, QStringLiteral("petrov"), QStringLiteral("Пароль-123")), uid);

        // He has signed in: deleting keeps him, locked.
        QVERIFY(AnswerDoc(ws.deleteUser(QStringLiteral("<search/>"), idParams(admin, "id", uid))).value("info_msg").contains(QStringLiteral("заблокирован")));
        QCOMPARE(AnswerDoc(userText(uid)).value("STATUS"), QStringLiteral("2"));
        // A user who never worked is erased.
        const QString fresh = create(QStringLiteral("fresh"), QStringLiteral("101"), {2});
        QVERIFY(!fresh.isEmpty());
        // fresh never signed in, so this delete erases the record and a later read finds no user.
        QCOMPARE(AnswerDoc(ws.deleteUser(QStringLiteral("<search/>"), idParams(admin, "id", fresh))).value("info_msg"),
                 QStringLiteral("Пользователь fresh удалён"));
        QCOMPARE(AnswerDoc(userText(fresh)).error(), QStringLiteral("Пользователь не найден"));
        // Deleting one's own record is refused before anything else.
        QCOMPARE(AnswerDoc(ws.deleteUser(QStringLiteral("<search/>"), idParams(admin, "id", admin))).error(),
                 QStringLiteral("Нельзя удалить самого себя"));

        // Each step is in the log, naming the user acted on.
        for (const char *op : {"createUser", "modifyUser", "lockUser", "unlockUser", "deleteUser"})
            QVERIFY2(auditRows(QLatin1String(op)) >= 1, op);
        // With no page size, value() reads the first row, which is the newest (see auditSearch).
        // Refused locks log nothing, so petrov's lock is the only lockUser row by this point.
        const AnswerDoc log(ws.searchAdmAudit(QStringLiteral("<search><CODE_ACTION>lockUser</CODE_ACTION></search>"),
                                              QStringLiteral("<params><user_id>%1</user_id></params>").arg(admin)));
        QCOMPARE(log.value("OBJECT_ID"), uid);
        QCOMPARE(log.value("USER_NAME"), QStringLiteral("admin"));
        QCOMPARE(log.value("NAME_ACTION"), QStringLiteral("Блокировка пользователя"));
    }

    // Function 20 is granted and taken by the central level only; users are
    // moved only within the caller's inspections.
    void functionsAndInspections_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QList<int>>("functions");
        QTest::addColumn<QString>("error");
        // One message covers both granting and removing function 20 by a non-central
        // administrator, as movingAndTakingFunction20 shows.
        const QString reduced = QStringLiteral("Функцию редактирования справочника льготных ставок НДС назначает только администратор центрального уровня");
        QTest::newRow("district admin grants 20") << "admin2" << "501" << QList<int>{2, 20} << reduced;
        QTest::newRow("regional admin grants 20") << "regadmin" << "101" << QList<int>{20} << reduced;
        QTest::newRow("central admin grants 20") << "admin" << "501" << QList<int>{2, 20} << QString();
        // Inspection 501 is admin2's own, so without function 20 its create goes through.
        QTest::newRow("district admin, own inspection") << "admin2" << "501" << QList<int>{2, 12} << QString();
        QTest::newRow("unknown function") << "admin" << "101" << QList<int>{3} << QStringLiteral("Неизвестная функция пользователя: 3");
        QTest::newRow("unknown inspection") << "admin" << "999" << QList<int>{2} << QStringLiteral("Инспекция с кодом 999 не найдена");
    }

    void functionsAndInspections()
    {
        QFETCH(QString, caller);
        QFETCH(QString, code);
        QFETCH(QList<int>, functions);
        QFETCH(QString, error);
        // The static counter gives each data row a fresh login f1, f2 and so on, so no row meets a
        // duplicate-name error left by an earlier one.
        static int n = 0;
        const QString login = QStringLiteral("f%1").arg(++n);
        const QString doc = userDoc(id(caller), login, code, functions);
        QCOMPARE(AnswerDoc(as(caller).createUser(doc, doc)).error(), error);
        // The user must exist exactly when no error was expected.
        QCOMPARE(userIdByName(login).isEmpty(), !error.isEmpty());
    }

    void movingAndTakingFunction20()
    {
        // A user of the district admin's inspection, holding 20 from the centre.
        const QString uid = create(QStringLiteral("holder20"), QStringLiteral("501"), {2, 20});
        QVERIFY(!uid.isEmpty());
        const QString a2 = id(QStringLiteral("admin2"));
        // Dropping function 20 from its holder is refused to admin2, just as granting it is.
        QString doc = userDoc(a2, QStringLiteral("holder20"), QStringLiteral("501"), {2}, QString(), uid);
        QCOMPARE(AnswerDoc(as(QStringLiteral("admin2")).modifyUser(doc, doc)).error(),
                 QStringLiteral("Функцию редактирования справочника льготных ставок НДС назначает только администратор центрального уровня"));
        // Keeping it is no grant.
        doc = userDoc(a2, QStringLiteral("holder20"), QStringLiteral("501"), {2, 12, 20}, QString(), uid);
        // Function 20 is already held and stays, so adding 12 is allowed.
        QCOMPARE(AnswerDoc(as(QStringLiteral("admin2")).modifyUser(doc, doc)).error(), QString());
        // Moving the user out of the own inspection is refused.
        doc = userDoc(a2, QStringLiteral("holder20"), QStringLiteral("101"), {2, 12, 20}, QString(), uid);
        // The move to 101 is refused, and the read below confirms the user stayed in 501.
        QCOMPARE(AnswerDoc(as(QStringLiteral("admin2")).modifyUser(doc, doc)).error(), QStringLiteral("Нет доступа к данным другой инспекции"));
        QCOMPARE(AnswerDoc(userText(uid)).value("CODE_INSPECTION"), QStringLiteral("501"));
    }

    // The own password: the old one checked, the new one by the server's
    // rules, exactly as sent; the other sessions end, this one goes on.
    void ownPassword()
    {
        const QString uid = create(QStringLiteral("owner"), QStringLiteral("101"), {2});
        TWSInterface first, second;
        first.setURL(server.url());
        second.setURL(server.url());
        // Two sessions of the same user, so the password change can be seen ending only the other
        // one.
        QCOMPARE(signIn(first, QStringLiteral("owner"), QStringLiteral("Пароль-123")), uid);
        QCOMPARE(signIn(second, QStringLiteral("owner"), QStringLiteral("Пароль-123")), uid);
        // Every change goes through the first session, with both passwords escaped for XML.
        const auto change = [&](const QString &oldPassword, const QString &newPassword) {
            return AnswerDoc(first.changeUserPassword(QStringLiteral("<params><user_id>%1</user_id><old_password>%2</old_password><new_password>%3</new_password></params>")
                                                          .arg(uid, oldPassword.toHtmlEscaped(), newPassword.toHtmlEscaped()))).error();
        };
        QCOMPARE(change(QStringLiteral("Неверный-1"), QStringLiteral("Новый-пароль-1")), QStringLiteral("Неверный старый пароль"));
        // Eight characters after trimming is what counts: the blanks do not.
        QCOMPARE(change(QStringLiteral("Пароль-123"), QStringLiteral("  abc123  ")), QStringLiteral("Длина пароля должна быть не менее 8 символов."));
        QCOMPARE(change(QStringLiteral("Пароль-123"), QStringLiteral("90817263k")),
                 QStringLiteral("Стандартный пароль нельзя назначить пользователю: задайте другой."));
        // The earlier refused attempts left the old password in place, so Пароль-123 is still the
        // right old password here.
        QCOMPARE(change(QStringLiteral("Пароль-123"), QStringLiteral("Новый-пароль-1")), QString());
        const QString own = QStringLiteral("<params><user_id>%1</user_id></params>").arg(uid);
        QCOMPARE(AnswerDoc(first.getUserSettings(own)).error(), QString());
        // The change ended the second session, while the first one that made it goes on.
        QCOMPARE(AnswerDoc(second.getUserSettings(own)).error(), QStringLiteral("Сеанс работы не открыт или истёк. Войдите в программу заново."));
        TWSInterface third;
        third.setURL(server.url());
        // After the change the old password opens nothing and the new one signs in.
        QVERIFY(signIn(third, QStringLiteral("owner"), QStringLiteral("Пароль-123")).isEmpty());
        QCOMPARE(signIn(third, QStringLiteral("owner"), QStringLiteral("Новый-пароль-1")), uid);
        // An administrator cannot hand out the standard password either.
        const QString doc = userDoc(id(QStringLiteral("admin")), QStringLiteral("std"), QStringLiteral("101"), {2}, QStringLiteral("90817263k"));
        QCOMPARE(AnswerDoc(as(QStringLiteral("admin")).createUser(doc, doc)).error(),
                 QStringLiteral("Стандартный пароль нельзя назначить пользователю: задайте другой."));
    }

    // The audit search: filters, the scope of the caller, the users of an inspection.
    void auditSearch()
    {
        const QString admin = id(QStringLiteral("admin"));
        // Dates are sent in the dd.MM.yyyy form the server's filters read.
        const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
        // Each row is reduced to "inspection/action", for example "101/login". An error comes back
        // as a one-element list, so results and refusals can be compared the same way.
        const auto rows = [&](const QString &caller, const QString &criteria) {
            const AnswerDoc a(as(caller).searchAdmAudit(QStringLiteral("<search>%1</search>").arg(criteria),
                                                         QStringLiteral("<params><user_id>%1</user_id></params>").arg(id(caller))));
            QStringList out;
            for (pugi::xml_node r : a.node("userAudit").children("row"))
                out << QString::fromUtf8(r.child("CODE_INSPECTION").text().get()) + u'/' + QString::fromUtf8(r.child("CODE_ACTION").text().get());
            return a.error().isEmpty() ? out : QStringList{a.error()};
        };
        const QStringList mine = rows(QStringLiteral("admin"), QStringLiteral("<ID_USER>%1</ID_USER><DATE_ACTION_FROM>%2</DATE_ACTION_FROM><DATE_ACTION_TILL>%2</DATE_ACTION_TILL>").arg(admin, today));
        QVERIFY(mine.contains(QStringLiteral("001/createUser")));
        // The newest row first, its time shown in local time.
        const AnswerDoc newest(as(QStringLiteral("admin")).searchAdmAudit(QStringLiteral("<search/>"),
                                                                         QStringLiteral("<params><user_id>%1</user_id></params>").arg(admin)));
        // Without filters the newest row comes first. Its time must lie within 300 seconds of
        // local time, so a shift of an hour or more would fail.
        const QDateTime shownAt = QDateTime::fromString(newest.value("DATE_ACTION"), QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        QVERIFY2(shownAt.isValid() && qAbs(shownAt.secsTo(QDateTime::currentDateTime())) < 300, qPrintable(newest.value("DATE_ACTION")));
        QVERIFY(mine.contains(QStringLiteral("001/login")));
        // Yesterday holds nothing of this new server.
        const QString yesterday = QDate::currentDate().addDays(-1).toString(QStringLiteral("dd.MM.yyyy"));
        // The server was started during this run, so nothing falls on or before yesterday.
        QCOMPARE(rows(QStringLiteral("admin"), QStringLiteral("<DATE_ACTION_TILL>%1</DATE_ACTION_TILL>").arg(yesterday)), QStringList());
        // The chief (right 16, district 101) sees 101 only, and may not ask for another inspection.
        for (const QString &r : rows(QStringLiteral("chief"), QString()))
            QVERIFY2(r.startsWith(QStringLiteral("101/")), qPrintable(r));
        QCOMPARE(rows(QStringLiteral("chief"), QStringLiteral("<CODE_INSPECTION>501</CODE_INSPECTION>")),
                 QStringList{QStringLiteral("Нет доступа к данным другой инспекции")});
        // 31 February does not exist, so the date filter is refused instead of rolled over.
        QCOMPARE(rows(QStringLiteral("chief"), QStringLiteral("<DATE_ACTION_FROM>31.02.2024</DATE_ACTION_FROM>")),
                 QStringList{QStringLiteral("Неверная дата операции")});
        // Without right 16 there is no log at all.
        QCOMPARE(rows(QStringLiteral("inspector"), QString()), QStringList{QStringLiteral("Недостаточно прав для выполнения операции searchAdmAudit")});

        // The users of an inspection, and the book of kinds of operation.
        const AnswerDoc users(as(QStringLiteral("chief")).getUsersForInspection(
            QStringLiteral("<search/>"), QStringLiteral("<params><user_id>%1</user_id><code_inspection>101</code_inspection></params>").arg(id(QStringLiteral("chief")))));
        // This answer is checked by its root element and by item attributes, not through value().
        QCOMPARE(QByteArray(users.root().name()), QByteArray("RESULT"));
        QVERIFY(users.root().find_child_by_attribute("item", "USER_NAME", "inspector"));
        const AnswerDoc book(as(QStringLiteral("chief")).searchKlassif(
            QStringLiteral("<search/>"), QStringLiteral("<params><classif_name>NDS_CL_ACTION</classif_name><user_id>%1</user_id></params>").arg(id(QStringLiteral("chief")))));
        // The book of action kinds holds user operations and declaration operations alike.
        QVERIFY(book.root().find_child_by_attribute("item", "code", "lockUser"));
        QVERIFY(book.root().find_child_by_attribute("item", "code", "saveDeclaration"));
    }

    // A data-changing call whose handler writes no row of its own (the
    // chief's approval of an approved declaration changes nothing) is logged
    // by the dispatcher: who, where, which operation, which declaration.
    void changeWithoutItsOwnRow_isLoggedByTheDispatcher()
    {
        const QString chief = id(QStringLiteral("chief"));
        // This operation takes a bare user_id element instead of params. STATUS 4 selects a
        // declaration whose approval changes nothing.
        const AnswerDoc found(as(QStringLiteral("chief")).searchDeclaration(
            QStringLiteral("<SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE><STATUS>4</STATUS></SEARCH>"),
            QStringLiteral("<user_id>%1</user_id>").arg(chief)));
        // Takes the first declaration found; the test needs only one.
        const QString decl = found.value("ID");
        QVERIFY(!decl.isEmpty());
        const int before = auditRows(QStringLiteral("updateDeclarationPartially"));
        // Sends status 4 again, which succeeds without changing data, so any row must come from
        // the dispatcher.
        const AnswerDoc done(as(QStringLiteral("chief")).updateDeclarationPartially(
            1, QStringLiteral("<operation><id>%1</id><status>4</status></operation>").arg(decl),
            QStringLiteral("<operation><user_id>%1</user_id></operation>").arg(chief)));
        QCOMPARE(done.error(), QString());
        // Exactly one new row, with no duplicate from the handler.
        QCOMPARE(auditRows(QStringLiteral("updateDeclarationPartially")), before + 1);
        const AnswerDoc log(as(QStringLiteral("admin")).searchAdmAudit(
            QStringLiteral("<search><CODE_ACTION>updateDeclarationPartially</CODE_ACTION><ID_DECL>%1</ID_DECL></search>").arg(decl),
            QStringLiteral("<params><user_id>%1</user_id></params>").arg(id(QStringLiteral("admin")))));
        QCOMPARE(log.value("USER_NAME"), QStringLiteral("chief"));
        QCOMPARE(log.value("CODE_INSPECTION"), QStringLiteral("101"));
        // A refused change leaves no row.
        const AnswerDoc refused(as(QStringLiteral("chief")).updateDeclarationPartially(
            1, QStringLiteral("<operation><id>%1</id><status>1</status></operation>").arg(decl),
            QStringLiteral("<operation><user_id>%1</user_id></operation>").arg(chief)));
        // Moving the declaration back to status 1 is refused, and the count stays where it was.
        QVERIFY(!refused.error().isEmpty());
        QCOMPARE(auditRows(QStringLiteral("updateDeclarationPartially")), before + 1);
    }

    // The log is append-only for the server's own database user.
    void auditIsAppendOnly()
    {
        // A non-empty schema means the server runs on PostgreSQL, so there is no SQLite file to
        // open.
        if (!server.schema().isEmpty())
            QSKIP("the SQLite file is checked here; PostgreSQL has the same trigger");
        QVERIFY(auditRows(QString()) > 0);
        {
            // A named connection keeps this check apart from any default connection and opens the
            // server's file directly.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("direct"));
            db.setDatabaseName(QDir(server.dataDir()).filePath(QStringLiteral("velaris.sqlite")));
            QVERIFY(db.open());
            QSqlQuery q(db);
            // The update must fail with the trigger's message, not some other error.
            QVERIFY(!q.exec(QStringLiteral("UPDATE audit SET action = 'x'")));
            QVERIFY2(q.lastError().text().contains(QStringLiteral("never changed")), qPrintable(q.lastError().text()));
            QVERIFY(!q.exec(QStringLiteral("DELETE FROM audit")));
            // No row carries 'x', so the refused update left nothing half done.
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM audit WHERE action = 'x'")) && q.next());
            QCOMPARE(q.value(0).toInt(), 0);
            // The inner scope destroys db before removeDatabase; Qt warns when a connection is
            // removed while still in use.
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("direct"));
        // The server still reads its log after the direct access.
        QVERIFY(auditRows(QString()) > 0);
    }

    // A standard password the inspectorate set for itself: the built-in one
    // then opens nothing, and neither is accepted as a chosen password.
    void builtInPassword_refusedOnceTheSettingChanged()
    {
        // A second server with its own standard password setting and no demo seed; it ends with
        // this slot.
        ServerProcess plain;
        QVERIFY(plain.start({QStringLiteral("--setting"), QStringLiteral("standard_password=Своё-значение-7")}));
        TWSInterface admin;
        admin.setURL(plain.url());
        // The admin password comes from the new process, not from the shared one.
        const QString uid = signIn(admin, QStringLiteral("admin"), plain.password(QStringLiteral("admin")));
        QVERIFY(!uid.isEmpty());
        // Both the built-in string and the configured one must be refused.
        for (const QString &standard : {QStringLiteral("90817263k"), QStringLiteral("Своё-значение-7")}) {
            const QString doc = userDoc(uid, QStringLiteral("keyuser"), QStringLiteral("101"), {2}, standard);
            QCOMPARE(AnswerDoc(admin.createUser(doc, doc)).error(),
                     QStringLiteral("Стандартный пароль нельзя назначить пользователю: задайте другой."));
        }
        // Without a password on a password server: refused.
        const QString none = userDoc(uid, QStringLiteral("keyuser"), QStringLiteral("101"), {2}, QString());
        // The empty password leaves the element out, and creation is refused.
        QCOMPARE(AnswerDoc(admin.createUser(none, none)).error(), QStringLiteral("Не задан пароль."));
    }
};

// Runs the tests with a QCoreApplication, since no GUI is needed; the moc include serves the
// Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(TestServerUsers)
#include "test_server_users.moc"
