// Sign-in and the small operations around it.
#include "KeySignIn.h"
#include "LoginThrottle.h"
#include "Passwords.h"
#include "Sessions.h"
#include "ops/Operations.h"
#include "storage/MiscStore.h"
#include "storage/SignatureStore.h"
#include "storage/UserStore.h"
#include "common/VersionNumbers.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <QRegularExpression>
#include <QUrl>

namespace velaris::server {

namespace {

QString fullName(const UserRecord &u)
{
    return QStringList{u.surname, u.name, u.secondName}.join(QLatin1Char(' ')).simplified();
}

QString initialize(OpContext &) { return QStringLiteral("<result>OK</result>"); }

QString getLoginMethod(OpContext &)
{
    return setting(QStringLiteral("login_method")).value_or(QStringLiteral("0"));
}

QString loginAnswer(const UserRecord &user, const QString &codeInspection)
{
    Answer a;
    a.add("error_msg", QString());
    a.add("user_id", QString::number(user.id));
    a.add("username", user.userName);
    a.add("inspector", fullName(user));
    a.add("code_inspection", codeInspection);
    const auto insp = inspection(codeInspection);
    a.add("inspection", insp ? insp->name : QString());
    pugi::xml_node fns = a.root().append_child("functions");
    for (int f : user.functions)
        Answer::addChild(fns, "function", QString::number(f));
    a.add("min_file_version", setting(QStringLiteral("min_file_version")).value_or(QString()));
    // The workstation opens the password change before anything else.
    if (user.mustChangePassword)
        a.add("must_change_password", QStringLiteral("1"));
    return a.toString();
}

// Why a user may not sign in now; empty when the user may.
QString accountRefusal(const UserRecord &user)
{
    if (user.status == QLatin1String("2"))
        return QStringLiteral("Пользователь заблокирован. Обратитесь к администратору.");
    if (user.status != QLatin1String("1"))
        return QStringLiteral("Неверное имя пользователя или пароль");
    if (!user.dateTill.isEmpty()) {
        const QDate till = QDate::fromString(user.dateTill, Qt::ISODate);
        if (till.isValid() && till < QDate::currentDate())
            return QStringLiteral("Срок действия учётной записи пользователя истёк ") + till.toString(QStringLiteral("dd.MM.yyyy"));
    }
    return {};
}

// The signed string of a key sign-in: checked, mapped to a registered user,
// answered with the user's name, post and (when there is a choice) inspections.
// The half-open session it starts lets only the login that follows through.
QString getUserParamsFromSignedStr(OpContext &ctx)
{
    const TSignatureVerifier *verifier = signatureVerifier();
    if (!verifier)
        return errorAnswer(QStringLiteral("Вход по ключу на сервере не настроен"));
    TSignatureCheck check = verifier->inspect(ctx.args.value(QStringLiteral("signedStr")).trimmed());
    if (!check.ok()) {
        writeAudit({0, {}, QStringLiteral("key_login_failed"), 0, check.message.left(200)});
        return errorAnswer(check.message);
    }
    // Only the text the sign-in signs: a signed document is no key to the server.
    if (check.content != "1")
        return errorAnswer(QStringLiteral("Подписанная строка не является запросом на вход"));
    // Any certificate of a registered key: the key's own or one of its attribute certificates.
    const auto userId = userOfKey(check.signer.keyHash);
    const auto user = userId ? findUserById(*userId) : std::nullopt;
    if (!user) {
        writeAudit({0, {}, QStringLiteral("key_login_failed"), 0, check.signer.subjectText.left(200)});
        return errorAnswer(QStringLiteral("Сертификат ключа не зарегистрирован на сервере: ") + check.signer.subjectText.left(200));
    }
    if (const QString refusal = accountRefusal(*user); !refusal.isEmpty())
        return errorAnswer(refusal);
    // Recorded last, so that a refused presentation leaves nothing behind.
    verifier->acceptOnce(check);
    if (!check.ok()) {
        writeAudit({user->id, user->codeInspection, QStringLiteral("key_login_failed"), 0, check.message.left(200)});
        return errorAnswer(check.message);
    }
    ctx.newSessionToken = openSession(SessionRow{user->id, {}, true}, kKeyPendingSeconds);
    Answer a;
    a.add("fio", fullName(*user));
    a.add("work_post", user->workPost);
    const QStringList inspections = userInspections(*user);
    if (inspections.size() > 1) {
        for (const QString &code : inspections)
            a.add("inspection", code);
    }
    return a.toString();
}

// The login that follows a key check: fio, work_post and the chosen inspection.
QString keyLogin(OpContext &ctx, const ParamDoc &p)
{
    const auto session = findSession(ctx.sessionToken);
    if (!session || !session->keyPending)
        return errorAnswer(QStringLiteral("Вход по ключу не подтверждён. Повторите вход."));
    closeSession(ctx.sessionToken); // good for one login only
    const auto user = findUserById(session->userId);
    if (!user)
        return errorAnswer(QStringLiteral("Вход по ключу не подтверждён. Повторите вход."));
    if (const QString refusal = accountRefusal(*user); !refusal.isEmpty())
        return errorAnswer(refusal);
    if (p.value(QStringLiteral("fio")).simplified() != fullName(*user))
        return errorAnswer(QStringLiteral("Данные пользователя не совпадают с сертификатом ключа"));
    const QStringList inspections = userInspections(*user);
    QString code = normaliseInspectionCode(p.value(QStringLiteral("code_inspection")).trimmed());
    if (code.isEmpty()) {
        if (inspections.size() > 1)
            return errorAnswer(QStringLiteral("Инспекция пользователя не выбрана."));
        code = inspections.first();
    } else if (!inspections.contains(code)) {
        writeAudit({user->id, user->codeInspection, QStringLiteral("key_login_failed"), 0, QStringLiteral("inspection=") + code.left(8)});
        return errorAnswer(QStringLiteral("Пользователь не работает в инспекции ") + code.left(8));
    }
    ctx.newSessionToken = openSession(user->id, code == user->codeInspection ? QString() : code);
    writeAudit({user->id, code, QStringLiteral("login"), 0, QStringLiteral("key ") + ctx.clientAddress});
    return loginAnswer(*user, code);
}

QString login(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("username"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    const QString userName = p.value(QStringLiteral("username")).trimmed();
    if (userName.isEmpty() && p.has(QStringLiteral("fio")))
        return keyLogin(ctx, p);
    // Where the server asks for keys, a password is no way around them.
    if (setting(QStringLiteral("login_method")).value_or(QString()) == QLatin1String("1"))
        return errorAnswer(QStringLiteral("Вход по имени и паролю на сервере отключён: войдите с ключом"));
    const QString password = p.value(QStringLiteral("password"));
    const QString refused = QStringLiteral("Неверное имя пользователя или пароль");
    // The attempt takes its place in the count before the password is
    // checked: guesses sent at once are counted first, on whichever server
    // process they land. Sign-ins of one name in flight beyond the limit,
    // none failed yet, wait for the earlier ones to finish.
    LoginAdmission admission;
    QElapsedTimer waiting;
    waiting.start();
    for (;;) {
        admission = loginThrottle().admit(userName, ctx.clientAddress, QDateTime::currentSecsSinceEpoch());
        if (admission.kind != LoginAdmission::Kind::Wait)
            break;
        if (waiting.elapsed() > 10000) {
            admission = {LoginAdmission::Kind::Refuse, 60};
            break;
        }
        QThread::msleep(50);
    }
    if (admission.kind == LoginAdmission::Kind::Refuse) {
        writeAudit({0, {}, QStringLiteral("login_throttled"), 0, QStringLiteral("user_name=") + userName.left(64)});
        return errorAnswer(QStringLiteral("Слишком много неудачных попыток входа. Повторите попытку через %1 мин.")
                               .arg((admission.waitSeconds + 59) / 60));
    }
    const auto failed = [&] { loginThrottle().failed(userName, ctx.clientAddress, QDateTime::currentSecsSinceEpoch()); };
    const auto user = userName.isEmpty() ? std::nullopt : findUserByName(userName);
    if (!user || user->status == QLatin1String("0")) {
        // Same work as for a real user, so that timing does not tell names apart.
        static const QString dummy = hashPassword(QStringLiteral("dummy-password"));
        verifyPassword(password, dummy);
        failed();
        writeAudit({0, {}, QStringLiteral("login_failed"), 0, QStringLiteral("user_name=") + userName.left(64)});
        return errorAnswer(refused);
    }
    if (!verifyPassword(password, user->passwordHash)) {
        failed();
        writeAudit({user->id, user->codeInspection, QStringLiteral("login_failed"), 0, {}});
        return errorAnswer(refused);
    }
    loginThrottle().succeeded(userName, ctx.clientAddress, QDateTime::currentSecsSinceEpoch());
    // The standard password of users who sign in with a key is known to all: it opens no sign-in.
    if (isStandardPassword(password, setting(QLatin1String(kStandardPasswordSetting)).value_or(QString()))) {
        writeAudit({user->id, user->codeInspection, QStringLiteral("login_failed"), 0, QStringLiteral("standard password")});
        return errorAnswer(QStringLiteral("Вход с паролем для этого пользователя не настроен. Обратитесь к администратору."));
    }
    if (const QString refusal = accountRefusal(*user); !refusal.isEmpty())
        return errorAnswer(refusal);
    // A hash of fewer iterations than today's is made again while the password is at hand.
    if (needsRehash(user->passwordHash))
        setPasswordHash(user->id, hashPassword(password));
    ctx.newSessionToken = openSession(user->id);
    writeAudit({user->id, user->codeInspection, QStringLiteral("login"), 0, ctx.clientAddress});
    return loginAnswer(*user, user->codeInspection);
}

QString getSetting(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    const QString code = p.value(QStringLiteral("setting_code")).trimmed();
    // Only the numbered settings are published; the server's own ones stay inside.
    static const QRegularExpression numbered(QStringLiteral("^[0-9]{1,6}$"));
    const auto value = numbered.match(code).hasMatch() ? setting(code) : std::nullopt;
    if (!value)
        return errorAnswer(QStringLiteral("Не найдена настройка с кодом ") + code);
    Answer a;
    a.add("setting_value", *value);
    return a.toString();
}

QString getNdsRate(OpContext &)
{
    Answer a;
    a.add("nds_rate", setting(QStringLiteral("nds_rate")).value_or(QStringLiteral("20")));
    return a.toString();
}

// A setting of the region when there is one ("update_address_100"), else the common one.
QString regionSetting(const QString &name, const QString &region)
{
    if (auto v = setting(name + u'_' + region); v && !v->trimmed().isEmpty())
        return v->trimmed();
    return setting(name).value_or(QString()).trimmed();
}

// The update waiting for the caller's region, from the server's settings:
// update_version, update_file_name, update_file_size, update_sha256 and
// update_address (an ftp:// or https:// folder address, per region as
// update_address_<code>), with update_username, update_password and
// update_passive where the address needs them. A client as new as the
// package, or settings that do not make a whole offer, get need_update 0.
QString getNdsFilesDistrFTP(OpContext &ctx)
{
    Answer none;
    none.add("need_update", QStringLiteral("0"));
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    static const QRegularExpression regionForm(QStringLiteral("^[0-9]{3}$"));
    const QString region = p.value(QStringLiteral("code_inspection")).trimmed();
    const auto client = ParseUpdateVersionText(p.value(QStringLiteral("file_version")).trimmed());
    const QString fileType = p.value(QStringLiteral("file_type")).trimmed();
    if (!client || !regionForm.match(region).hasMatch() || (!fileType.isEmpty() && fileType != QLatin1String("1")))
        return none.toString();
    const auto package = ParseVersion(setting(QStringLiteral("update_version")).value_or(QString()));
    if (!package || CompareVersions(*client, *package) >= 0)
        return none.toString();
    const QString fileName = setting(QStringLiteral("update_file_name")).value_or(QString()).trimmed();
    const QString size = setting(QStringLiteral("update_file_size")).value_or(QString()).trimmed();
    const QString sha256 = setting(QStringLiteral("update_sha256")).value_or(QString()).trimmed().toLower();
    const QUrl address(regionSetting(QStringLiteral("update_address"), region), QUrl::StrictMode);
    static const QRegularExpression nameForm(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]{0,127}$"));
    static const QRegularExpression hexForm(QStringLiteral("^[0-9a-f]{64}$"));
    bool sizeOk = false;
    const qint64 bytes = size.toLongLong(&sizeOk);
    const QString scheme = address.scheme().toLower();
    if (!nameForm.match(fileName).hasMatch() || !sizeOk || bytes <= 0 || !hexForm.match(sha256).hasMatch()
        || !address.isValid() || address.host().isEmpty() || !address.userInfo().isEmpty()
        || (scheme != QLatin1String("ftp") && scheme != QLatin1String("https")))
        return none.toString();
    Answer a;
    a.add("need_update", QStringLiteral("1"));
    a.add("id", VersionToText(*package));
    a.add("file_version", VersionToText(*package));
    a.add("file_size", QString::number(bytes));
    a.add("file_sha256", sha256);
    a.add("protocol", scheme);
    a.add("ftp_addr", address.host());
    a.add("ftp_port", address.port() > 0 ? QString::number(address.port()) : QString());
    a.add("ftp_passive", regionSetting(QStringLiteral("update_passive"), region) == QLatin1String("0") ? QStringLiteral("0")
                                                                                                       : QStringLiteral("1"));
    a.add("ftp_username", regionSetting(QStringLiteral("update_username"), region));
    a.add("ftp_password", regionSetting(QStringLiteral("update_password"), region));
    a.add("file_name", fileName);
    a.add("ftp_directory", address.path(QUrl::FullyDecoded));
    return a.toString();
}

QString getUserSettingsOp(OpContext &ctx)
{
    Answer a;
    pugi::xml_node s = a.root().append_child("USER_SETTINGS");
    const auto values = userSettings(ctx.caller->user.id);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        Answer::addChild(s, it.key().toUtf8().constData(), it.value());
    return a.toString();
}

QString saveUserSettingsOp(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    static const QRegularExpression nameRe(QStringLiteral("^[A-Z][A-Z0-9_]{0,63}$"));
    static const QRegularExpression valueRe(QStringLiteral("^-?[0-9]{1,10}\\|-?[0-9]{1,10}\\|[01]$"));
    QMap<QString, QString> values;
    for (const auto &c : p.rootChildren()) {
        if (c.first.compare(QLatin1String("user_id"), Qt::CaseInsensitive) == 0)
            continue;
        if (!nameRe.match(c.first).hasMatch() || !valueRe.match(c.second).hasMatch())
            return errorAnswer(QStringLiteral("Неверная настройка пользователя: ") + c.first.left(64));
        values.insert(c.first, c.second);
    }
    if (values.size() > 200)
        return errorAnswer(QStringLiteral("Слишком много настроек пользователя"));
    saveUserSettings(ctx.caller->user.id, values,
                     {ctx.caller->user.id, ctx.caller->user.codeInspection, ctx.op, 0,
                      QStringLiteral("%1 settings").arg(values.size())});
    Answer a;
    a.add("error_msg", QString());
    pugi::xml_node s = a.root().append_child("USER_SETTINGS");
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        Answer::addChild(s, it.key().toUtf8().constData(), it.value());
    return a.toString();
}

} // namespace

QList<OpRegistration> sessionOperations()
{
    return {
        {QStringLiteral("initialize"), initialize},
        {QStringLiteral("getLoginMethod"), getLoginMethod},
        {QStringLiteral("getUserParamsFromSignedStr"), getUserParamsFromSignedStr},
        {QStringLiteral("login"), login},
        {QStringLiteral("getSetting"), getSetting},
        {QStringLiteral("GetNdsRate"), getNdsRate},
        {QStringLiteral("getNdsFilesDistrFTP"), getNdsFilesDistrFTP},
        {QStringLiteral("getUserSettings"), getUserSettingsOp},
        {QStringLiteral("saveUserSettings"), saveUserSettingsOp},
    };
}

} // namespace velaris::server
